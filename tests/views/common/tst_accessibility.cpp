// What a screen reader finds in every window of the application: the windows of the screen
// catalogue (the sign-in screens, the main window with a detail and its tool rows, both pages
// of the add-server sheet, the trial sheet, the settings window's three tabs), each shown over
// its sample model, read through Qt's accessibility interfaces as the desktop's bridge reads
// them.
#include "core/base/JSONValue.h"
#include "model/AppModel.h"
#include "model/SampleData.h"
#include "snapshot/SnapshotRunner.h"
#include "views/common/Accessibility.h"
#include "views/common/Confirmation.h"
#include "views/common/ElidedLabel.h"
#include "views/common/LimitedLineEdit.h"
#include "views/detail/KeyValueEditor.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolList.h"
#include "views/detail/TransportFields.h"
#include "views/main/QuitQuestion.h"
#include "views/sheets/AddServerManualForm.h"
#include "views/sheets/TryToolSheet.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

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

// The events the application tells a screen reader of itself, as the platform's bridge would
// hear them (Qt tells the bridge only while a screen reader listens, which none does here).
class HeardEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child;
        QString name;     // of the element the event is about
        QString value;    // of a value change, or the text a text change put in
        QString removed;  // the text a text change took out
        int position = 0; // where a text change was made
        QString selected; // the element's selected text as the event was told
    };

    HeardEvents() {
        Accessibility::setListener([this](QAccessibleEvent* event) { hear(event); });
    }
    ~HeardEvents() { Accessibility::setListener({}); }
    const QList<Event>& events() const { return m_events; }

private:
    void hear(QAccessibleEvent* event) {
        Event heard{event->type(), event->object(), event->child(), {}, {}, {}, 0, {}};
        if (QAccessibleInterface* element = event->accessibleInterface())
            heard.name = element->text(QAccessible::Name);
        if (event->type() == QAccessible::ValueChanged)
            heard.value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        if (event->type() == QAccessible::TextUpdated) {
            const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
            heard.value = update->textInserted();
            heard.removed = update->textRemoved();
            heard.position = update->changePosition();
        }
        if (event->type() == QAccessible::TextInserted) {
            const auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
            heard.value = insert->textInserted();
            heard.position = insert->changePosition();
        }
        if (event->type() == QAccessible::TextRemoved) {
            const auto* remove = static_cast<QAccessibleTextRemoveEvent*>(event);
            heard.removed = remove->textRemoved();
            heard.position = remove->changePosition();
        }
        QAccessibleInterface* element = event->accessibleInterface();
        if (QAccessibleTextInterface* text = element ? element->textInterface() : nullptr) {
            for (int index = 0; index < text->selectionCount(); ++index) {
                int start = 0;
                int end = 0;
                text->selection(index, &start, &end);
                heard.selected += text->text(start, end);
            }
        }
        m_events.append(heard);
    }

    QList<Event> m_events;
};

// Empties `field` as a person does: all of it selected, then Backspace.
void emptyByKeys(QLineEdit* field) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
}

