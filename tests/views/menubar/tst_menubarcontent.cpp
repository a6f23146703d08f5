#include "Contrast.h"
#include "UpdateFixture.h"
#include "ViewWorld.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/Appearance.h"
#include "views/menubar/MenuBarContent.h"
#include "views/menubar/MenuBarLabel.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cmath>

using namespace tw;

// The data tables below carry these types as columns, which QTest allows only for types declared
// to the meta-type system.
Q_DECLARE_METATYPE(tw::ServerRunState)
Q_DECLARE_METATYPE(tw::PreviewState)
Q_DECLARE_METATYPE(tw::ColorScheme)

namespace {

// Stands for a separator in the lists from items(), so that order and grouping can be compared as
// plain strings.
const QString separator = QStringLiteral("---");

// The menu as the user sees it: visible items' texts, separators as "---".
QStringList items(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        // A hidden action counts as absent, so these tests don't depend on whether the menu hides
        // an item or leaves it out.
        if (!action->isVisible())
            continue;
        texts.append(action->isSeparator() ? separator : action->text());
    }
    return texts;
}

struct Menu {
    // The initialisers run in the order in which the members are declared, not as listed here. The
    // folder must precede the model that takes its path, and the menu comes last because it refers
    // to the model, the window actions and the updater; it is therefore also destroyed first.
    explicit Menu(const PreviewState& state, const QString& updateURL = QString())
        : model(state, folder.path())
        , updater(updates.updater(updateURL))
        , menu(model, windows, *updater) {}

    QTemporaryDir folder;
    AppModel model;
    test::UpdateFixture updates;
    test::RecordingWindowActions windows;
    std::unique_ptr<AppUpdater> updater;
    MenuBarContent menu;
};

PreviewState signedOut() {
    // The states here start from the same populated sample and change one field each, so a
    // difference from the "connected" row comes from that field alone.
    PreviewState state = SampleData::populated(std::nullopt);
    state.phase = AccountPhase::signedOut;
    return state;
}

PreviewState paused() {
    PreviewState state = SampleData::populated(std::nullopt);
    state.paused = true;
    return state;
}

PreviewState offline() {
    PreviewState state = SampleData::populated(std::nullopt);
    // The second argument is the reason the header quotes in brackets: "Offline (relay down)".
    state.status =
        SampleData::status(QStringLiteral("offline"), QStringLiteral("relay down"), true);
    return state;
}

PreviewState connecting() {
    PreviewState state = SampleData::populated(std::nullopt);
    // A status that says the agent isn't running, with nothing blocking or pausing it, reads as
    // "Connecting…" in the header and not as "Not running".
    state.status = StatusSnapshot::notRunning();
    return state;
}

// The agent's status file with these servers up, each with that many tools, written `at`.
void writeStatus(const test::ModelSandbox& sandbox, const QDateTime& at,
                 const QMap<QString, int>& upWithTools) {
    // QMap iterates by key, so the servers are written in name order whatever order the caller
    // lists them in.
    QStringList servers;
    for (auto it = upWithTools.cbegin(); it != upWithTools.cend(); ++it) {
        QStringList tools;
        // A count of 2 writes tool0 and tool1, and a count of 0 leaves an empty array.
        for (int tool = 0; tool < it.value(); ++tool)
            tools.append(QStringLiteral(R"({"name":"tool%1"})").arg(tool));
        // Both values go into one arg() call, which fills the placeholders in a single pass. In
        // chained calls, a percent sign with a digit in the name could be taken for a placeholder.
        servers.append(QStringLiteral(R"({"name":"%1","status":"up","tools":[%2]})")
                           .arg(it.key(), tools.join(u',')));
    }
    // The process id is the test's own, so it names a process that is running, and the time is in
    // milliseconds since the epoch. The connection is written as offline each time, which leaves
    // the time and the servers as the only things that differ between two writes.
    sandbox.writeFile(sandbox.statusPath(),
                      QStringLiteral(R"({"pid":%1,"updatedAt":%2,"connection":{"state":"offline"},)"
                                     R"("servers":[%3]})")
                          .arg(QCoreApplication::applicationPid())
                          .arg(at.toMSecsSinceEpoch())
                          .arg(servers.join(u','))
                          .toUtf8());
}

