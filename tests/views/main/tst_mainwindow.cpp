// The main window used as a person uses it: clicks on the sidebar's rows, the tool bars, the
// tool switches and the tray's menu, over a real model on a temporary home.
#include "ViewWorld.h"
#include "WidgetTexts.h"
#include "core/agent/InspectCache.h"
#include "model/AppUpdater.h"
#include "views/common/SwitchButton.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolRowView.h"
#include "views/detail/ToolsSections.h"
#include "views/main/Banner.h"
#include "views/main/BannerStack.h"
#include "views/main/MainView.h"
#include "views/main/MainWindow.h"
#include "views/main/SidebarModel.h"
#include "views/menubar/MenuBarContent.h"
#include "views/sheets/AddServerImportPage.h"
#include "views/sheets/AddServerSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;

namespace {

constexpr int windowDeadline = 20000;

// The window over a model of its own world, shown.
struct Window {
    explicit Window(const BridgeConfig& config,
                    const std::function<void(test::ViewWorld&)>& prepare = {}) {
        if (prepare)
            prepare(world);
        world.start(config);
        window = std::make_unique<MainWindow>(*world.model, world.windows);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the main window was not exposed");
    }

    MainView& view() const { return *window->findChild<MainView*>(); }
    ServerDetailView* pane() const { return qobject_cast<ServerDetailView*>(view().content()); }
    QListView& sidebar() const { return *view().sidebar(); }

    // The centre of a sidebar row, in the list's viewport.
    QPoint rowCentre(const SidebarItem& item) const {
        return sidebar().visualRect(view().sidebarModel()->indexOf(item)).center();
    }
    void click(const SidebarItem& item) const {
        QTest::mouseClick(sidebar().viewport(), Qt::LeftButton, {}, rowCentre(item));
    }
    // Through the window, as the desktop delivers it: the press, then the context menu.
    void rightClick(const SidebarItem& item) const {
        const QPoint inWindow = sidebar().viewport()->mapTo(window.get(), rowCentre(item));
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, inWindow);
    }

    // The texts of the tool buttons over the sidebar and the content, as the window shows them
    // once the layouts have done what the last change asked of them.
    QStringList toolbarTexts() const {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QStringList texts;
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->isVisibleTo(window.get()) && !view().content()->isAncestorOf(button))
                texts.append(button->text());
        }
        texts.sort();
        return texts;
    }
    QToolButton* toolbarButton(const QString& text) const {
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->text() == text && button->isVisibleTo(window.get()))
                return button;
        }
        return nullptr;
    }

    // The questions open over the window, by their titles.
    QStringList questions() const {
        QStringList titles;
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                titles.append(box->text());
        }
        return titles;
    }

    test::ViewWorld world;
    std::unique_ptr<MainWindow> window;
};

BridgeConfig servers(const QStringList& names) {
    BridgeConfig config = test::ModelSandbox::config();
    for (const QString& name : names)
        config.servers.insert(name, test::localServer());
    return config;
}

QString shownServer(const Window& shown) {
    return shown.pane() ? shown.pane()->name() : QString();
}

bool showsText(const QWidget* root, const QString& text) {
    return test::labelTexts(*root).contains(text);
}

// The lines only one of the two holds, each with the side it is on.
QString lineDifferences(const QStringList& left, const QStringList& right) {
    QString differences;
    for (const QString& line : left)
        if (!right.contains(line))
            differences += line + u" |\n"_qs;
    for (const QString& line : right)
        if (!left.contains(line))
            differences += u"| "_qs + line + u'\n';
    return differences;
}

// What the window shows of the model: what its commands allow in the menus and the tool bars,
// the sidebar's rows, the banners and the pane. A window built afresh over the model shows the
// model as it is.
QStringList shownModel(const MainWindow& window) {
    QStringList shown;
    const auto allows = [&shown](const QString& command, bool allowed) {
        shown.append(command + (allowed ? " allowed" : " not allowed"));
    };
    allows("File > Add Server…", window.addServerAction()->isEnabled());
    allows("File > Save", window.saveAction()->isEnabled());
    allows("File > Revert", window.revertAction()->isEnabled());
    // A pane the window has let go of is hidden until its deletion comes round.
    const QList<MainView*> views = window.findChildren<MainView*>();
    const auto current = std::find_if(views.cbegin(), views.cend(),
                                      [](const MainView* view) { return !view->isHidden(); });
    if (current == views.cend())
        return shown;
    const MainView* view = *current;
    allows("Add Server", view->addServerButton()->isEnabled());
    allows("Save", !view->saveButton()->isHidden());
    allows("Revert", !view->revertButton()->isHidden());
    const SidebarModel& rows = *view->sidebarModel();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex index = rows.index(row);
        shown.append("row: " + index.data().toString() + " (" +
                     index.data(Qt::ToolTipRole).toString() + ")");
    }
    for (const Banner* banner : view->bannerStack()->shown())
        shown.append("banner: " + banner->content().title);
    shown.append("pane: " + view->contentKey());
    return shown;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toolbarHoldsTheShownContentsActions();
    void questionEndsWithItsPane_data();
    void questionEndsWithItsPane();
    void rightClickLeavesTheSelection();
    void importLooksAgainOnEachOpening();
    void aSaveKeepsThePanesPlace();
    void followsEachValueItShows_data();
    void followsEachValueItShows();
};