// The text a label relation gives `element`, as a screen reader names it by.
QString labelOf(QAccessibleInterface* element) {
    const auto labels = element->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// Every element under `root`, in the order a screen reader's reading of the window meets them.
QList<QAccessibleInterface*> readingOrder(QAccessibleInterface* root) {
    QList<QAccessibleInterface*> order;
    QList<QAccessibleInterface*> pending{root};
    while (!pending.isEmpty()) {
        QAccessibleInterface* element = pending.takeFirst();
        order.append(element);
        QList<QAccessibleInterface*> children;
        for (int index = 0; index < element->childCount(); ++index) {
            if (QAccessibleInterface* child = element->child(index))
                children.append(child);
        }
        pending = children + pending;
    }
    return order;
}

SnapshotRunner::Screen catalogueScreen(const QString& name) {
    for (const SnapshotRunner::Screen& screen : SnapshotRunner::screens()) {
        if (screen.name == name)
            return screen;
    }
    return {};
}

// A window of the screen catalogue, shown over its sample model.
struct ShownWindow {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;

    explicit ShownWindow(const QString& name, const std::function<void(PreviewState&)>& edit = {}) {
        SnapshotRunner::Screen screen = catalogueScreen(name);
        if (edit)
            edit(screen.state);
        model = std::make_unique<AppModel>(screen.state, folder.path());
        window.reset(screen.content(*model, nullptr));
        window->show();
    }
};

// A sheet of the screen catalogue, shown over the main window's content.
struct ShownSheet {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> host;
    QWidget* sheet = nullptr;

    explicit ShownSheet(const QString& name, const std::function<void(PreviewState&)>& edit = {}) {
        for (SnapshotRunner::Screen screen : SnapshotRunner::screens()) {
            if (screen.name != name)
                continue;
            if (edit)
                edit(screen.state);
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
    void aWidgetIsAWindowOnlyWhileItIsOne();
    void fieldProblemsAreHeardWithTheField_data();
    void fieldProblemsAreHeardWithTheField();
    void trialResultIsAnnounced();
    void serverDetailIsHeardWhereSeen();
    void comboBoxesSayTheirValue();
    void sidebarSaysItsCurrentRowAsTheFocusEnters();
    void sidebarHeadersAreHeadingsNotItems_data();
    void sidebarHeadersAreHeadingsNotItems();
    void requiredFieldsAreSaidToBe();
    void settingsTabsReadOnIntoTheirPage_data();
    void settingsTabsReadOnIntoTheirPage();
    void aPageReachedLaterIsReadWhole_data();
    void aPageReachedLaterIsReadWhole();
    void serverStatusIsRead();
    void headersAreReadBeforeWhatTheyHead_data();
    void headersAreReadBeforeWhatTheyHead();
    void longOutsideTextsAreHeardByTheirStart();
    void placeholdersAreNotHeardAsValues_data();
    void placeholdersAreNotHeardAsValues();
    void readOnlyFieldsAreNotEditedByAScreenReader();
    void copyingTheURLIsSaid();
    void configurationSaysWhetherItIsShown();
    void variableRowsSayWhoseTheyAre();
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

// A widget asked of before it is put in its place, as a view does when it names it, is not
// read as a window once it is in one.
void TestAccessibility::aWidgetIsAWindowOnlyWhileItIsOne() {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarn Wick"));
    auto* part = new QWidget;
    part->setAccessibleName(QStringLiteral("Part"));
    QCOMPARE(QAccessible::queryAccessibleInterface(part)->role(), QAccessible::Window);
    part->setParent(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(QAccessible::queryAccessibleInterface(part)->role(), QAccessible::Client);
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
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
    // What the server cannot be added without says so first, as a required trial field does.
    const QString described =
        Accessibility::requiredDescription(AddServerManualForm::connectorNote);
    auto* transport = form->findChild<TransportFields*>();
    QVERIFY(transport);
    for (QLineEdit* needed : {transport->commandField(), transport->urlField()}) {
        const QString heard =
            QAccessible::queryAccessibleInterface(needed)->text(QAccessible::Description);
        QVERIFY2(heard.startsWith(u"Required."_qs), qPrintable(heard));
    }

    emptyByKeys(field);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(element->text(QAccessible::Value), QString());
    QVERIFY(element->text(QAccessible::Description) != field->placeholderText());

    Announcements announcements;
    QTest::keyClicks(field, typed);
    if (problem.isEmpty()) {
        QCOMPARE(element->text(QAccessible::Description), described);
        QVERIFY(!announcements.saidAny());
        return;
    }
    QCOMPARE(element->text(QAccessible::Description), problem);
    QVERIFY(announcements.said(problem));
    // Mended, the field is described by its note again.
    field->selectAll();
    QTest::keyClicks(field, u"calendar2"_qs);
    QCOMPARE(element->text(QAccessible::Description), described);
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

// A closed combo box is read with its value, the choice it shows, beside its name, as the
// choice changes; a screen reader takes the value from the box's text.
void TestAccessibility::comboBoxesSayTheirValue() {
    ShownSheet shown(QStringLiteral("add-server"));
    QVERIFY(shown.sheet);
    QVERIFY(QTest::qWaitForWindowExposed(shown.sheet));
    QComboBox* type = nullptr;
    for (QComboBox* box : shown.sheet->findChildren<QComboBox*>()) {
        if (box->isVisibleTo(shown.sheet) && box->accessibleName() == u"Type")
            type = box;
    }
    QVERIFY(type);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(type);
    const auto heard = [element] {
        QAccessibleTextInterface* text = element->textInterface();
        return QStringList{element->text(QAccessible::Name), element->text(QAccessible::Value),
                           text ? text->text(0, text->characterCount()) : u"no text"_qs};
    };
    QCOMPARE(element->role(), QAccessible::ComboBox);
    QCOMPARE(labelOf(element), u"Type"_qs);
    QCOMPARE(heard(), (QStringList{u"Type"_qs, type->currentText(), type->currentText()}));
    // Its list is still there to open.
    QCOMPARE(element->childCount(), 1);
    QCOMPARE(element->child(0)->object(), type->view());
    QCOMPARE(element->indexOfChild(element->child(0)), 0);

    // A choice made with the keys, the list closed, is the value read, and is told as the
    // box's text changing. A reader speaks text put into a box it cannot type into only when
    // it finds that text selected where it went in; it says "Selection deleted" for selected
    // text taken out, so the old choice goes out after the new one is in, never selected then.
    type->setFocus(Qt::TabFocusReason);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        HeardEvents events;
        const QString before = type->currentText();
        QTest::keyClick(type, key);
        const QString now = type->currentText();
        QVERIFY(now != before);
        QCOMPARE(heard(), (QStringList{u"Type"_qs, now, now}));
        QList<HeardEvents::Event> texts;
        for (const HeardEvents::Event& event : events.events()) {
            if (event.object == type &&
                (event.type == QAccessible::TextInserted ||
                 event.type == QAccessible::TextRemoved || event.type == QAccessible::TextUpdated))
                texts.append(event);
        }
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0].type, QAccessible::TextInserted);
        QCOMPARE(texts[0].value, now);
        QCOMPARE(texts[0].position, 0);
        QCOMPARE(texts[0].selected, now);
        QCOMPARE(texts[1].type, QAccessible::TextRemoved);
        QCOMPARE(texts[1].removed, before);
        QCOMPARE(texts[1].position, now.size());
    }
}

// The focus entering the sidebar says which row is current, not only the list; the headers
// between the rows are not rows to choose.
void TestAccessibility::sidebarSaysItsCurrentRowAsTheFocusEnters() {
    ShownWindow shown(u"main-notes"_qs);
    QWidget* window = shown.window.get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sidebar = window->findChild<QListView*>(u"sidebar"_qs);
    QVERIFY(sidebar);
    const QModelIndex current = sidebar->currentIndex();
    QVERIFY(current.isValid());

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    for (int row = 0; row < list->childCount(); ++row) {
        QAccessibleInterface* item = list->child(row);
        const bool header = item->text(QAccessible::Name) == u"Servers" ||
                            item->text(QAccessible::Name) == u"Bridge";
        QCOMPARE(item->state().selectable, !header);
        QCOMPARE(item->state().focusable, !header);
    }

    HeardEvents events;
    QWidget* before = tabStops(window).first();
    QVERIFY(before != sidebar);
    before->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 10 && !sidebar->hasFocus(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(sidebar->hasFocus());
    const QString title = current.data(Qt::DisplayRole).toString();
    const auto heard = [&events, sidebar, &current, &title] {
        return std::any_of(events.events().cbegin(), events.events().cend(),
                           [sidebar, &current, &title](const HeardEvents::Event& event) {
                               return event.type == QAccessible::Focus && event.object == sidebar &&
                                      event.child == current.row() && event.name == title;
                           });
    };
    const auto told = [&events] {
        QStringList lines;
        for (const HeardEvents::Event& event : events.events())
            lines.append(
                QStringLiteral("%1 %2 %3").arg(event.type).arg(event.child).arg(event.name));
        return lines.join(u", ");
    };
    QTRY_VERIFY2(heard(), qPrintable(told()));
}

void TestAccessibility::sidebarHeadersAreHeadingsNotItems_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("servers") << u"main-notes"_qs;
    QTest::newRow("no servers") << u"main-empty"_qs;
}

// The sidebar's two headers are read as headings between its items, not as items of its
// count; each item is read by its row's name and state, and the chosen one as selected.
void TestAccessibility::sidebarHeadersAreHeadingsNotItems() {
    QFETCH(QString, screen);
    ShownWindow shown(screen);
    QWidget* window = shown.window.get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* sidebar = window->findChild<QListView*>(u"sidebar"_qs);
    QVERIFY(sidebar);
    QAbstractItemModel* rows = sidebar->model();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), u"Sidebar"_qs);
    QCOMPARE(list->childCount(), rows->rowCount());

    QStringList headings;
    int items = 0;
    int activity = -1;
    for (int row = 0; row < list->childCount(); ++row) {
        QAccessibleInterface* element = list->child(row);
        QVERIFY(element);
        QCOMPARE(list->indexOfChild(element), row);
        QCOMPARE(element->parent(), list);
        const QModelIndex index = rows->index(row, 0);
        QCOMPARE(element->text(QAccessible::Name), index.data(Qt::DisplayRole).toString());
        QCOMPARE(element->text(QAccessible::Description),
                 index.data(Qt::AccessibleDescriptionRole).toString());
        if (element->role() == QAccessible::Heading) {
            headings.append(element->text(QAccessible::Name));
            QVERIFY(!element->state().selectable);
            QVERIFY(!element->state().focusable);
            QVERIFY(!element->state().disabled);
            continue;
        }
        QCOMPARE(element->role(), QAccessible::ListItem);
        ++items;
        QCOMPARE(element->state().selected, sidebar->selectionModel()->isSelected(index));
        if (element->text(QAccessible::Name) == u"Activity")
            activity = row;
    }
    QCOMPARE(headings, (QStringList{u"Servers"_qs, u"Bridge"_qs}));
    QCOMPARE(items, rows->rowCount() - 2);
    QVERIFY(activity >= 0);

    // Choosing Activity with a click: it is the selected item, and the focused one.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualRect(rows->index(activity, 0)).center());
    QTRY_COMPARE(sidebar->currentIndex().row(), activity);
    QAccessibleInterface* chosen = list->child(activity);
    QTRY_VERIFY(chosen->state().selected);
    QVERIFY(chosen->state().focused);
    QCOMPARE(list->focusChild(), chosen);
    for (int row = 0; row < list->childCount(); ++row)
        QCOMPARE(list->child(row)->state().selected, row == activity);
}

// A required field is said to be one, in words: its label's "*" is not read as a star.
void TestAccessibility::requiredFieldsAreSaidToBe() {
    ShownSheet shown(QStringLiteral("try-tool"));
    auto* sheet = qobject_cast<TryToolSheet*>(shown.sheet);
    QVERIFY(sheet);
    std::optional<ToolEntry> tool;
    for (const ToolEntry& entry : shown.model->toolGroups(u"notes"_qs).read) {
        if (entry.name == SampleData::notesSearchTool())
            tool = entry;
    }
    QVERIFY(tool);
    int required = 0;
    int optional = 0;
    for (const ToolFormField& field : ToolForm::fields(tool->inputSchema)) {
        QAccessibleInterface* element =
            QAccessible::queryAccessibleInterface(sheet->control(field.name));
        QVERIFY2(element, qPrintable(field.name));
        const QString description = element->text(QAccessible::Description);
        QCOMPARE(description.startsWith(u"Required."), field.required);
        if (!field.description.isEmpty())
            QVERIFY2(description.contains(field.description), qPrintable(description));
        // Named by its label where it has one, and the label says the name alone.
        const QString label = labelOf(element);
        QCOMPARE(label.isEmpty() ? element->text(QAccessible::Name) : label, field.name);
        for (QLabel* shownLabel : sheet->findChildren<QLabel*>()) {
            if (shownLabel->text() == field.name + QStringLiteral(" *"))
                QCOMPARE(QAccessible::queryAccessibleInterface(shownLabel)->text(QAccessible::Name),
                         field.name);
        }
        ++(field.required ? required : optional);
    }
    QVERIFY(required > 0 && optional > 0);
}

// A settings tab's page is read after its tab, as it is seen; Tab goes on from the tabs to
// what a person can do on the page.
void TestAccessibility::settingsTabsReadOnIntoTheirPage_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("content"); // a text of the page
    QTest::addColumn<QString>("action");  // what Tab reaches on it; empty: nothing to do
    QTest::newRow("General") << "settings-general"
                             << "Name of this computer"
                             << "Name of this computer";
    QTest::newRow("Account") << "settings-account"
                             << "robin@example.com"
                             << "Sign Out…";
    QTest::newRow("Permissions") << "settings-permissions"
                                 << "Other Servers"
                                 << "";
}

