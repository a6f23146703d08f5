#pragma once

#include "core/update/UpdateFeed.h"
#include "model/UpdateController.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tw {

// The update state the views read. Updating exists only in builds whose feed URL and key
// are valid; then start() creates the one update controller and this object mirrors its two
// flags, each new value arriving through the event loop.
class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks NOTIFY automaticallyChecksChanged)
public:
    using ControllerFactory = std::function<std::unique_ptr<UpdateController>()>;

    // The build's feed, checked over the application's HTTP transport.
    explicit AppUpdater(QObject* parent = nullptr);
    // `makeController` is asked at most once, by the first start() of a configured updater.
    AppUpdater(UpdateFeed feed, ControllerFactory makeController, QObject* parent = nullptr);
    ~AppUpdater() override;

    bool isConfigured() const { return m_feed.isConfigured(); }
    // Once, when the application has finished launching; later calls change nothing.
    void start();

    bool canCheck() const { return m_canCheck; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    // Absent until start() created it; the settings change its automatic checks directly.
    UpdateController* controller() const { return m_controller.get(); }

    // The menu item's action: a check by the user, when there is a controller.
    void checkForUpdates();

Q_SIGNALS:
    void canCheckChanged(bool canCheck);
    void automaticallyChecksChanged(bool on);
    // Forwarded from the controller.
    void checkFinished(const tw::UpdateCheckResult& result, bool userInitiated);

private:
    void mirror();
    void setCanCheck(bool canCheck);
    void setAutomaticallyChecks(bool on);

    UpdateFeed m_feed;
    ControllerFactory m_makeController;
    std::unique_ptr<UpdateController> m_controller;
    bool m_canCheck = false;
    bool m_automaticallyChecks = false;
};

} // namespace tw