// The window follows each model value it shows as the value changes, whichever it is: it then
// shows what a window built afresh shows.
void TestMainWindow::followsEachValueItShows_data() {
    QTest::addColumn<QString>("change");
    for (const char* change : {"a server's title", "the last server the list takes", "the file",
                               "the file, under unsaved edits", "the file, changed outside",
                               "the server shown", "a pause", "the sign-in"})
        QTest::newRow(change) << QString::fromUtf8(change);
}

void TestMainWindow::followsEachValueItShows() {
    QFETCH(QString, change);
    BridgeConfig config = test::ViewWorld::config(BridgeConfig::maxServers - 1);
    config.account = QStringLiteral("u-1");
    Window shown(config, [](test::ViewWorld& world) {
        world.withAccount = true;
        world.sandbox.tokens->save(TokenSet{QStringLiteral("access"), QStringLiteral("refresh"),
                                            QDateTime::currentDateTimeUtc().addSecs(3600)},
                                   BridgeConfig::defaultPublicBase());
    });
    AppModel& model = *shown.world.model;
    QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AccountPhase::signedIn, windowDeadline);
    model.setSelection(SidebarItem::server(QStringLiteral("server01")));
    if (change == u"the file, under unsaved edits")
        model.setDraftServer(QStringLiteral("server02"), test::localServer(QStringLiteral("Mail")));
    const QStringList before = shownModel(*shown.window);

    if (change == u"a server's title") {
        model.setDraftServer(QStringLiteral("server02"), test::localServer(QStringLiteral("Mail")));
    } else if (change == u"the last server the list takes") {
        model.setDraftServer(QStringLiteral("server99"), test::localServer());
    } else if (change == u"the file" || change == u"the file, under unsaved edits") {
        shown.world.sandbox.writeFile(shown.world.sandbox.configPath(), "{");
        model.reloadConfig();
    } else if (change == u"the file, changed outside") {
        BridgeConfig edited = config;
        edited.servers.remove(QStringLiteral("server03"));
        shown.world.writeConfig(edited);
        model.reloadConfig();
    } else if (change == u"the server shown") {
        model.setSelection(SidebarItem::server(QStringLiteral("server02")));
    } else if (change == u"a pause") {
        model.setPaused(true);
    } else {
        model.signOut();
        QTRY_COMPARE_WITH_TIMEOUT(model.phase(), AccountPhase::signedOut, windowDeadline);
    }
    const MainWindow fresh(model, shown.world.windows);
    const QStringList now = shownModel(*shown.window);
    const QStringList afresh = shownModel(fresh);
    QVERIFY2(now == afresh, qPrintable(u"shown | afresh\n"_qs + lineDifferences(now, afresh)));
    QVERIFY(now != before); // the change is one the window shows
}

void TestMainWindow::toolbarHoldsTheShownContentsActions() {
    Window shown(servers({"mail", "notes", "files"}));
    QTRY_VERIFY_WITH_TIMEOUT(shown.world.model->nodeSearched(), windowDeadline);
    const QStringList withServer{QStringLiteral("Add Server"), QStringLiteral("Refresh Tools")};
    QCOMPARE(shown.toolbarTexts(), withServer);

    // Choosing servers, saving, reverting and leaving for the activity list: each replaces
    // the content, and the tool bar holds the shown content's buttons only.
    for (const QString name : {"notes", "files", "mail", "notes"}) {
        shown.click(SidebarItem::server(name));
        QCOMPARE(shownServer(shown), name);
        QCOMPARE(shown.toolbarTexts(), withServer);
    }
    QTest::keyClicks(shown.pane()->titleField(), QStringLiteral("Notes"));
    QTest::mouseClick(shown.view().saveButton(), Qt::LeftButton);
    QVERIFY(!shown.world.model->isDirty());
    QCOMPARE(shown.toolbarTexts(), withServer);
    QTest::keyClicks(shown.pane()->titleField(), QStringLiteral(" and more"));
    QTest::mouseClick(shown.view().revertButton(), Qt::LeftButton);
    QCOMPARE(shown.pane()->titleField()->text(), QStringLiteral("Notes"));
    QCOMPARE(shown.toolbarTexts(), withServer);
    shown.click(SidebarItem::activity());
    QCOMPARE(shown.toolbarTexts(), QStringList{QStringLiteral("Add Server")});
    shown.click(SidebarItem::server(QStringLiteral("files")));
    QCOMPARE(shown.toolbarTexts(), withServer);

    // The one button asks the shown server; this home has no agent, which the pane says.
    QTest::mouseClick(shown.toolbarButton(QStringLiteral("Refresh Tools")), Qt::LeftButton);
    QVERIFY(shown.world.model->inspectError(QStringLiteral("files")).has_value());
    QVERIFY(showsText(shown.pane(), *shown.world.model->inspectError(QStringLiteral("files"))));
    for (const QString other : {"mail", "notes"})
        QCOMPARE(shown.world.model->inspectError(other), std::nullopt);
}

