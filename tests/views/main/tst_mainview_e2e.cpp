/*
 * Runs the main view against a bridge agent started outside the application and checks that the
 * user can replace it from a banner. The test spawns the foreign agent on the sandbox's
 * configuration, waits for its status file, and only then starts the model, which must report that
 * process as its blocker. Clicking the banner's button must end the foreign process and bring the
 * model's own supervisor to running.
 */
#include "TestPaths.h"
#include "TestServers.h"
#include "ViewWorld.h"
#include "core/base/ChildProcess.h"
#include "views/main/Banner.h"
#include "views/main/BannerStack.h"
#include "views/main/MainView.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <csignal>
#include <poll.h>

using namespace tw;

namespace {

// Milliseconds for each wait, not for the whole test: its three waits can take up to 60 seconds
// together.
constexpr int e2eDeadline = 20000;

// Returns the first match among the banners now shown, or null when none has such a button.
QPushButton* bannerButton(const MainView& view, const QString& text) {
    for (Banner* banner : view.bannerStack()->shown()) {
        if (QPushButton* button = banner->button(text))
            return button;
    }
    return nullptr;
}

bool hasExited(const ChildProcess& child) {
    pollfd exit{child.pidfd(), POLLIN, 0};
    // A pidfd becomes readable when its process ends. The zero timeout makes this a check without
    // waiting, and a failed poll (-1) counts as not exited.
    return ::poll(&exit, 1, 0) == 1;
}

// Ends the child when the test ends early.
struct Reaper {
    std::shared_ptr<ChildProcess> child;
    // A failed QVERIFY returns from the test function, so this runs on that path too.
    ~Reaper() {
        if (child && !hasExited(*child))
            child->sendSignal(SIGKILL);
    }
};

} // namespace

// The main screen against the real bridge agent run by real Node.
class TestMainViewEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void foreignAgentIsStoppedAndOursStarts();

private:
    QString m_node;
};

void TestMainViewEndToEnd::initTestCase() {
    m_node = tw::test::nodeExecutable();
    if (m_node.isEmpty()) {
        if (test::servicesRequired())
            QFAIL("Node is required here and was not found");
        // Skipping in initTestCase skips the test functions as well.
        QSKIP("Node was not found");
    }
}

void TestMainViewEndToEnd::foreignAgentIsStoppedAndOursStarts() {
    test::ViewWorld world;
    world.useRealAgent(m_node);
    world.sandbox.writeConfig(test::ModelSandbox::config());

    // An agent this application did not start, on the same configuration and state folder.
    Environment foreignEnvironment = world.sandbox.pathEnvironment(false);
    foreignEnvironment.insert(QStringLiteral("HOME"), world.sandbox.path(QString()));
    foreignEnvironment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    const std::shared_ptr<ChildProcess> foreign = ChildProcess::spawn(
        m_node, {test::agentDir() + QStringLiteral("/cli.mjs"), QStringLiteral("run")},
        foreignEnvironment, ChildProcess::Input::Null);
    QVERIFY(foreign);
    const Reaper reaper{foreign};
    // As its own parent would: once it ends it is gone, not a zombie that still looks alive.
    std::optional<int> ended;
    QTimer reaping;
    connect(&reaping, &QTimer::timeout, this, [&] {
        if (!ended)
            ended = foreign->tryReap();
    });
    // The timer fires only while events are processed, which the QTRY waits below do.
    reaping.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(world.sandbox.statusPath()), e2eDeadline);

    world.start(std::nullopt);
    MainView view(*world.model, &world.windows);
    view.show();
    // The pid is part of the comparison, so a blocker naming another process does not pass.
    QTRY_COMPARE_WITH_TIMEOUT(world.model->blocker(),
                              std::optional(Blocker::otherDaemon(qint32(foreign->pid()))),
                              e2eDeadline);
    QVERIFY(bannerButton(view, QStringLiteral("Stop It and Start Here")));
    QCOMPARE(view.bannerStack()->shown().first()->content().title,
             QStringLiteral("Another bridge agent is already running"));

    bannerButton(view, QStringLiteral("Stop It and Start Here"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(world.model->supervisorState().kind,
                              DaemonSupervisor::State::Kind::running, e2eDeadline);
    QCOMPARE(world.model->blocker(), std::nullopt);
    QVERIFY(!bannerButton(view, QStringLiteral("Stop It and Start Here")));
    // The foreign agent was ended, not left running beside ours.
    QVERIFY(ended.has_value());
}

QTEST_MAIN(TestMainViewEndToEnd)
#include "tst_mainview_e2e.moc"
