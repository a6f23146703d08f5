// What a screen reader finds in every window of the application: the windows of the screen
// catalogue (the sign-in screens, the main window with a detail and its tool rows, both pages
// of the add-server sheet, the trial sheet, the settings window's three tabs), each shown over
// its sample model, read through Qt's accessibility interfaces as the desktop's bridge reads
// them.
#include "model/AppModel.h"
#include "snapshot/SnapshotRunner.h"
#include "views/common/Accessibility.h"
#include "views/common/Confirmation.h"
#include "views/main/QuitQuestion.h"
#include "views/sheets/AddServerManualForm.h"
#include "views/sheets/TryToolSheet.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <memory>

using namespace tw;
using Kind = SnapshotRunner::Chrome::Kind;

namespace {

QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += u' ' + widget->objectName();
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty() || parent->isWindow()) {
            text += QStringLiteral(" in ") +
                    QString::fromLatin1(parent->metaObject()->className()) + u' ' +
                    parent->objectName();
            break;
        }
    }
    return text;
}

// The widgets Tab reaches in `window`, in the order it reaches them.
QList<QWidget*> tabStops(QWidget* window) {
    QList<QWidget*> stops;
    QWidget* widget = window;
    for (int step = 0; step < 2000; ++step) {
        widget = widget->nextInFocusChain();
        if (widget == window)
            break;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->window() == window &&
            widget->isVisibleTo(window) && widget->isEnabled() && !widget->focusProxy())
            stops.append(widget);
    }
    return stops;
}

bool unnamedRole(QAccessible::Role role) {
    // A screen reader says "filler" (or nothing) for these.
    return role == QAccessible::NoRole || role == QAccessible::Client;
}

const QRegularExpression markup(QStringLiteral("<[a-zA-Z/!][^>]*>"));

// The problems a screen reader would meet in `window`; empty when there are none.
QStringList problemsIn(QWidget* window) {
    QStringList problems;
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
    if (!frame)
        return {describe(window) + QStringLiteral(": no accessible interface")};
    const QAccessible::Role frameRole = frame->role();
    if (frameRole != QAccessible::Window && frameRole != QAccessible::Dialog &&
        frameRole != QAccessible::AlertMessage)
        problems.append(describe(window) + QStringLiteral(": a window of role %1").arg(frameRole));
    if (frame->text(QAccessible::Name).trimmed().isEmpty())
        problems.append(describe(window) + QStringLiteral(": a window without a name"));
    // Named as the desktop's window list names it.
    else if (!frame->text(QAccessible::Name).endsWith(QGuiApplication::applicationDisplayName()))
        problems.append(
            describe(window) +
            QStringLiteral(": a window named “%1”").arg(frame->text(QAccessible::Name)));

    for (QWidget* stop : tabStops(window)) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(stop);
        if (!control) {
            problems.append(describe(stop) + QStringLiteral(": no accessible interface"));
            continue;
        }
        if (unnamedRole(control->role()))
            problems.append(describe(stop) + QStringLiteral(": role %1").arg(control->role()));
        if (control->text(QAccessible::Name).trimmed().isEmpty())
            problems.append(describe(stop) + QStringLiteral(": no name"));
        // The rows of a list or table are reached with the arrow keys once it has the focus.
        if (qobject_cast<QAbstractItemView*>(stop)) {
            for (int row = 0; row < control->childCount(); ++row) {
                QAccessibleInterface* item = control->child(row);
                if (item && item->role() != QAccessible::ColumnHeader &&
                    item->text(QAccessible::Name).trimmed().isEmpty())
                    problems.append(describe(stop) +
                                    QStringLiteral(": item %1 has no name").arg(row));
            }
        }
    }

    // Every element's description is read out as it stands.
    QList<QAccessibleInterface*> pending{frame};
    while (!pending.isEmpty()) {
        QAccessibleInterface* element = pending.takeLast();
        const QString description = element->text(QAccessible::Description);
        if (description.contains(markup))
            problems.append(QStringLiteral("“%1” is described as %2")
                                .arg(element->text(QAccessible::Name), description));
        for (int index = 0; index < element->childCount(); ++index) {
            if (QAccessibleInterface* child = element->child(index))
                pending.append(child);
        }
    }
    return problems;
}