PreviewState blocked() {
    PreviewState state = SampleData::populated(std::nullopt);
    // The rest of the sample stays as it is, so the blocker alone turns the header to "Not
    // running" while the server rows remain.
    state.blocker = Blocker::nodeMissing();
    return state;
}

} // namespace

class TestMenuBarContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detail_data();
    void detail();
    void stateSymbol_data();
    void stateSymbol();
    void situations_data();
    void situations();
    void savedWithoutServers();
    void rowsComeFromTheSavedConfiguration();
    void choosingARowOpensItsServer();
    void updateItemOnlyWhenConfigured();
    void pauseBridgePauses();
    void labelFollowsTheModel();
    void labelReadsOnAnyPanel_data();
    void labelReadsOnAnyPanel();
    void iconsTravelAsPixels_data();
    void iconsTravelAsPixels();
    void openMenuKeepsItsPlaceWhileTheAgentWrites();
};

void TestMenuBarContent::detail_data() {
    QTest::addColumn<ServerRunState>("state");
    QTest::addColumn<QString>("text");
    // One tool takes the singular; zero and twelve take the plural.
    QTest::newRow("one tool") << ServerRunState::up(1) << QStringLiteral("1 tool");
    QTest::newRow("no tools") << ServerRunState::up(0) << QStringLiteral("0 tools");
    QTest::newRow("twelve tools") << ServerRunState::up(12) << QStringLiteral("12 tools");
    // An error that carries the status 401 or 403 reads as a refused sign-in, whatever words stand
    // around the number.
    QTest::newRow("401") << ServerRunState::down(QStringLiteral("HTTP 401 Unauthorized"))
                         << QStringLiteral("Sign-in refused");
    QTest::newRow("403") << ServerRunState::down(QStringLiteral("status 403"))
                         << QStringLiteral("Sign-in refused");
    // The port 14010 contains the digits 401, so a plain search for "401" would report a refused
    // sign-in here. The code has to stand as a number of its own.
    QTest::newRow("port with 401 inside")
        << ServerRunState::down(QStringLiteral("connect ECONNREFUSED 127.0.0.1:14010"))
        << QStringLiteral("Not responding");
    QTest::newRow("other error") << ServerRunState::down(QStringLiteral("timed out"))
                                 << QStringLiteral("Not responding");
    QTest::newRow("off") << ServerRunState::off() << QStringLiteral("Off");
    // Unsaved and unknown servers share one text; only a server that is switched off says "Off".
    QTest::newRow("unsaved") << ServerRunState::unsaved() << QStringLiteral("Not running");
    QTest::newRow("unknown") << ServerRunState::unknown() << QStringLiteral("Not running");
    QTest::newRow("starting") << ServerRunState::starting() << QStringLiteral("Starting…");
}

void TestMenuBarContent::detail() {
    QFETCH(ServerRunState, state);
    QFETCH(QString, text);
    QCOMPARE(MenuBarContent::detail(state), text);
    // A row is the display name, an em dash between spaces and the detail, as in "Notes — 1 tool".
    QCOMPARE(MenuBarContent::rowText(QStringLiteral("Notes"), state),
             QStringLiteral("Notes \u2014 ") + text);
}

void TestMenuBarContent::stateSymbol_data() {
    QTest::addColumn<ServerRunState>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<SystemColor>("color");
    // The symbol doesn't depend on the number of tools, which appears only in the row's text.
    QTest::newRow("up") << ServerRunState::up(2) << QStringLiteral("circle.fill")
                        << SystemColor::green;
    QTest::newRow("down") << ServerRunState::down(QStringLiteral("x"))
                          << QStringLiteral("exclamationmark.triangle.fill") << SystemColor::orange;
    // Off, unsaved and unknown look alike in symbol and colour, so the row's text is what tells a
    // switched-off server from one that isn't running.
    QTest::newRow("off") << ServerRunState::off() << QStringLiteral("circle")
                         << SystemColor::tertiaryLabel;
    QTest::newRow("unsaved") << ServerRunState::unsaved() << QStringLiteral("circle")
                             << SystemColor::tertiaryLabel;
    QTest::newRow("unknown") << ServerRunState::unknown() << QStringLiteral("circle")
                             << SystemColor::tertiaryLabel;
}

