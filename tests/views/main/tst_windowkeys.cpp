// The keys every desktop gives its windows, pressed on the real windows over a real model:
// Escape and Ctrl+W close the settings window and each sheet, Ctrl+W hides the main window,
// Ctrl+Q asks to quit from any of them, F5 and Ctrl+R refresh a server's tools. Then the title
// each window and question gives itself, and the names assistive technology reads.
#include "ToolEntries.h"
#include "ViewWorld.h"
#include "WindowChecks.h"
#include "model/AppUpdater.h"
#include "views/common/StatusIndicator.h"
#include "views/common/SymbolView.h"
#include "views/detail/ServerDetailView.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/main/SidebarModel.h"
#include "views/menubar/MenuBarContent.h"
#include "views/settings/BackendSettingsSheet.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;
using tw::test::activate;

namespace {

// The windows that Windows::open can bring up. The main window has no value here, so the quit test
// stands it in with an empty optional.
enum class Shown { settings, addServer, trial, backend };

// The keys as the window that has the focus receives them.
bool press(QWidget* window, const QKeySequence& keys) {
    // Nothing is sent when the window can't be activated. The false answer fails the caller's
    // QVERIFY there, before a key lands in some other window.
    if (!activate(window))
        return false;
    // A key typed by a user arrives at the focused child first, and the window sees it only if the
    // child lets it through. Sending it to the focus widget keeps that path under test; a window
    // without a focused child takes the key itself.
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    // Only the first chord of the sequence is sent. Ctrl+W splits into Key_W and the Control
    // modifier, while Escape has no modifier; a sequence of two chords would lose its second.
    const QKeyCombination key = keys[0];
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    return true;
}

// Read access is the default. The title test asks for write access instead, to have the trial
// sheet put its question before running.
ToolEntry echoToolOf(ToolAccess access = ToolAccess::read) {
    return test::tool(QStringLiteral("echo"), access);
}

// The main window and its settings window over one model, as the shell makes them: the
// settings window takes the main window's quit command.
struct Windows {
    // The order matters: both windows are built on *world.model, so the world starts first, and
    // the settings window takes its actions from a main window that already exists.
    Windows() {
        world.start(test::ViewWorld::config(1));
        main = std::make_unique<MainWindow>(*world.model, world.windows);
        settings = std::make_unique<SettingsWindow>(*world.model);
        // These are the main window's own action objects, not copies, so Ctrl+Q pressed in the
        // settings window triggers the same action and reaches the same recorded quit request.
        settings->addActions({main->settingsAction(), main->quitAction()});
    }

    // The result is dereferenced unchecked, so it relies on the main window holding a MainView
    // among its children.
    MainView& view() const { return *main->findChild<MainView*>(); }

    // Opens `shown` and answers its window, active.
    QWidget* open(Shown shown) {
        // The two sheets of the main window are opened through the model and then fetched from the
        // view; the backend sheet is made here directly. A null answer means that the window is
        // missing or could not be activated.
        switch (shown) {
        case Shown::settings:
            return activate(settings.get()) ? settings.get() : nullptr;
        case Shown::addServer:
            activate(main.get());
            // The sheet is fetched on the very next line without waiting, so the view has to
            // create it while this setter runs.
            world.model->setShowingAddServer(true);
            return activated(view().addServerSheet());
        case Shown::trial:
            activate(main.get());
            world.model->setTryingTool(TryTarget{QStringLiteral("server01"), echoToolOf()});
            return activated(view().tryToolSheet());
        case Shown::backend: {
            activate(settings.get());
            auto* sheet = new BackendSettingsSheet(*world.model, settings->settingsView());
            // The sheet has no owner here beyond its parent view. With this attribute, closing it
            // also deletes it, so callers that close it must hold it in a QPointer.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
            return activated(sheet);
        }
        }
        // Each value of Shown returns inside the switch, so this is reached only by a value
        // outside the enum.
        return nullptr;
    }