void TestMainWindow::questionEndsWithItsPane_data() {
    QTest::addColumn<bool>("wholeGroup");
    QTest::newRow("one write tool") << false;
    QTest::newRow("every write tool") << true;
}

// A question about a server's tool, still open when the tray's menu brings up another server,
// ends with its pane: nothing is asked on the next one.
void TestMainWindow::questionEndsWithItsPane() {
    QFETCH(bool, wholeGroup);
    Window shown(servers({"notes", "mail"}), [](test::ViewWorld& world) {
        InspectedTool create;
        create.name = QStringLiteral("create_note");
        create.suggestedAccess = ToolAccess::write;
        InspectCache cache;
        cache.servers.insert(QStringLiteral("notes"),
                             {{create}, QDateTime::currentDateTimeUtc(), std::nullopt});
        cache.save(world.sandbox.setup().paths.inspectCacheURL());
    });
    shown.click(SidebarItem::server(QStringLiteral("notes")));
    ServerDetailView* notes = shown.pane();
    QVERIFY(notes);
    const QString title = wholeGroup ? QStringLiteral("Turn on every tool that can make changes?")
                                     : QStringLiteral("Let agents use “create_note”?");
    if (wholeGroup) {
        QTest::mouseClick(notes->toolsSections()->switchAllButton(ToolAccess::write),
                          Qt::LeftButton);
    } else {
        ToolRowView* row = nullptr;
        for (ToolRowView* candidate : notes->findChildren<ToolRowView*>()) {
            if (candidate->entry().name == u"create_note")
                row = candidate;
        }
        QVERIFY(row);
        QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    }
    QTRY_COMPARE(shown.questions(), QStringList{title});

    AppUpdater updater(UpdateFeed(QString(), QString()), [] { return nullptr; });
    MenuBarContent tray(*shown.world.model, shown.world.windows, updater);
    QAction* mailRow = nullptr;
    for (QAction* row : tray.serverActions()) {
        if (row->text().startsWith(QStringLiteral("mail ")))
            mailRow = row;
    }
    QVERIFY(mailRow);
    mailRow->trigger();

    QCOMPARE(shownServer(shown), QStringLiteral("mail"));
    QCOMPARE(shown.questions(), QStringList());
    QCOMPARE(shown.world.model->pendingWriteTool(), std::nullopt);
    QCOMPARE(shown.world.model->pendingBulkWrite(), std::nullopt);
    // As after Cancel: the tool stays off, and coming back asks nothing.
    QVERIFY(shown.world.model->draft().servers.value(QStringLiteral("notes")).write.isEmpty());
    shown.click(SidebarItem::server(QStringLiteral("notes")));
    QCOMPARE(shown.questions(), QStringList());
}

void TestMainWindow::rightClickLeavesTheSelection() {
    Window shown(servers({"mail", "notes", "files"}));
    shown.click(SidebarItem::server(QStringLiteral("mail")));
    const QString mailContent = shown.view().contentKey();
    const QModelIndex mailRow =
        shown.view().sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("mail")));
    const auto stillMail = [&] {
        return shown.world.model->selection() == SidebarItem::server(QStringLiteral("mail")) &&
               shown.view().contentKey() == mailContent &&
               shown.sidebar().selectionModel()->selectedIndexes() == QModelIndexList{mailRow};
    };

    // The menu of another row opens over it and changes nothing; Escape closes it.
    shown.rightClick(SidebarItem::server(QStringLiteral("notes")));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Remove…"));
    QVERIFY(stillMail());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(stillMail());

    // Its "Remove…" asks about that row's server; Cancel leaves everything as it was.
    shown.rightClick(SidebarItem::server(QStringLiteral("notes")));
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction* remove = menu->actions().first();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
    QTRY_COMPARE(shown.questions(), QStringList{QStringLiteral("Remove “notes”?")});
    QVERIFY(stillMail());
    QMessageBox* question = shown.view().removalConfirmation();
    QTest::mouseClick(question->button(QMessageBox::Cancel), Qt::LeftButton);
    QCOMPARE(shown.world.model->draft().servers.size(), 3);
    QVERIFY(stillMail());
}