void TestMenuBarContent::stateSymbol() {
    QFETCH(ServerRunState, state);
    QFETCH(QString, symbol);
    QFETCH(SystemColor, color);
    // Symbol and colour are compared as one value. The outer parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    QCOMPARE(MenuBarContent::stateSymbol(state), (MenuBarContent::StateSymbol{symbol, color}));
}

void TestMenuBarContent::situations_data() {
    QTest::addColumn<PreviewState>("state");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("pause"); // empty: absent

    const QString circle = QStringLiteral("arrow.left.arrow.right.circle");
    const QString warning = QStringLiteral("exclamationmark.circle");
    const QString open = QStringLiteral("Open Tarn Wick…");
    const QString pause = QStringLiteral("Pause Bridge");
    // The only situation without server rows and without a pause item; the open item invites to
    // sign in instead.
    QTest::newRow("signed out") << signedOut() << QStringLiteral("Not signed in") << circle << false
                                << QStringLiteral("Sign In…") << QString();
    // Being paused takes precedence over the sample's connected status: the circle is no longer
    // filled and the pause item offers to resume.
    QTest::newRow("paused") << paused() << QStringLiteral("Paused") << circle << true << open
                            << QStringLiteral("Resume Bridge");
    // The status underneath is still the connected one of the sample, so this row also shows that
    // a blocker overrides it.
    QTest::newRow("blocked") << blocked() << QStringLiteral("Not running") << warning << true
                             << open << pause;
    QTest::newRow("connecting") << connecting() << QStringLiteral("Connecting…") << circle << true
                                << open << pause;
    // The expected name comes from the sample's configuration, so the row still holds if the
    // sample machine is renamed.
    QTest::newRow("connected") << SampleData::populated(std::nullopt)
                               << QStringLiteral("Connected as ") + SampleData::config().machine
                               << QStringLiteral("arrow.left.arrow.right.circle.fill") << true
                               << open << pause;
    QTest::newRow("offline") << offline() << QStringLiteral("Offline (relay down)") << warning
                             << true << open << pause;
}

void TestMenuBarContent::situations() {
    QFETCH(PreviewState, state);
    QFETCH(QString, header);
    QFETCH(QString, symbol);
    QFETCH(bool, rows);
    QFETCH(QString, open);
    QFETCH(QString, pause);

    Menu shown(state);
    QCOMPARE(shown.menu.headerAction()->text(), header);
    // The header is information and can't be chosen.
    QVERIFY(!shown.menu.headerAction()->isEnabled());
    QCOMPARE(MenuBarLabel::symbol(shown.model), symbol);
    // Only the presence of rows is checked here; their texts and order have a test of their own.
    QCOMPARE(shown.menu.serverActions().isEmpty(), !rows);
    QCOMPARE(shown.menu.openAction()->text(), open);
    // A missing pause item is turned into an empty text, which is how the table marks it as
    // absent.
    QCOMPARE(shown.menu.pauseAction() ? shown.menu.pauseAction()->text() : QString(), pause);
    // The end of the menu is the same in each situation. Counting from the end leaves the number
    // of items above it free to vary with the state.
    QCOMPARE(
        items(shown.menu).mid(items(shown.menu).size() - 3),
        (QStringList{QStringLiteral("Settings…"), separator, QStringLiteral("Quit Tarn Wick")}));
}

void TestMenuBarContent::savedWithoutServers() {
    // Everything but the saved configuration keeps its default, and that configuration has no
    // servers.
    PreviewState state;
    state.saved = SampleData::emptyConfig();
    Menu shown(state);
    // The full list of seven items. With no rows to show, the header is followed by a single
    // separator, so an empty server section must not leave a second one behind.
    const QStringList expected{shown.model.daemonSummary(),       separator,
                               QStringLiteral("Open Tarn Wick…"), QStringLiteral("Pause Bridge"),
                               QStringLiteral("Settings…"),       separator,
                               QStringLiteral("Quit Tarn Wick")};
    QCOMPARE(items(shown.menu), expected);
    // An open tray menu does not answer shortcuts, so it shows none.
    QVERIFY(shown.menu.settingsAction()->shortcut().isEmpty());
    QVERIFY(shown.menu.quitAction()->shortcut().isEmpty());
}