    // Folds a missing window and a failed activation into one null, so a test needs a single
    // QVERIFY on the result of open().
    static QWidget* activated(QWidget* window) {
        return window && activate(window) ? window : nullptr;
    }

    // Members are destroyed in reverse order: the settings window first, then the main window
    // whose actions it carries, and last the world whose model both refer to. Keep the world at
    // the top.
    test::ViewWorld world;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<SettingsWindow> settings;
};

const QKeySequence escape(Qt::Key_Escape);
const QKeySequence closeKey(Qt::CTRL | Qt::Key_W);
const QKeySequence quitKey(Qt::CTRL | Qt::Key_Q);

} // namespace

// QTest::addColumn accepts only types known to the meta-type system, so both the enum and its
// optional are declared before the tables use them.
Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(std::optional<Shown>)

class TestWindowKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closeKeysCloseTheWindow_data();
    void closeKeysCloseTheWindow();
    void quitKeyAsksFromEveryWindow_data();
    void quitKeyAsksFromEveryWindow();
    void closeKeyHidesTheMainWindow();
    void refreshKeysAskTheServer_data();
    void refreshKeysAskTheServer();
    void trayQuitAsksTheShell();
    void windowTitles_data();
    void windowTitles();
    void accessibleNames();
};

void TestWindowKeys::closeKeysCloseTheWindow_data() {
    // The values streamed into a row follow the order of these columns, and QFETCH finds them by
    // the same names.
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<QKeySequence>("keys");
    const QList<std::pair<const char*, Shown>> windows{{"settings window", Shown::settings},
                                                       {"add-server sheet", Shown::addServer},
                                                       {"trial sheet", Shown::trial},
                                                       {"backend sheet", Shown::backend}};
    // Four windows with two keys each give eight rows, such as "trial sheet, Ctrl+W".
    for (const auto& [name, shown] : windows) {
        QTest::addRow("%s, Escape", name) << shown << escape;
        QTest::addRow("%s, Ctrl+W", name) << shown << closeKey;
    }
}

void TestWindowKeys::closeKeysCloseTheWindow() {
    QFETCH(Shown, shown);
    QFETCH(QKeySequence, keys);
    Windows windows;
    // A window may delete itself on closing, as the backend sheet does. The QPointer then turns
    // null, where a plain pointer would dangle during the wait below.
    QPointer<QWidget> window = windows.open(shown);
    QVERIFY(window);
    QVERIFY(press(window, keys));
    // Closing may finish only after events are processed, so this polls. A deleted window and a
    // hidden one both count as closed.
    QTRY_VERIFY(!window || !window->isVisible());
    // A sheet closed by a key lets the model know, as its Cancel would.
    QVERIFY(!windows.world.model->showingAddServer());
    // Both model checks run for every row, but they bear on the add-server and trial rows; open()
    // sets neither state for the other two.
    QVERIFY(!windows.world.model->tryingTool());
}

void TestWindowKeys::quitKeyAsksFromEveryWindow_data() {
    // An empty optional means the main window, which open() doesn't handle.
    QTest::addColumn<std::optional<Shown>>("shown");
    QTest::newRow("main window") << std::optional<Shown>();
    QTest::newRow("settings window") << std::optional(Shown::settings);
    QTest::newRow("add-server sheet") << std::optional(Shown::addServer);
    QTest::newRow("trial sheet") << std::optional(Shown::trial);
    QTest::newRow("backend sheet") << std::optional(Shown::backend);
}

void TestWindowKeys::quitKeyAsksFromEveryWindow() {
    QFETCH(std::optional<Shown>, shown);
    Windows windows;
    // open() has already activated what it returns, while the main window is activated for the
    // first time on the next line.
    QWidget* window = shown ? windows.open(*shown) : windows.main.get();
    QVERIFY(window && activate(window));
    QVERIFY(press(window, quitKey));
    // Exactly one request: a key claimed by two shortcuts at once would leave 0, and one handled
    // twice would leave 2. Each row builds its own world, so the count starts afresh.
    QCOMPARE(windows.world.windows.quitRequested, 1);
    // The request goes to the shell, which decides; the window is still there.
    QVERIFY(window->isVisible());
}

