/*
 * Creates the update controller on start() and mirrors its two flags into properties that views
 * can bind to. Flag changes arrive queued and pass through setters that signal only real changes,
 * while finished checks are forwarded as signals. Until start() has run on a configured feed there
 * is no controller, and checkForUpdates() does nothing.
 */
#include "model/AppUpdater.h"

#include "core/config/BuildSettings.h"

namespace tw {

namespace {

// The feed is captured by value, so the factory can run long after the caller's feed is gone.
AppUpdater::ControllerFactory buildController(const UpdateFeed& feed) {
    return [feed] {
        UpdateController::Setup setup{feed, std::make_shared<URLSessionTransport>(),
                                      QString::fromUtf8(BuildSettings::version)};
        return std::make_unique<UpdateController>(std::move(setup));
    };
}

} // namespace

AppUpdater::AppUpdater(QObject* parent)
    : AppUpdater(UpdateFeed::fromBuildSettings(), buildController(UpdateFeed::fromBuildSettings()),
                 parent) {}

AppUpdater::AppUpdater(UpdateFeed feed, ControllerFactory makeController, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_makeController(std::move(makeController)) {}

AppUpdater::~AppUpdater() = default;

void AppUpdater::start() {
    if (!isConfigured() || m_controller)
        return;
    m_controller = m_makeController();
    // Connected before startUpdater(), so that flag changes and results signalled while it starts
    // are not missed.
    mirror();
    connect(m_controller.get(), &UpdateController::checkFinished, this, &AppUpdater::checkFinished);
    m_controller->startUpdater();
}

void AppUpdater::checkForUpdates() {
    if (m_controller)
        m_controller->checkForUpdates();
}

void AppUpdater::mirror() {
    UpdateController* controller = m_controller.get();
    connect(controller, &UpdateController::canCheckForUpdatesChanged, this,
            &AppUpdater::setCanCheck, Qt::QueuedConnection);
    connect(controller, &UpdateController::automaticallyChecksForUpdatesChanged, this,
            &AppUpdater::setAutomaticallyChecks, Qt::QueuedConnection);
    // The initial values, the same way as every later one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flags are read when the queued call runs, not when it is posted, so they may
            // already reflect startUpdater().
            setCanCheck(m_controller->canCheckForUpdates());
            setAutomaticallyChecks(m_controller->automaticallyChecksForUpdates());
        },
        Qt::QueuedConnection);
}

void AppUpdater::setCanCheck(bool canCheck) {
    if (canCheck == m_canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckChanged(canCheck);
}

void AppUpdater::setAutomaticallyChecks(bool on) {
    if (on == m_automaticallyChecks)
        return;
    m_automaticallyChecks = on;
    Q_EMIT automaticallyChecksChanged(on);
}

} // namespace tw
