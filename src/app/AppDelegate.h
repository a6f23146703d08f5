#pragma once

#include "platform/linux/WindowActivation.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>

namespace tw {

class SignalBridge;
class SingleInstance;
class TarnWickApp;

// The application's life: what happens once it has launched, when links arrive, and when it
// quits. Every quit — the menus, the window, SIGTERM, SIGINT — goes through
// QCoreApplication::quit(), so the bridge agent is always stopped before the process ends.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Short children (inspect, call, init, pubkey) still running at quit get this long after
    // SIGTERM before they are killed.
    static constexpr std::chrono::milliseconds childGraceAtQuit{1000};

    // `instance` is the claimed single instance, when there is one.
    AppDelegate(TarnWickApp& app, std::unique_ptr<SingleInstance> instance);
    ~AppDelegate() override;

    // Signals into the event loop, later starts' links, the model's start-up, the updater,
    // and the windows, brought forward with the token this process's launcher gave it.
    void applicationDidFinishLaunching(const ActivationToken& launch = {});
    // Each link in order to the model, which ignores all but the sign-in callback.
    void open(const QList<QUrl>& urls);
    // Stops the bridge agent (blocking until it has ended), ends the short children and
    // handles what the agent said last.
    void applicationWillTerminate();

private:
    TarnWickApp& m_app;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<SignalBridge> m_signals;
    bool m_terminated = false;
};

} // namespace tw
