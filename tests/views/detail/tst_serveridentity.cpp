// A server added under the name of one just removed is another server: through the real main
// window over a real model, with the stand-in agent running server-everything, by the manual
// form and by import; Revert and a save each give the right one back.
#include "ModelFixture.h"
#include "TestServers.h"
#include "ToolEntries.h"
#include "views/common/ElidedLabel.h"
#include "views/detail/ServerDetailView.h"
#include "views/detail/ToolsSections.h"
#include "views/detail/TransportFields.h"
#include "views/main/MainView.h"
#include "views/sheets/AddServerImportPage.h"
#include "views/sheets/AddServerManualForm.h"
#include "views/sheets/AddServerSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

using namespace tw;
using tw::test::ModelFixture;
using tw::test::names;

namespace {

constexpr int deadline = 90000;
const QString scratch = QStringLiteral("scratch");
// What the removed server offered when it was last asked: not server-everything's tools.
const QStringList oldTools{QStringLiteral("read_graph"), QStringLiteral("search_nodes"),
                           QStringLiteral("open_nodes")};

InspectedTool readTool(const QString& name) {
    InspectedTool tool;
    tool.name = name;
    tool.suggestedAccess = ToolAccess::read;
    return tool;
}

class Identity {
public:
    // The saved "scratch" runs server-everything; its cache entry lists other tools, as if the
    // server had offered them when last asked.
    bool start() {
        if (!fixture.useRealAgent() || !QFileInfo::exists(test::everythingServerScript()))
            return false;
        ServerConfig saved = test::everythingServer();
        saved.title = QStringLiteral("Scratch");
        saved.read = {oldTools.first()};
        InspectCache cache;
        cache.servers.insert(scratch,
                             {{readTool(oldTools[0]), readTool(oldTools[1]), readTool(oldTools[2])},
                              QDateTime::currentDateTimeUtc(),
                              std::nullopt});
        fixture.writeInspections(cache);
        AppModel& model = fixture.start(ModelFixture::configWith({{scratch, saved}}));
        savedURL = *model.connectorURL(scratch);
        view = std::make_unique<MainView>(model, &fixture.windows);
        view->resize(1000, 900);
        view->show();
        model.setSelection(SidebarItem::server(scratch));
        return true;
    }

    AppModel& model() { return *fixture.model; }
    ServerDetailView* detail() const { return qobject_cast<ServerDetailView*>(view->content()); }
    AddServerSheet* sheet() const { return qobject_cast<AddServerSheet*>(view->addServerSheet()); }
    QStringList cachedTools() const {
        QStringList result;
        const InspectCache cache = InspectCache::load(fixture.setup.paths.inspectCacheURL());
        for (const InspectedTool& tool : cache.servers.value(scratch).tools)
            result.append(tool.name);
        return result;
    }

    // The saved server as the agent runs it: its URL, its process's state, its cached tools.
    void checkSavedServerShown() {
        QTRY_VERIFY_WITH_TIMEOUT(detail() && detail()->name() == scratch, deadline);
        QTRY_COMPARE_WITH_TIMEOUT(model().runState(scratch).kind, ServerRunState::Kind::up,
                                  deadline);
        QVERIFY(detail()->copyButton()->isVisible());
        QCOMPARE(detail()->urlLabel()->fullText(), savedURL.toString());
        QTRY_VERIFY(detail()->statusLabel()->fullText().startsWith(u"Running, "));
        QVERIFY(names(model().toolGroups(scratch).read).contains(oldTools[1]));
        QVERIFY(detail()->toolsSections()->row(oldTools[1]));
    }

    // Remove Server… in the detail, then Remove in the question.
    void removeByHand() {
        ServerDetailView* shown = detail();
        if (!shown->isConfigurationExpanded())
            QTest::mouseClick(shown->disclosureButton(), Qt::LeftButton);
        QTest::mouseClick(shown->removeButton(), Qt::LeftButton);
        QMessageBox* question = view->removalConfirmation();
        QVERIFY(question);
        for (QAbstractButton* button : question->buttons()) {
            if (button->text() == u"Remove")
                QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(!model().draft().servers.contains(scratch));
    }

    // Add Server, Add Manually…, a server-everything entry titled "Scratch", Add.
    void addByHand() {
        QTest::mouseClick(view->addServerButton(), Qt::LeftButton);
        QVERIFY(sheet());
        QTest::mouseClick(sheet()->importPage()->manualButton(), Qt::LeftButton);
        AddServerManualForm* form = sheet()->manualForm();
        QTest::keyClicks(form->titleField(), QStringLiteral("Scratch"));
        QCOMPARE(form->nameField()->text(), scratch);
        QTest::keyClicks(form->transportFields()->commandField(), test::nodeExecutable());
        QPlainTextEdit* arguments = form->findChild<QPlainTextEdit*>();
        QTest::keyClicks(arguments, test::everythingServerScript());
        QTest::keyClick(arguments, Qt::Key_Return);
        QTest::keyClicks(arguments, QStringLiteral("stdio"));
        QVERIFY(form->addButton()->isEnabled());
        QTest::mouseClick(form->addButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet());
    }

    // Add Server, where another application's "scratch" is found: tick it, Add.
    void importByHand() {
        fixture.sandbox.writeFile(
            fixture.sandbox.path(QStringLiteral(".cursor/mcp.json")),
            QStringLiteral(
                R"({"mcpServers": {"scratch": {"command": "%1", "args": ["%2", "stdio"]}}})")
                .arg(test::nodeExecutable(), test::everythingServerScript())
                .toUtf8());
        QTest::mouseClick(view->addServerButton(), Qt::LeftButton);
        QVERIFY(sheet());
        AddServerImportPage* page = sheet()->importPage();
        QTRY_COMPARE_WITH_TIMEOUT(page->shownContent(), AddServerImportPage::Content::list,
                                  deadline);
        QVERIFY(page->checkBox(scratch));
        QTest::mouseClick(page->checkBox(scratch), Qt::LeftButton);
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet());
    }