// The notifications that showed: a screen reader speaks each as it shows (Qt tells it so
// through the platform's bridge, which the offscreen platform has none of; the widget's own
// show is what Qt tells it from).
class Announcements : public QObject {
public:
    Announcements() { qApp->installEventFilter(this); }

    bool said(const QString& text) const { return m_said.contains(text); }
    bool saidAny() const { return !m_said.isEmpty(); }
    void clear() { m_said.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(watched);
            if (element && element->role() == QAccessible::Notification)
                m_said.append(element->text(QAccessible::Name));
        }
        return false;
    }

private:
    QStringList m_said;
};

// A sheet of the screen catalogue, shown over the main window's content.
struct ShownSheet {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> host;
    QWidget* sheet = nullptr;

    explicit ShownSheet(const QString& name) {
        for (const SnapshotRunner::Screen& screen : SnapshotRunner::screens()) {
            if (screen.name != name)
                continue;
            model = std::make_unique<AppModel>(screen.state, folder.path());
            host.reset(SnapshotRunner::mainContent(*model, nullptr));
            host->show();
            sheet = screen.content(*model, host.get());
            sheet->show();
        }
    }
};

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyWindowIsReadable_data();
    void everyWindowIsReadable();
    void questionsAreReadable();
    void windowsAreNamedWithTheApplication_data();
    void windowsAreNamedWithTheApplication();
    void fieldProblemsAreHeardWithTheField_data();
    void fieldProblemsAreHeardWithTheField();
    void trialResultIsAnnounced();
    void serverDetailIsHeardWhereSeen();
};

void TestAccessibility::initTestCase() {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarn Wick"));
    Accessibility::install();
}

void TestAccessibility::everyWindowIsReadable_data() {
    QTest::addColumn<int>("index"); // into the catalogue; -1: waiting for the browser
    const QList<SnapshotRunner::Screen> screens = SnapshotRunner::screens();
    for (int index = 0; index < screens.size(); ++index) {
        if (screens[index].chrome.kind != Kind::menu)
            QTest::newRow(qPrintable(screens[index].name)) << index;
    }
    QTest::newRow("signin-waiting") << -1;
}

void TestAccessibility::everyWindowIsReadable() {
    QFETCH(int, index);
    SnapshotRunner::Screen screen;
    if (index >= 0) {
        screen = SnapshotRunner::screens().at(index);
    } else {
        screen = SnapshotRunner::screens().first();
        screen.state.phase = AccountPhase::waitingForBrowser;
    }
    QTemporaryDir folder;
    AppModel model(screen.state, folder.path());

    std::unique_ptr<QWidget> host;
    QWidget* window = nullptr;
    if (screen.chrome.kind == Kind::sheet) {
        host.reset(SnapshotRunner::mainContent(model, nullptr));
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        window = screen.content(model, host.get());
    } else {
        host.reset(screen.content(model, nullptr));
        window = host.get();
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();

    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        // A sheet is an ordinary dialog, with a title bar and without minimize and maximize.
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        QVERIFY(!(dialog->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }
    const QStringList problems = problemsIn(window);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    if (window != host.get())
        delete window;
}

// The questions, over the window they are asked in.
void TestAccessibility::questionsAreReadable() {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarn Wick"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QPointer<QMessageBox>> boxes{
        Confirmation::open(&window,
                           {QStringLiteral("Remove “notes”?"), QStringLiteral("Agents lose it."),
                            QStringLiteral("Remove"), Confirmation::Role::destructive,
                            QStringLiteral("Remove Server?")},
                           {}),
        QuitQuestion::open(&window, [](QuitQuestion::Answer) {})};
    for (const QPointer<QMessageBox>& box : boxes) {
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QStringList problems = problemsIn(box);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        box->close();
    }
}

// A window is read by the name its title bar shows, which says whose window it is.
void TestAccessibility::windowsAreNamedWithTheApplication_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("the main window") << "Tarn Wick"
                                     << "Tarn Wick";
    QTest::newRow("a server's window") << "everything"
                                       << "everything — Tarn Wick";
    QTest::newRow("a sheet") << "Add Server"
                             << "Add Server — Tarn Wick";
    QTest::newRow("named already") << "Settings — Tarn Wick"
                                   << "Settings — Tarn Wick";
}

