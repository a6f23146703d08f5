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
};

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
