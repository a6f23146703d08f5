// The keyboard focus ring of the controls that draw little else: a link-style button, a
// switch and a sidebar row. It shows when the focus came by Tab, not after a click, and stands
// out 3:1 from what it is drawn on, in both palettes. Text fields show their focus by their
// edge instead, however the focus came.
#include "Contrast.h"
#include "ViewWorld.h"
#include "WindowChecks.h"
#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/EditorFrame.h"
#include "views/common/LimitedTextEdit.h"
#include "views/common/SwitchButton.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"
#include "views/detail/ArgumentsEditor.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/main/SidebarModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;
using tw::test::activate;

namespace {

enum class Control { link, bordered, toolButton, tab, toggle, sidebarRow };

QImage shot(QWidget* widget) {
    QCoreApplication::processEvents();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The ring: the colour Tab turned most pixels into, and the colour most often next to those
// pixels that is not the ring, what the ring stands against.
struct Ring {
    QColor color;
    QColor around;
    int pixels = 0;
};

Ring ringBetween(const QImage& without, const QImage& with) {
    QHash<QRgb, int> changed;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                ++changed[with.pixel(x, y)];
        }
    }
    Ring found;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.value() > found.pixels) {
            found.pixels = it.value();
            found.color = QColor(it.key());
        }
    }
    const QRgb ring = found.color.rgb();
    QHash<QRgb, int> around;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != ring || without.pixel(x, y) == ring)
                continue;
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint next = QPoint(x, y) + step;
                if (with.rect().contains(next) && with.pixel(next) != ring)
                    ++around[with.pixel(next)];
            }
        }
    }
    int most = 0;
    for (auto it = around.cbegin(); it != around.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            found.around = QColor(it.key());
        }
    }
    return found;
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
        switch (kind) {
        case Control::link:
        case Control::bordered: {
            auto* button = new QPushButton(QStringLiteral("Choose Backend…"), host.get());
            ViewStyle::styleButton(button,
                                   kind == Control::link ? ButtonKind::link : ButtonKind::standard);
            control = button;
            break;
        }
        case Control::toolButton: {
            auto* button = new QToolButton(host.get());
            button->setText(QStringLiteral("Add Server"));
            button->setAutoRaise(true);
            control = button;
            break;
        }
        case Control::tab: {
            auto* tabs = new QTabWidget(host.get());
            tabs->addTab(new QWidget, QStringLiteral("General"));
            tabs->addTab(new QWidget, QStringLiteral("Account"));
            control = tabs->tabBar();
            painted = tabs;
            break;
        }
        default:
            control = new SwitchButton(host.get());
            break;
        }
        row->addWidget(painted ? painted : control);
        window = host.get();
        if (!painted)
            painted = control;
    }

    QPoint clickPoint() const {
        if (auto* list = qobject_cast<QListView*>(control))
            return list->visualRect(list->model()->index(1, 0)).center();
        if (auto* tabs = qobject_cast<QTabBar*>(control))
            return tabs->mapTo(painted, tabs->tabRect(0).center());
        return painted->rect().center();
    }
};

enum class Field { line, arguments, framedEditor };

// A text field after a button, in a window of its own; `painted` is what shows its edge.
struct FieldStage {
    QWidget window;
    QPushButton* before = new QPushButton(QStringLiteral("Before"), &window);
    QWidget* field = nullptr;
    QWidget* painted = nullptr;

    explicit FieldStage(Field kind) {
        auto* row = new QHBoxLayout(&window);
        row->addWidget(before);
        if (kind == Field::line) {
            field = painted = new QLineEdit(QStringLiteral("--port"), &window);
        } else if (kind == Field::arguments) {
            field = painted = new ArgumentsEditor({QStringLiteral("--port")}, &window);
        } else {
            auto* frame = new EditorFrame(&window);
            auto* inset = new QVBoxLayout(frame);
            inset->setContentsMargins(6, 6, 6, 6);
            auto* editor = new LimitedTextEdit(TextLimit::characters, frame);
            editor->setFrameShape(QFrame::NoFrame);
            editor->setTabChangesFocus(true);
            inset->addWidget(editor);
            field = editor;
            painted = frame;
        }
        row->addWidget(painted);
    }
};

} // namespace

Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(tw::ColorScheme)