void TestAccessibility::windowsAreNamedWithTheApplication() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Before"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Renamed as it runs, it is read by its new name.
    window.setWindowTitle(title);
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name), name);

    // A name the view gave the window itself stays.
    QWidget named;
    named.setAccessibleName(QStringLiteral("Own name"));
    named.setWindowTitle(title);
    named.show();
    QCOMPARE(QAccessible::queryAccessibleInterface(&named)->text(QAccessible::Name),
             u"Own name"_qs);
}

// A field's problem is read with the field, as its description, and said as it appears; an
// empty field's placeholder is never read as though it were its value.
void TestAccessibility::fieldProblemsAreHeardWithTheField_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not a name") << "Bad Name"
                                << "The name must be 1 to 16 lowercase letters or digits.";
    QTest::newRow("taken") << "notes"
                           << "There is already a server with that name.";
    QTest::newRow("good") << "calendar2"
                          << "";
}

void TestAccessibility::fieldProblemsAreHeardWithTheField() {
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    ShownSheet shown(QStringLiteral("add-server"));
    QVERIFY(shown.sheet);
    QVERIFY(QTest::qWaitForWindowExposed(shown.sheet));
    auto* form = shown.sheet->findChild<AddServerManualForm*>();
    QVERIFY(form);
    QLineEdit* field = form->nameField();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field);

    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(element->text(QAccessible::Value), QString());
    QVERIFY(element->text(QAccessible::Description) != field->placeholderText());

    Announcements announcements;
    QTest::keyClicks(field, typed);
    if (problem.isEmpty()) {
        QCOMPARE(element->text(QAccessible::Description), AddServerManualForm::connectorNote);
        QVERIFY(!announcements.saidAny());
        return;
    }
    QCOMPARE(element->text(QAccessible::Description), problem);
    QVERIFY(announcements.said(problem));
    // Mended, the field is described by its note again.
    field->selectAll();
    QTest::keyClicks(field, u"calendar2"_qs);
    QCOMPARE(element->text(QAccessible::Description), AddServerManualForm::connectorNote);
}

// The outcome of a trial is said when it comes, wherever the focus is (a preview's model
// answers every call with its refusal).
void TestAccessibility::trialResultIsAnnounced() {
    ShownSheet shown(QStringLiteral("try-tool"));
    auto* sheet = qobject_cast<TryToolSheet*>(shown.sheet);
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    Announcements announcements;
    QTest::mouseClick(sheet->runButton(), Qt::LeftButton);
    QTRY_VERIFY(announcements.said(u"Not available in a preview."_qs));
}

// The connector URL is reached by Tab, just before its Copy, and read as it stands; a tool's
// switch says what the tool does, as the row shows beside it.
void TestAccessibility::serverDetailIsHeardWhereSeen() {
    SnapshotRunner::Screen screen;
    for (const SnapshotRunner::Screen& candidate : SnapshotRunner::screens()) {
        if (candidate.name == u"main-notes")
            screen = candidate;
    }
    QTemporaryDir folder;
    AppModel model(screen.state, folder.path());
    std::unique_ptr<QWidget> window(screen.content(model, nullptr));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const std::optional<QUrl> url = model.connectorURL(u"notes"_qs);
    QVERIFY(url);

    const QList<QWidget*> stops = tabStops(window.get());
    const auto urlStop = std::find_if(stops.cbegin(), stops.cend(), [&url](QWidget* stop) {
        return QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name) ==
               url->toString();
    });
    QVERIFY2(urlStop != stops.cend(), "Tab does not reach the connector URL");
    QVERIFY(urlStop + 1 != stops.cend());
    QCOMPARE((*(urlStop + 1))->accessibleName().isEmpty()
                 ? QAccessible::queryAccessibleInterface(*(urlStop + 1))->text(QAccessible::Name)
                 : (*(urlStop + 1))->accessibleName(),
             u"Copy"_qs);

    int switches = 0;
    for (const ToolEntry& entry : model.toolGroups(u"notes"_qs).read) {
        for (QWidget* stop : stops) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stop);
            if (element->role() == QAccessible::CheckBox &&
                element->text(QAccessible::Name) == entry.name) {
                QCOMPARE(element->text(QAccessible::Description), entry.description);
                ++switches;
            }
        }
    }
    QVERIFY(switches > 0);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