void TestAccessibility::settingsTabsReadOnIntoTheirPage() {
    QFETCH(QString, screen);
    QFETCH(QString, content);
    QFETCH(QString, action);
    ShownWindow shown(screen);
    QWidget* window = shown.window.get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* tabs = window->findChild<QTabWidget*>();
    QVERIFY(tabs);

    const QList<QAccessibleInterface*> order =
        readingOrder(QAccessible::queryAccessibleInterface(window));
    const auto at = [&order](const QString& name, bool shownOnly) {
        return std::find_if(order.cbegin(), order.cend(),
                            [&](QAccessibleInterface* element) {
                                return element->text(QAccessible::Name) == name &&
                                       element->role() != QAccessible::PageTabList &&
                                       (!shownOnly || !element->state().invisible);
                            }) -
               order.cbegin();
    };
    const qsizetype tab = at(tabs->tabText(tabs->currentIndex()), false);
    const qsizetype text = at(content, true);
    QVERIFY2(text < order.size(), "the page is not in the window's reading");
    QVERIFY2(tab < text, "the page is read before its tab");
    // The tab's element is the tab itself, in the tab bar.
    QCOMPARE(order[tab]->role(), QAccessible::PageTab);
    QCOMPARE(QAccessible::queryAccessibleInterface(tabs)->indexOfChild(
                 QAccessible::queryAccessibleInterface(tabs->tabBar())),
             0);

    const QList<QWidget*> stops = tabStops(window);
    QCOMPARE(stops.first(), tabs->tabBar());
    if (action.isEmpty()) {
        QCOMPARE(stops.size(), 1);
        return;
    }
    QVERIFY(stops.size() > 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(stops[1])->text(QAccessible::Name), action);
    QVERIFY(tabs->currentWidget()->isAncestorOf(stops[1]));
}

