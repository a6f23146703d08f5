// The keyboard focus ring of the controls that draw little else: a link-style button, a
// switch and a sidebar row. It shows when the focus came by Tab, not after a click, and stands
// out 3:1 from what it is drawn on, in both palettes.
#include "Contrast.h"
#include "ViewWorld.h"
#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/SwitchButton.h"
#include "views/common/ViewStyle.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/main/SidebarModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;

namespace {

enum class Control { link, toggle, sidebarRow };

bool activate(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QImage shot(QWidget* widget) {
    QCoreApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour the ring's pixels most often are, and what most often lay under them.
struct Ring {
    QColor color;
    QColor behind;
    int pixels = 0;
};

Ring ringBetween(const QImage& without, const QImage& with, const QColor& expected) {
    QHash<QRgb, int> behind;
    Ring ring{expected, {}, 0};
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QRgb now = with.pixel(x, y);
            if (now != without.pixel(x, y) && QColor(now) == expected) {
                ++ring.pixels;
                ++behind[without.pixel(x, y)];
            }
        }
    }
    int most = 0;
    for (auto it = behind.cbegin(); it != behind.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ring.behind = QColor(it.key());
        }
    }
    return ring;
}

// The window the control lives in, and the control that comes before it in the focus chain.
struct Stage {
    test::ViewWorld world;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<QWidget> host;
    QWidget* window = nullptr;
    QWidget* before = nullptr;
    QWidget* control = nullptr;
    QWidget* painted = nullptr;

    explicit Stage(Control kind) {
        if (kind == Control::sidebarRow) {
            world.start(test::ViewWorld::config(2));
            main = std::make_unique<MainWindow>(*world.model, world.windows);
            MainView& view = *main->findChild<MainView*>();
            window = main.get();
            before = view.addServerButton();
            control = view.sidebar();
            painted = view.sidebar()->viewport();
            return;
        }
        host = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(host.get());
        before = new QPushButton(QStringLiteral("Before"), host.get());
        row->addWidget(before);
        if (kind == Control::link) {
            auto* link = new QPushButton(QStringLiteral("Choose Backend…"), host.get());
            ViewStyle::styleButton(link, ButtonKind::link);
            control = link;
        } else {
            control = new SwitchButton(host.get());
        }
        row->addWidget(control);
        window = host.get();
        painted = control;
    }

    QPoint clickPoint() const {
        if (auto* list = qobject_cast<QListView*>(control))
            return list->visualRect(list->model()->index(1, 0)).center();
        return painted->rect().center();
    }
};

} // namespace

Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(tw::ColorScheme)

class TestFocusRing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsForKeyboardFocusOnly_data();
    void showsForKeyboardFocusOnly();
    void cleanup() { Appearance::apply(ColorScheme::light); }
};

void TestFocusRing::showsForKeyboardFocusOnly_data() {
    QTest::addColumn<Control>("control");
    QTest::addColumn<ColorScheme>("scheme");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::light ? "light" : "dark";
        QTest::addRow("link button, %s", name) << Control::link << scheme;
        QTest::addRow("switch, %s", name) << Control::toggle << scheme;
        QTest::addRow("sidebar row, %s", name) << Control::sidebarRow << scheme;
    }
}

void TestFocusRing::showsForKeyboardFocusOnly() {
    QFETCH(Control, control);
    QFETCH(ColorScheme, scheme);
    Appearance::apply(scheme);
    Stage stage(control);
    QVERIFY(activate(stage.window));

    // A click gives the focus and draws no ring: a button or a switch looks as without focus.
    // (A list shows its selection in the active colours while it has the focus.)
    QTest::mouseClick(stage.painted, Qt::LeftButton, {}, stage.clickPoint());
    QVERIFY(stage.control->hasFocus());
    const QImage clicked = shot(stage.painted);
    if (control != Control::sidebarRow) {
        stage.control->clearFocus();
        QCOMPARE(shot(stage.painted), clicked);
    }

    // Tab brings the ring.
    stage.before->setFocus();
    QTest::keyClick(stage.before, Qt::Key_Tab);
    QVERIFY(stage.control->hasFocus());
    const QImage keyboard = shot(stage.painted);
    QVERIFY(keyboard != clicked);

    // The ring is the accent, or the text on the accent where it lies on a selected row; it
    // stands out from what it covers.
    const QPalette palette = QApplication::palette();
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor expected = control == Control::sidebarRow
                                ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                : accent;
    const Ring ring = ringBetween(clicked, keyboard, expected);
    QVERIFY2(ring.pixels > 20, qPrintable(QString::number(ring.pixels)));
    QVERIFY2(test::contrast(ring.color, ring.behind) >= 3.0,
             qPrintable(ring.color.name() + QStringLiteral(" on ") + ring.behind.name()));
    if (control == Control::sidebarRow)
        QCOMPARE(ring.behind, accent);
}

QTEST_MAIN(TestFocusRing)
#include "tst_focusring.moc"