void TestMenuBarContent::rowsComeFromTheSavedConfiguration() {
    PreviewState state = SampleData::populated(std::nullopt);
    BridgeConfig draft = SampleData::config();
    // This server exists only in the draft. A menu built from the draft would have one row too
    // many and fail the size check below.
    draft.servers.insert(QStringLiteral("draftonly"), test::localServer());
    state.draft = draft;
    Menu shown(state);

    const BridgeConfig& saved = *shown.model.saved();
    // The menu must follow the order by title, since each row is compared with the name at the
    // same position.
    const QStringList names = saved.serverNamesByTitle();
    QCOMPARE(shown.menu.serverActions().size(), names.size());
    for (int row = 0; row < names.size(); ++row) {
        const QString& name = names[row];
        const ServerRunState runState = shown.model.runState(name);
        // A server without a title is shown by its name.
        const QString display = saved.servers[name].title.value_or(name);
        QAction* action = shown.menu.serverActions()[row];
        QCOMPARE(action->text(), MenuBarContent::rowText(display, runState));
        // A switched-off server is the only kind whose row can't be chosen; one that is down or
        // not running can still be opened.
        QCOMPARE(action->isEnabled(), runState.kind != ServerRunState::Kind::off);
        QVERIFY(!action->icon().isNull());
    }
    // The switched-off sample server is there, disabled.
    const auto off = std::find_if(shown.menu.serverActions().cbegin(),
                                  shown.menu.serverActions().cend(), [](const QAction* action) {
                                      // The search goes by the end of the text, so it doesn't
                                      // depend on which sample server is switched off.
                                      return action->text().endsWith(QStringLiteral("\u2014 Off"));
                                  });
    // Checked before the iterator is dereferenced. It also makes sure that the sample has such a
    // server at all; without one, the loop above would pass and never test a disabled row.
    QVERIFY(off != shown.menu.serverActions().cend());
    QVERIFY(!(*off)->isEnabled());
}

void TestMenuBarContent::choosingARowOpensItsServer() {
    Menu shown(SampleData::populated(std::nullopt));
    // Rows are ordered by title, so the first name in that order belongs to the first row.
    const QString first = shown.model.saved()->serverNamesByTitle().first();
    // trigger() does nothing on a disabled action, so this relies on the first sample server not
    // being switched off.
    shown.menu.serverActions().first()->trigger();
    QCOMPARE(shown.model.selection(), std::optional(SidebarItem::server(first)));
    // The recorder only counts. The row brings the count to 1 and the open item to 2, so both go
    // through the same request, while settings has a counter of its own.
    QCOMPARE(shown.windows.mainWindowOpened, 1);

    shown.menu.openAction()->trigger();
    QCOMPARE(shown.windows.mainWindowOpened, 2);
    shown.menu.settingsAction()->trigger();
    QCOMPARE(shown.windows.settingsOpened, 1);
}

void TestMenuBarContent::updateItemOnlyWhenConfigured() {
    // Both menus have the same model state and differ only in the update address, so the item's
    // presence depends on that alone.
    Menu configured(SampleData::populated(std::nullopt), test::configuredUpdateURL);
    QVERIFY(items(configured.menu).contains(QStringLiteral("Check for Updates…")));
    Menu unconfigured(SampleData::populated(std::nullopt));
    QVERIFY(!items(unconfigured.menu).contains(QStringLiteral("Check for Updates…")));
}

void TestMenuBarContent::pauseBridgePauses() {
    test::ViewWorld world;
    // Pausing has to take effect in a started model, so this test builds its own world instead of
    // using the Menu fixture.
    world.start(test::ViewWorld::config(1));
    test::UpdateFixture updates;
    std::unique_ptr<AppUpdater> updater = updates.updater(QString());
    MenuBarContent menu(*world.model, world.windows, *updater);
    QCOMPARE(menu.pauseAction()->text(), QStringLiteral("Pause Bridge"));
    // The action is asked for again after each trigger and never kept, because a rebuilt menu may
    // hold a different object.
    menu.pauseAction()->trigger();
    QVERIFY(world.model->paused());
    // The menu is rebuilt with the new state.
    QCOMPARE(menu.pauseAction()->text(), QStringLiteral("Resume Bridge"));
    QCOMPARE(menu.headerAction()->text(), QStringLiteral("Paused"));
    // The same item resumes, so two triggers bring the model back to where it began.
    menu.pauseAction()->trigger();
    QVERIFY(!world.model->paused());
}