// A screen reader keeps what it first learnt of an element's being visible: the platform's
// bridge tells it later that an element shows or hides, never that it became visible. So a page
// reached from another is read whole only if nothing of it was met hidden on the first page.
void TestAccessibility::aPageReachedLaterIsReadWhole_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<int>("tab");         // the settings tab to reach with the keys, or -1
    QTest::addColumn<QString>("button");  // else the button that shows the page
    QTest::addColumn<QString>("content"); // a text of the page
    QTest::newRow("Permissions after General") << "settings-general" << false << 2 << ""
                                               << "Other Servers";
    QTest::newRow("Account after General") << "settings-general" << false << 1 << ""
                                           << "Account";
    QTest::newRow("General after Permissions") << "settings-permissions" << false << 0 << ""
                                               << "Name of this computer";
    QTest::newRow("a server added by hand after the found ones")
        << "add-server-import" << true << -1 << "Add Manually…"
        << "Name";
}

void TestAccessibility::aPageReachedLaterIsReadWhole() {
    QFETCH(QString, screen);
    QFETCH(bool, sheet);
    QFETCH(int, tab);
    QFETCH(QString, button);
    QFETCH(QString, content);
    std::optional<ShownWindow> shownWindow;
    std::optional<ShownSheet> shownSheet;
    QWidget* window = nullptr;
    if (sheet) {
        shownSheet.emplace(screen);
        window = shownSheet->sheet;
    } else {
        shownWindow.emplace(screen);
        window = shownWindow->window.get();
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    QHash<QAccessibleInterface*, bool> metHidden;
    const auto read = [&] {
        for (QAccessibleInterface* element : readingOrder(root))
            metHidden.insert(element, metHidden.value(element, element->state().invisible));
    };
    read();

    if (tab >= 0) {
        auto* tabs = window->findChild<QTabWidget*>();
        QVERIFY(tabs);
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < tabs->count() && tabs->currentIndex() != tab; ++step)
            QTest::keyClick(tabs->tabBar(),
                            tab > tabs->currentIndex() ? Qt::Key_Right : Qt::Key_Left);
        QCOMPARE(tabs->currentIndex(), tab);
    } else {
        QPushButton* shows = nullptr;
        for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
            if (candidate->text() == button && candidate->isVisible())
                shows = candidate;
        }
        QVERIFY(shows);
        QTest::mouseClick(shows, Qt::LeftButton);
    }
    read();

    QAccessibleInterface* text = nullptr;
    for (QAccessibleInterface* element : readingOrder(root)) {
        if (element->text(QAccessible::Name) == content &&
            element->role() == QAccessible::StaticText && !element->state().invisible)
            text = element;
    }
    QVERIFY2(text, "the page's text is not in the window's reading");
    for (QAccessibleInterface* up = text; up && up != root; up = up->parent()) {
        const auto* widget = qobject_cast<const QWidget*>(up->object());
        QVERIFY2(!metHidden.value(up),
                 qPrintable(u"met hidden before the page showed: "_qs +
                            (widget ? describe(widget) : up->text(QAccessible::Name))));
    }
}