void TestWindowKeys::closeKeyHidesTheMainWindow() {
    Windows windows;
    QVERIFY(activate(windows.main.get()));
    QVERIFY(press(windows.main.get(), closeKey));
    // The unique_ptr keeps the window object alive after it closes, so it can be asked for its
    // visibility without a QPointer.
    QTRY_VERIFY(!windows.main->isVisible());
    QCOMPARE(windows.world.windows.quitRequested, 0);
}

void TestWindowKeys::refreshKeysAskTheServer_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5);
    QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R);
}

void TestWindowKeys::refreshKeysAskTheServer() {
    QFETCH(QKeySequence, keys);
    Windows windows;
    const QString name = QStringLiteral("server01");
    // The server is chosen before the key is pressed, and the content check below confirms that
    // its detail is showing. A failure there points at the selection and not at the shortcut.
    windows.world.model->setSelection(SidebarItem::server(name));
    QVERIFY(activate(windows.main.get()));
    QVERIFY(qobject_cast<ServerDetailView*>(windows.view().content()));
    QVERIFY(press(windows.main.get(), keys));
    // This home has no agent: the inspection fails at once, and says so.
    QTRY_VERIFY(windows.world.model->inspectError(name).has_value());
}

void TestWindowKeys::trayQuitAsksTheShell() {
    test::ViewWorld world;
    // The menu takes the model by reference, so the world must be started before the menu is
    // built.
    world.start(test::ViewWorld::config(1));
    AppUpdater updater;
    MenuBarContent menu(*world.model, world.windows, updater);
    menu.quitAction()->trigger();
    QCOMPARE(world.windows.quitRequested, 1);
    // An open tray menu answers no shortcuts, so it shows none.
    QVERIFY(menu.settingsAction()->shortcut().isEmpty());
    QVERIFY(menu.quitAction()->shortcut().isEmpty());
}

void TestWindowKeys::windowTitles_data() {
    // The first column is a key that windowTitles compares with its branches. A key that no branch
    // knows leaves the window null, and the row fails.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("title");
    QTest::newRow("main window, no server chosen") << "main"
                                                   << "Tarn Wick";
    QTest::newRow("main window, a server") << "server"
                                           << "server01";
    QTest::newRow("settings, General") << "settings"
                                       << "General";
    QTest::newRow("settings, Account") << "account"
                                       << "Account";
    QTest::newRow("add-server sheet") << "addServer"
                                      << "Add Server";
    // The name in this title is that of the tool built by echoToolOf.
    QTest::newRow("trial sheet") << "trial"
                                 << "Try echo";
    QTest::newRow("backend sheet") << "backend"
                                   << "Choose Backend";
    QTest::newRow("removal question") << "remove"
                                      << "Remove Server?";
    QTest::newRow("write tool question") << "runWrite"
                                         << "Run Tool?";
    QTest::newRow("about box") << "about"
                               << "About Tarn Wick";
}