void TestMenuBarContent::labelFollowsTheModel() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    MenuBarLabel label(*world.model);
    // The tooltip is the application's name followed by the same summary that heads the menu.
    QCOMPARE(label.toolTip(), QStringLiteral("Tarn Wick: ") + world.model->daemonSummary());
    QVERIFY(!label.icon().isNull());
    int changes = 0;
    // Connected after the label is built, so only changes made from here on are counted.
    connect(&label, &MenuBarLabel::changed, this, [&changes] { ++changes; });
    world.model->setPaused(true);
    // One change of the model may be announced more than once, so the test asks for at least one
    // signal and not for an exact number.
    QVERIFY(changes > 0);
    QCOMPARE(label.toolTip(), QStringLiteral("Tarn Wick: Paused"));
}

// A tray that draws the menu itself (a StatusNotifier host) is sent an icon's theme name when
// it has one, and looks it up in its icon theme: a name no theme has shows nothing there.
void TestMenuBarContent::iconsTravelAsPixels_data() {
    QTest::addColumn<PreviewState>("state");
    QTest::newRow("connected") << SampleData::populated(std::nullopt);
    QTest::newRow("offline") << offline();
    QTest::newRow("connecting") << connecting();
    QTest::newRow("paused") << paused();
    QTest::newRow("signed out") << signedOut();
}

void TestMenuBarContent::iconsTravelAsPixels() {
    QFETCH(PreviewState, state);
    Menu shown(state);
    // The label is a temporary and is gone after this line; the icon is a value and stays usable.
    QList<std::pair<QString, QIcon>> icons{{"the tray icon", MenuBarLabel(shown.model).icon()}};
    for (const QAction* action : shown.menu.actions()) {
        if (action->isVisible() && !action->icon().isNull())
            icons.append({action->text(), action->icon()});
    }
    // There must be at least one menu icon besides the tray's own. That holds even for the
    // signed-out menu, which has no server rows.
    QVERIFY(icons.size() > 1);
    for (const auto& [what, icon] : std::as_const(icons)) {
        // Either the icon has no name, and a host can only use its pixels, or the current theme
        // really has an icon of that name.
        QVERIFY2(icon.name().isEmpty() || QIcon::hasThemeIcon(icon.name()),
                 qPrintable(what + QStringLiteral(" is named ") + icon.name()));
        for (const int side : {16, 22}) {
            const QImage pixels = icon.pixmap(side).toImage();
            QVERIFY2(!pixels.isNull(), qPrintable(what));
            // One pixel that isn't fully transparent is enough. Both loops test the flag, so the
            // scan ends at the first one found.
            bool drawn = false;
            for (int y = 0; y < pixels.height() && !drawn; ++y) {
                for (int x = 0; x < pixels.width() && !drawn; ++x)
                    drawn = qAlpha(pixels.pixel(x, y)) > 0;
            }
            QVERIFY2(drawn, qPrintable(what + QStringLiteral(" has no pixels")));
        }
    }
}

// The panel is the desktop's, light or dark whatever the application's appearance: a good
// part of the icon stands 3:1 against it either way.
void TestMenuBarContent::labelReadsOnAnyPanel_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<QColor>("panel");
    // Two appearances with four panels each give eight rows, so each appearance is also tried on
    // the panel that is its opposite.
    for (const auto& [scheme, name] :
         {std::pair{ColorScheme::light, "light"}, std::pair{ColorScheme::dark, "dark"}}) {
        QTest::addRow("%s appearance, white panel", name) << scheme << QColor(Qt::white);
        QTest::addRow("%s appearance, light panel", name) << scheme << QColor(0xe8, 0xe8, 0xe8);
        QTest::addRow("%s appearance, dark panel", name) << scheme << QColor(0x30, 0x30, 0x30);
        QTest::addRow("%s appearance, black panel", name) << scheme << QColor(Qt::black);
    }
}