// The server's status is read where it shows, in words, beside its label; each tool group
// says how many tools it has, however few of its rows are made.
void TestAccessibility::serverStatusIsRead() {
    ShownWindow shown(u"main-notes"_qs);
    QWidget* window = shown.window.get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QList<QAccessibleInterface*> order =
        readingOrder(QAccessible::queryAccessibleInterface(window));
    const auto named = [&order](const QString& name) -> QAccessibleInterface* {
        for (QAccessibleInterface* element : order) {
            if (element->text(QAccessible::Name) == name && !element->state().invisible &&
                !unnamedRole(element->role()))
                return element;
        }
        return nullptr;
    };
    QVERIFY2(named(u"Status"_qs), "no Status label");
    QAccessibleInterface* state = named(u"Running"_qs);
    QVERIFY2(state, "the state is not read");
    QCOMPARE(state->role(), QAccessible::StaticText);
    QVERIFY2(named(u"Last used"_qs), "no Last used label");

    int lists = 0;
    for (ToolList* list : window->findChildren<ToolList*>()) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(element->role(), QAccessible::Grouping);
        QVERIFY(!element->text(QAccessible::Name).isEmpty());
        QCOMPARE(element->text(QAccessible::Description),
                 ToolList::countText(list->entries().size()));
        ++lists;
    }
    QCOMPARE(lists, 2);
    QCOMPARE(ToolList::countText(1), u"1 tool"_qs);
    QCOMPARE(ToolList::countText(1200), u"1200 tools"_qs);
}