class TestFocusRing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsForKeyboardFocusOnly_data();
    void showsForKeyboardFocusOnly();
    void fieldsShowTheirFocusByTheirEdge_data();
    void fieldsShowTheirFocusByTheirEdge();
    void cleanup() { Appearance::apply(ColorScheme::light); }
};

void TestFocusRing::showsForKeyboardFocusOnly_data() {
    QTest::addColumn<Control>("control");
    QTest::addColumn<ColorScheme>("scheme");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::light ? "light" : "dark";
        QTest::addRow("link button, %s", name) << Control::link << scheme;
        QTest::addRow("bordered button, %s", name) << Control::bordered << scheme;
        QTest::addRow("tool button, %s", name) << Control::toolButton << scheme;
        QTest::addRow("tab, %s", name) << Control::tab << scheme;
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
    // A tab or a tool button takes no focus from a click at all.
    QCOMPARE(stage.control->hasFocus(), bool(stage.control->focusPolicy() & Qt::ClickFocus));
    const QImage clicked = shot(stage.painted);
    if (control != Control::sidebarRow) {
        stage.control->clearFocus();
        QCOMPARE(shot(stage.painted), clicked);
    }

    // Tab brings the ring; the pointer rests elsewhere, as a keyboard user's does.
    QTest::mouseMove(stage.before);
    stage.before->setFocus();
    QTest::keyClick(stage.before, Qt::Key_Tab);
    QVERIFY(stage.control->hasFocus());
    const QImage keyboard = shot(stage.painted);
    QVERIFY(keyboard != clicked);

    // The ring is the accent (as filled or as links write it), or the text on the accent where
    // it lies on a selected row; it stands out from what is around it.
    const QPalette palette = QApplication::palette();
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor onAccent = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QList<QColor> accents{accent, palette.color(QPalette::Active, QPalette::Link)};
    const Ring ring = ringBetween(clicked, keyboard);
    QVERIFY2(ring.pixels > 20, qPrintable(QString::number(ring.pixels)));
    QVERIFY2(test::contrast(ring.color, ring.around) >= 3.0,
             qPrintable(ring.color.name() + QStringLiteral(" by ") + ring.around.name()));
    if (control == Control::sidebarRow) {
        QCOMPARE(ring.color, onAccent);
        QCOMPARE(ring.around, accent);
    } else {
        // The accent where it stands out; a dark tab's shaded face takes the text on the accent.
        QVERIFY2(accents.contains(ring.color) ||
                     (control == Control::tab && ring.color == onAccent),
                 qPrintable(ring.color.name()));
    }
}

void TestFocusRing::fieldsShowTheirFocusByTheirEdge_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<ColorScheme>("scheme");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::light ? "light" : "dark";
        QTest::addRow("line field, %s", name) << Field::line << scheme;
        QTest::addRow("arguments editor, %s", name) << Field::arguments << scheme;
        QTest::addRow("editor in a frame, %s", name) << Field::framedEditor << scheme;
    }
}

void TestFocusRing::fieldsShowTheirFocusByTheirEdge() {
    QFETCH(Field, field);
    QFETCH(ColorScheme, scheme);
    Appearance::apply(scheme);
    QApplication::setCursorFlashTime(0); // a caret that stays put between the two shots
    FieldStage stage(field);
    QVERIFY(activate(&stage.window));
    stage.before->setFocus();
    const QImage without = shot(stage.painted);

    QTest::keyClick(stage.before, Qt::Key_Tab);
    QVERIFY(stage.field->hasFocus());
    const QImage tabbed = shot(stage.painted);
    const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const Ring edge = ringBetween(without, tabbed);
    QVERIFY2(edge.pixels > 2 * stage.painted->width(), qPrintable(QString::number(edge.pixels)));
    QCOMPARE(edge.color, accent);

    // A click gives the same edge; leaving the field takes it away.
    stage.before->setFocus();
    QCOMPARE(shot(stage.painted), without);
    QTest::mouseClick(stage.field, Qt::LeftButton, {},
                      stage.field->rect().bottomRight() - QPoint(4, 4));
    QVERIFY(stage.field->hasFocus());
    QCOMPARE(ringBetween(without, shot(stage.painted)).color, accent);
}

QTEST_MAIN(TestFocusRing)
#include "tst_focusring.moc"