void TestMenuBarContent::labelReadsOnAnyPanel() {
    QFETCH(ColorScheme, scheme);
    QFETCH(QColor, panel);
    // Applied before the label is created, so the icon is made under the appearance being tested.
    Appearance::apply(scheme);
    QTemporaryDir folder;
    AppModel model(PreviewState(), folder.path());
    const int side = 22;
    QImage shown(side, side, QImage::Format_ARGB32_Premultiplied);
    // The image starts as bare panel and the icon is blended over it, so the pixels read later are
    // what the eye would see, half-transparent edges included.
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawPixmap(0, 0, MenuBarLabel(model).icon().pixmap(QSize(side, side)));
    painter.end();
    // Counts pixels with a contrast of at least 3 to the panel; each true comparison adds 1. A
    // pixel the icon leaves untouched has the panel's own colour, with a contrast of 1, and
    // doesn't count.
    int standing = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            standing += test::contrast(shown.pixelColor(x, y), panel) >= 3.0;
    }
    // The threshold is 22 * 22 / 8, which integer division makes 60 of the 484 pixels. On failure
    // the message gives the number that was reached.
    QVERIFY2(standing >= side * side / 8, qPrintable(QString::number(standing)));
    Appearance::apply(ColorScheme::light);
}

// The agent rewrites its status every few seconds, mostly with new times only. The open menu
// keeps the item the user went to with the keys, and a row whose state changed reads anew.
void TestMenuBarContent::openMenuKeepsItsPlaceWhileTheAgentWrites() {
    test::ViewWorld world;
    const QDateTime start = world.sandbox.clock.now();
    // Written before the world starts, so the status is there when the model first looks. The
    // configuration has two servers, but only server01 is reported up.
    writeStatus(world.sandbox, start, {{QStringLiteral("server01"), 2}});
    world.start(test::ViewWorld::config(2));
    test::UpdateFixture updates;
    std::unique_ptr<AppUpdater> updater = updates.updater(QString());
    MenuBarContent menu(*world.model, world.windows, *updater);
    MenuBarLabel label(*world.model);
    // Twenty seconds in milliseconds, an upper bound only: the waits end as soon as the model has
    // taken in the file.
    constexpr int deadline = 20000;
    QTRY_COMPARE_WITH_TIMEOUT(menu.serverActions().first()->text(),
                              QStringLiteral("server01 \u2014 2 tools"), deadline);

    // popup() returns at once, unlike exec(), so the test can go on pressing keys and writing
    // files while the menu is open.
    menu.popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Down);
    // Two presses land on the second server row, because the disabled header above the rows is
    // passed over.
    QTest::keyClick(&menu, Qt::Key_Down);
    // If an update replaced the menu's actions, this would turn null and the check below would
    // catch it. A plain pointer could not tell.
    const QPointer<QAction> chosen = menu.activeAction();
    QCOMPARE(chosen, menu.serverActions().at(1));
    const QStringList before = items(menu);
    // Starts at zero only after the first status has arrived, so the changes made while starting
    // are left out.
    int labelChanges = 0;
    connect(&label, &MenuBarLabel::changed, this, [&labelChanges] { ++labelChanges; });

    // Kept for comparison, as nothing visible in the menu will show that the next file has been
    // read.
    const StatusSnapshot first = world.model->status();
    writeStatus(world.sandbox, start.addMSecs(5000), {{QStringLiteral("server01"), 2}});
    // The new file differs from the first only in its time, five seconds later. Waiting until the
    // snapshot differs proves that the model has read it; without the wait, the checks below could
    // pass before anything had happened.
    QTRY_VERIFY_WITH_TIMEOUT(!(world.model->status() == first), deadline);
    QVERIFY(menu.isVisible());
    QVERIFY(chosen);
    // The same action object is still active, so the user's place has been kept and not merely
    // restored on a new item with the same text.
    QCOMPARE(menu.activeAction(), chosen.data());
    QCOMPARE(items(menu), before);
    // A status with nothing new but its time must not make the label announce a change, which
    // would have the tray redraw for nothing.
    QCOMPARE(labelChanges, 0);

    // Now server02 comes up with one tool, and it is the row the user is on, the hardest case for
    // keeping the place.
    writeStatus(world.sandbox, start.addMSecs(10000),
                {{QStringLiteral("server01"), 2}, {QStringLiteral("server02"), 1}});
    QTRY_COMPARE_WITH_TIMEOUT(menu.serverActions().at(1)->text(),
                              QStringLiteral("server02 \u2014 1 tool"), deadline);
    QCOMPARE(menu.activeAction(), chosen.data());
    // The row's text has changed but its action is the one chosen before, so it was updated in
    // place.
    QCOMPARE(menu.serverActions().at(1), chosen.data());
    menu.close();
}

QTEST_MAIN(TestMenuBarContent)
#include "tst_menubarcontent.moc"