// A section's header that sits above its rows is read before them.
void TestAccessibility::headersAreReadBeforeWhatTheyHead_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row"); // the first the header heads
    QTest::newRow("tools that read") << "main-notes"
                                     << "Can Read"
                                     << "list_folders";
    QTest::newRow("tools that change") << "main-notes"
                                       << "Can Make Changes"
                                       << "create_note";
    QTest::newRow("the account's computers") << "settings-account"
                                             << "Computers on This Account"
                                             << "mini";
}

void TestAccessibility::headersAreReadBeforeWhatTheyHead() {
    QFETCH(QString, screen);
    QFETCH(QString, header);
    QFETCH(QString, row);
    ShownWindow shown(screen);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    const QList<QAccessibleInterface*> order =
        readingOrder(QAccessible::queryAccessibleInterface(shown.window.get()));
    // The header's text, not a group it names.
    const auto at = [&order](const QString& name) {
        return std::find_if(order.cbegin(), order.cend(),
                            [&name](QAccessibleInterface* element) {
                                return element->text(QAccessible::Name) == name &&
                                       element->role() == QAccessible::StaticText;
                            }) -
               order.cbegin();
    };
    QVERIFY(at(header) < order.size());
    QVERIFY(at(row) < order.size());
    QVERIFY2(at(header) < at(row), "the header is read after its rows");
}

namespace {

// A description from a server: 200 KB of prose.
const QString longDescription =
    u"Finds notes whose title or text contains the query. "_qs.repeated(4'000);

// The sample's search tool, and its query field, described at length by their server; another
// tool named at length.
void describeSearchAtLength(PreviewState& state) {
    QList<InspectedTool>& tools = state.inspections.servers[u"notes"_qs].tools;
    const auto other = std::find_if(tools.begin(), tools.end(), [](const InspectedTool& tool) {
        return tool.name != SampleData::notesSearchTool();
    });
    if (other != tools.end())
        other->name = QString(5'000, u'n');
    for (InspectedTool& tool : tools) {
        if (tool.name != SampleData::notesSearchTool())
            continue;
        tool.description = longDescription;
        using Object = JSONValue::Object;
        tool.inputSchema = Object{
            {u"type"_qs, "object"},
            {u"properties"_qs, Object{{u"query"_qs, Object{{u"type"_qs, "string"},
                                                           {u"description"_qs, longDescription}}},
                                      {u"folder"_qs, Object{{u"type"_qs, "string"}}}}},
            {u"required"_qs, JSONValue::Array{"query"}}};
    }
}

// Every name and description a screen reader meets in `window` is at most as long as a tooltip
// shows, with its words; none is longer.
QStringList overlongTexts(QWidget* window) {
    const qsizetype most = ElidedLabel::heardText(longDescription).size() + 200;
    QStringList found;
    for (QAccessibleInterface* element :
         readingOrder(QAccessible::queryAccessibleInterface(window))) {
        for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description}) {
            const QString text = element->text(kind);
            if (text.size() > most || text.contains(QChar(0x200B)))
                found.append(text.left(60) + QStringLiteral("… (%1)").arg(text.size()));
        }
    }
    return found;
}

} // namespace