// A server set up in another application while this one runs is offered at the next opening;
// the earlier result shows until the new look has ended.
void TestMainWindow::importLooksAgainOnEachOpening() {
    test::ViewWorld* world = nullptr;
    const auto cursorFile = [&world](const QStringList& names) {
        QStringList entries;
        for (const QString& name : names)
            entries.append(
                QStringLiteral(R"("%1": {"command": "/bin/echo", "args": ["%1"]})").arg(name));
        world->sandbox.writeFile(
            world->sandbox.path(QStringLiteral(".cursor/mcp.json")),
            (QStringLiteral("{\"mcpServers\": {") + entries.join(u", ") + QStringLiteral("}}"))
                .toUtf8());
    };
    BridgeConfig config = test::ModelSandbox::config();
    ServerConfig first;
    first.command = QStringLiteral("/bin/echo");
    first.args = {QStringLiteral("first")};
    config.servers.insert(QStringLiteral("first"), first);
    Window shown(config, [&](test::ViewWorld& made) {
        world = &made;
        cursorFile({QStringLiteral("first")});
    });
    const auto importPage = [&shown] {
        auto* sheet = qobject_cast<AddServerSheet*>(shown.view().addServerSheet());
        return sheet ? sheet->importPage() : nullptr;
    };

    QTest::mouseClick(shown.view().addServerButton(), Qt::LeftButton);
    QVERIFY(importPage());
    QTRY_COMPARE_WITH_TIMEOUT(importPage()->shownContent(),
                              AddServerImportPage::Content::nothingFound, windowDeadline);
    QVERIFY(showsText(importPage(), AddServerImportPage::nothingFoundDescription(1)));
    QTest::mouseClick(importPage()->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!shown.view().addServerSheet());

    cursorFile({QStringLiteral("first"), QStringLiteral("second")});
    QTest::mouseClick(shown.view().addServerButton(), Qt::LeftButton);
    QVERIFY(importPage());
    QCOMPARE(importPage()->shownContent(), AddServerImportPage::Content::nothingFound);
    QTRY_COMPARE_WITH_TIMEOUT(importPage()->shownContent(), AddServerImportPage::Content::list,
                              windowDeadline);
    QVERIFY(importPage()->checkBox(QStringLiteral("second")));
    QVERIFY(!importPage()->checkBox(QStringLiteral("first")));
}

// A save builds the server's pane anew; the person stays where they were on its page, among a
// long list of tools, as they do after a revert. Another server's pane opens at its top.
void TestMainWindow::aSaveKeepsThePanesPlace() {
    Window shown(servers({"notes", "mail"}), [](test::ViewWorld& world) {
        QList<InspectedTool> tools;
        for (int index = 0; index < 200; ++index) {
            InspectedTool tool;
            tool.name = QStringLiteral("tool_%1").arg(index, 3, 10, QLatin1Char('0'));
            tool.suggestedAccess = ToolAccess::read;
            tools.append(tool);
        }
        InspectCache cache;
        cache.servers.insert(QStringLiteral("notes"),
                             {tools, QDateTime::currentDateTimeUtc(), std::nullopt});
        cache.save(world.sandbox.setup().paths.inspectCacheURL());
    });
    shown.click(SidebarItem::server(QStringLiteral("notes")));
    QPointer<ServerDetailView> before = shown.pane();
    QVERIFY(before);
    QScrollBar* bar = before->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 2'000);
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();

    QTest::keyClicks(before->titleField(), QStringLiteral("Notes"));
    QTest::mouseClick(shown.view().saveButton(), Qt::LeftButton);
    QVERIFY(!shown.world.model->isDirty());
    QTRY_VERIFY(shown.pane() && shown.pane() != before.data());
    QTRY_COMPARE(shown.pane()->verticalScrollBar()->value(), place);

    QTest::keyClicks(shown.pane()->titleField(), QStringLiteral(" and more"));
    QTest::mouseClick(shown.view().revertButton(), Qt::LeftButton);
    QTRY_COMPARE(shown.pane()->verticalScrollBar()->value(), place);

    shown.click(SidebarItem::server(QStringLiteral("mail")));
    QCOMPARE(shown.pane()->verticalScrollBar()->value(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