    // The new entry is new in every respect, and its first inspection is its own.
    void checkNewServerShown() {
        QVERIFY(model().draft().servers.contains(scratch));
        QTRY_VERIFY(detail() && detail()->name() == scratch);
        ServerDetailView* shown = detail();
        QVERIFY(shown->noURLLabel()->isVisible());
        QCOMPARE(shown->noURLLabel()->text(),
                 QStringLiteral("Save this server to get its connector URL."));
        QVERIFY(!shown->copyButton()->isVisible());
        QVERIFY(!shown->addToClaudeButton()->isVisible());
        QCOMPARE(shown->statusLabel()->fullText(), QStringLiteral("Not saved yet"));
        QVERIFY(!model().hasBeenInspected(scratch));
        for (const QString& old : oldTools)
            QVERIFY2(!shown->toolsSections()->row(old), qPrintable(old));

        QTRY_VERIFY_WITH_TIMEOUT(!model().inspecting().contains(scratch), deadline);
        QCOMPARE(model().inspectError(scratch), std::nullopt);
        const ToolGroups groups = model().toolGroups(scratch);
        QVERIFY(groups.all().size() > 10);
        for (const QString& old : oldTools)
            QVERIFY2(!names(groups.all()).contains(old), qPrintable(old));
        // Its first inspection switched its read tools on.
        QVERIFY(!groups.read.isEmpty());
        QCOMPARE(ToolGroups::countOn(groups.read), groups.read.size());
        QCOMPARE(model().draft().servers.value(scratch).read, names(groups.read));
        QCOMPARE(detail()->statusLabel()->fullText(), QStringLiteral("Not saved yet"));
        QVERIFY(detail()->noURLLabel()->isVisible());
    }

    ModelFixture fixture;
    std::unique_ptr<MainView> view;
    QUrl savedURL;
};

} // namespace

class TestServerIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TW_REQUIRE_NODE_AND_TEST_SERVERS(); }
    void addedUnderARemovedNameIsNew_data();
    void addedUnderARemovedNameIsNew();
};

void TestServerIdentity::addedUnderARemovedNameIsNew_data() {
    QTest::addColumn<bool>("imported");
    QTest::newRow("by the manual form") << false;
    QTest::newRow("by import") << true;
}

void TestServerIdentity::addedUnderARemovedNameIsNew() {
    QFETCH(bool, imported);
    Identity world;
    QVERIFY(world.start());
    AppModel& model = world.model();
    world.checkSavedServerShown();

    // Removed and added again before saving: nothing of the removed one shows.
    world.removeByHand();
    imported ? world.importByHand() : world.addByHand();
    world.checkNewServerShown();
    // Until the save, the cache file keeps what the saved server had.
    QCOMPARE(world.cachedTools(), oldTools);

    // Revert brings the saved one back whole.
    QTest::mouseClick(world.view->revertButton(), Qt::LeftButton);
    QVERIFY(!model.isDirty());
    world.checkSavedServerShown();
    QCOMPARE(world.cachedTools(), oldTools);

    // Removed, saved, then added: the same, and saving gives it a URL of its own.
    world.removeByHand();
    QTest::mouseClick(world.view->saveButton(), Qt::LeftButton);
    QCOMPARE(model.saveError(), std::nullopt);
    imported ? world.importByHand() : world.addByHand();
    world.checkNewServerShown();
    QTest::mouseClick(world.view->saveButton(), Qt::LeftButton);
    QCOMPARE(model.saveError(), std::nullopt);
    QTRY_VERIFY(world.detail() && world.detail()->copyButton()->isVisible());
    QVERIFY(*model.connectorURL(scratch) != world.savedURL);
    QCOMPARE(world.detail()->urlLabel()->fullText(), model.connectorURL(scratch)->toString());
    QVERIFY(!world.cachedTools().contains(oldTools[1]));
}

QTEST_MAIN(TestServerIdentity)
#include "tst_serveridentity.moc"