// A long description from a server is heard by its start, as far as its tooltip shows it and
// in its words; a short one is heard whole.
void TestAccessibility::longOutsideTextsAreHeardByTheirStart() {
    const QString heard = ElidedLabel::heardText(longDescription);
    QVERIFY(heard.endsWith(u"Shown: the first 1,440 of %1 characters."_qs.arg(
        QLocale().toString(longDescription.size()))));

    ShownWindow main(u"main-notes"_qs, describeSearchAtLength);
    QVERIFY(QTest::qWaitForWindowExposed(main.window.get()));
    int switches = 0;
    const QString longName = ElidedLabel::heardText(QString(5'000, u'n'));
    for (QWidget* stop : tabStops(main.window.get())) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(stop);
        if (element->role() != QAccessible::CheckBox)
            continue;
        const QString description = element->text(QAccessible::Description);
        if (element->text(QAccessible::Name) == SampleData::notesSearchTool()) {
            QCOMPARE(description, heard);
            ++switches;
        } else {
            QVERIFY2(!description.contains(u"Shown: the first"), qPrintable(description));
        }
    }
    QCOMPARE(switches, 1);
    const QList<QAccessibleInterface*> read =
        readingOrder(QAccessible::queryAccessibleInterface(main.window.get()));
    QVERIFY(std::any_of(read.cbegin(), read.cend(), [&longName](QAccessibleInterface* element) {
        return element->role() == QAccessible::CheckBox &&
               element->text(QAccessible::Name) == longName;
    }));
    QCOMPARE(overlongTexts(main.window.get()), QStringList());

    ShownSheet trial(u"try-tool"_qs, describeSearchAtLength);
    auto* sheet = qobject_cast<TryToolSheet*>(trial.sheet);
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    ElidedLabel* header = nullptr;
    for (ElidedLabel* label : sheet->findChildren<ElidedLabel*>()) {
        if (label->fullText() == longDescription)
            header = label;
    }
    QVERIFY(header);
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(header);
    QCOMPARE(said->text(QAccessible::Name), heard);
    QCOMPARE(said->text(QAccessible::Description), QString()); // not a second time
    const QString query = QAccessible::queryAccessibleInterface(sheet->control(u"query"_qs))
                              ->text(QAccessible::Description);
    QVERIFY2(query.contains(heard), qPrintable(query.left(80)));
    QCOMPARE(overlongTexts(sheet), QStringList());
    Announcements announcements;
    QTest::mouseClick(sheet->runButton(), Qt::LeftButton);
    QTRY_VERIFY(announcements.saidAny());
    QCOMPARE(overlongTexts(sheet), QStringList());
}

void TestAccessibility::placeholdersAreNotHeardAsValues_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("add server") << u"add-server"_qs;
    QTest::newRow("trial") << u"try-tool"_qs;
    QTest::newRow("settings") << u"settings-general"_qs;
    QTest::newRow("configuration") << u"main-notes"_qs;
}

// A field with a placeholder is heard empty while it is, with what the placeholder shows said
// to be one; filled, it is heard with its text alone.
void TestAccessibility::placeholdersAreNotHeardAsValues() {
    QFETCH(QString, screen);
    const bool sheet = screen == u"add-server" || screen == u"try-tool";
    std::unique_ptr<ShownSheet> shownSheet;
    std::unique_ptr<ShownWindow> shownWindow;
    QWidget* window = nullptr;
    if (sheet) {
        shownSheet = std::make_unique<ShownSheet>(screen);
        window = shownSheet->sheet;
    } else {
        shownWindow = std::make_unique<ShownWindow>(screen);
        window = shownWindow->window.get();
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (auto* detail = window->findChild<ServerDetailView*>();
        detail && !detail->isConfigurationExpanded())
        QTest::mouseClick(detail->disclosureButton(), Qt::LeftButton);

    int fields = 0;
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->placeholderText().isEmpty() || !field->isVisible() || !field->isEnabled() ||
            field->isReadOnly())
            continue;
        ++fields;
        const QString placeholder = field->placeholderText();
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field);
        emptyByKeys(field);
        QVERIFY(field->text().isEmpty());
        QCOMPARE(element->text(QAccessible::Value), QString());
        const QString empty = element->text(QAccessible::Description);
        QVERIFY2(empty.endsWith(u"Empty. Placeholder: %1."_qs.arg(placeholder)), qPrintable(empty));

        QTest::keyClicks(field, u"12"_qs);
        QCOMPARE(element->text(QAccessible::Value),
                 field->echoMode() == QLineEdit::Normal ? u"12"_qs : u"**"_qs);
        const QString filled = element->text(QAccessible::Description);
        QVERIFY2(!filled.contains(u"Placeholder") && filled != placeholder, qPrintable(filled));
        QAccessibleTextInterface* text = element->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 2);
        QCOMPARE(text->text(0, 2), field->echoMode() == QLineEdit::Normal ? u"12"_qs : QString());
        QCOMPARE(text->cursorPosition(), 2);
    }
    QVERIFY(fields > 0);
}