void TestWindowKeys::windowTitles() {
    QFETCH(QString, opened);
    QFETCH(QString, title);
    Windows windows;
    AppModel& model = *windows.world.model;
    QWidget* window = nullptr;
    // Searches all descendants of the main window for a message box and skips hidden ones, so a
    // box that exists but isn't on screen is not taken for the open one.
    const auto box = [&]() -> QWidget* {
        for (QMessageBox* shown : windows.main->findChildren<QMessageBox*>()) {
            if (shown->isVisible())
                return shown;
        }
        return nullptr;
    };
    if (opened == QStringLiteral("main")) {
        model.setSelection(std::nullopt);
        window = windows.main.get();
    } else if (opened == QStringLiteral("server")) {
        model.setSelection(SidebarItem::server(QStringLiteral("server01")));
        window = windows.main.get();
    } else if (opened == QStringLiteral("settings") || opened == QStringLiteral("account")) {
        // The tab is set in the model before the window opens, and the expected title is that of
        // the tab.
        model.setSettingsTab(opened == QStringLiteral("account") ? SettingsTab::account
                                                                 : SettingsTab::general);
        window = windows.open(Shown::settings);
    } else if (opened == QStringLiteral("addServer")) {
        window = windows.open(Shown::addServer);
    } else if (opened == QStringLiteral("trial")) {
        window = windows.open(Shown::trial);
    } else if (opened == QStringLiteral("backend")) {
        window = windows.open(Shown::backend);
    } else if (opened == QStringLiteral("remove")) {
        activate(windows.main.get());
        // The call must return while the question is still open, because the next line fetches the
        // box from the view.
        windows.view().confirmRemoval(QStringLiteral("server01"));
        window = windows.view().removalConfirmation();
    } else if (opened == QStringLiteral("runWrite")) {
        activate(windows.main.get());
        model.setTryingTool(TryTarget{QStringLiteral("server01"), echoToolOf(ToolAccess::write)});
        QDialog* sheet = windows.view().tryToolSheet();
        QVERIFY(activate(sheet));
        // Return starts the run from the sheet. As the tool has write access, a question box
        // appears as a child of the sheet, and that box is the window whose title is compared.
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(sheet->findChild<QMessageBox*>());
        window = sheet->findChild<QMessageBox*>();
    } else if (opened == QStringLiteral("about")) {
        activate(windows.main.get());
        windows.main->aboutAction()->trigger();
        // The box may come up only after some events, so the search is polled first and then
        // repeated for its result.
        QTRY_VERIFY(box());
        window = box();
    }
    QVERIFY(window);
    windows.main->show();
    QCOMPARE(window->windowTitle(), title);
}

void TestWindowKeys::accessibleNames() {
    Windows windows;
    AppModel& model = *windows.world.model;
    model.setSelection(SidebarItem::server(QStringLiteral("server01")));
    QVERIFY(activate(windows.main.get()));
    const auto name = [](QWidget* object) {
        // A widget without an accessible interface yields an empty name, so the checks for an
        // empty name below catch it as well.
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(object);
        return shown ? shown->text(QAccessible::Name) : QString();
    };

    // The detail's state indicator says the Part's words for the state.
    auto* pane = qobject_cast<ServerDetailView*>(windows.view().content());
    QVERIFY(pane);
    auto* indicator = pane->findChild<StatusIndicator*>();
    QVERIFY(indicator);
    QCOMPARE(name(indicator), QStringLiteral("Bridge not running"));

    // The sidebar row's drawn indicator goes with the row.
    const QModelIndex row =
        windows.view().sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("server01")));
    QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("Bridge not running"));

    // The disclosure row, the symbol-only buttons and the tool bar's buttons are named.
    QVERIFY(!name(pane->disclosureButton()).isEmpty());
    for (QToolButton* button : windows.main->findChildren<QToolButton*>()) {
        // isVisibleTo asks whether the button would show if the main window did. Buttons hidden on
        // their own account need no name, and the object name in the message tells which button
        // failed.
        if (button->isVisibleTo(windows.main.get()))
            QVERIFY2(!name(button).isEmpty(), qPrintable(button->objectName()));
    }

    // Symbols beside their text are decoration, passed over.
    const QList<SymbolView*> symbols = windows.main->findChildren<SymbolView*>();
    // Without this, the loop would pass without checking anything if no symbol were found.
    QVERIFY(!symbols.isEmpty());
    for (SymbolView* symbol : symbols) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(symbol);
        QVERIFY(shown);
        // The two must agree both ways: a symbol without an accessible name is hidden from
        // assistive technology, and one with a name is exposed. The state is a one-bit field, so
        // it is cast to bool before the comparison.
        QCOMPARE(bool(shown->state().invisible), symbol->accessibleName().isEmpty());
    }
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