// A screen reader edits a field through its text interface as typing would, but not a read-only
// one: a value over the field's limit is shown by its start, and editing that start would show
// a value the field does not hold.
void TestAccessibility::readOnlyFieldsAreNotEditedByAScreenReader() {
    const QString whole(40, u'x');
    LimitedLineEdit tooLong(10, whole);
    QVERIFY(tooLong.isReadOnly());
    const QString shown = tooLong.QLineEdit::text();
    QAccessibleEditableTextInterface* editing =
        QAccessible::queryAccessibleInterface(&tooLong)->editableTextInterface();
    QVERIFY(editing);
    editing->insertText(0, u"abc"_qs);
    editing->deleteText(0, 2);
    editing->replaceText(0, 2, u"yz"_qs);
    QCOMPARE(tooLong.QLineEdit::text(), shown);
    QCOMPARE(tooLong.text(), whole);

    LimitedLineEdit editable(10, u"abc"_qs);
    QAccessible::queryAccessibleInterface(&editable)->editableTextInterface()->insertText(3,
                                                                                          u"d"_qs);
    QCOMPARE(editable.text(), u"abcd"_qs);
}

// Pressing Copy says that the URL was copied, wherever the focus goes.
void TestAccessibility::copyingTheURLIsSaid() {
    ShownWindow shown(u"main-notes"_qs);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    QPushButton* copy = nullptr;
    for (QPushButton* button : shown.window->findChildren<QPushButton*>()) {
        if (button->text() == u"Copy" && button->isVisible())
            copy = button;
    }
    QVERIFY(copy);
    Announcements announcements;
    QTest::mouseClick(copy, Qt::LeftButton);
    QTRY_VERIFY(announcements.said(u"Connector URL copied."_qs));
}

// The configuration's disclosure says whether it is expanded, tells a screen reader as that
// changes, and is heard with the summary it shows while collapsed.
void TestAccessibility::configurationSaysWhetherItIsShown() {
    ShownWindow shown(u"main-notes"_qs);
    QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
    auto* detail = shown.window->findChild<ServerDetailView*>();
    QVERIFY(detail);
    QPushButton* disclosure = detail->disclosureButton();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(disclosure);
    QCOMPARE(element->role(), QAccessible::Button);
    QVERIFY(element->state().expandable);
    QVERIFY(element->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));

    disclosure->setFocus();
    for (int press = 0; press < 2; ++press) {
        const bool expanded = detail->isConfigurationExpanded();
        QCOMPARE(bool(element->state().expanded), expanded);
        if (expanded) {
            QVERIFY(!element->text(QAccessible::Description).contains(u"node"));
        } else {
            ElidedLabel* summary = nullptr;
            for (ElidedLabel* label : disclosure->findChildren<ElidedLabel*>())
                summary = label;
            QVERIFY(summary && !summary->fullText().isEmpty());
            QCOMPARE(element->text(QAccessible::Description), summary->fullText());
        }
        HeardEvents heard;
        Announcements announcements;
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(announcements.said(expanded ? u"Collapsed"_qs : u"Expanded"_qs));
        QCOMPARE(detail->isConfigurationExpanded(), !expanded);
        QCOMPARE(bool(element->state().expanded), !expanded);
        const auto told = std::find_if(
            heard.events().cbegin(), heard.events().cend(), [&](const HeardEvents::Event& event) {
                return event.type == QAccessible::StateChanged && event.object == disclosure;
            });
        QVERIFY2(told != heard.events().cend(), "the change of state is not told");
    }
}

// A variable's value and Remove say which variable they are of, as the row shows it, and
// follow its name as it is typed.
void TestAccessibility::variableRowsSayWhoseTheyAre() {
    KeyValueEditor editor(u"Environment"_qs, u"Add Variable"_qs,
                          StringMap{{u"MY_API_KEY"_qs, u"abc"_qs}},
                          KeyValueEditor::Names::environment);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const auto names = [&editor] {
        QStringList said;
        for (QWidget* widget : editor.findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QToolButton*>(widget))
                said.append(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name));
        }
        said.sort();
        return said;
    };
    QCOMPARE(names(),
             (QStringList{u"Name"_qs, u"Remove MY_API_KEY"_qs, u"Value of MY_API_KEY"_qs}));

    QLineEdit* key = nullptr;
    for (QLineEdit* field : editor.findChildren<QLineEdit*>()) {
        if (field->text() == u"MY_API_KEY")
            key = field;
    }
    QVERIFY(key);
    key->setFocus();
    key->end(false);
    QTest::keyClicks(key, u"_2"_qs);
    QCOMPARE(names(),
             (QStringList{u"Name"_qs, u"Remove MY_API_KEY_2"_qs, u"Value of MY_API_KEY_2"_qs}));
    key->selectAll();
    QTest::keyClick(key, Qt::Key_Backspace);
    QCOMPARE(names(), (QStringList{u"Name"_qs, u"Remove"_qs, u"Value"_qs}));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
