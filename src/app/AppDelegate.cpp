#include "app/AppDelegate.h"

#include "app/SignalBridge.h"
#include "app/SingleInstance.h"
#include "app/TarnWickApp.h"
#include "core/base/ProcessRunner.h"
#include "core/config/ConfigStore.h"

#include <QCoreApplication>

namespace tw {

AppDelegate::AppDelegate(TarnWickApp& app, std::unique_ptr<SingleInstance> instance)
    : m_app(app)
    , m_instance(std::move(instance)) {
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const ActivationToken& launch) {
    m_signals = std::make_unique<SignalBridge>();
    // Through the shell's own quit, which asks nothing: nobody is there to answer.
    connect(m_signals.get(), &SignalBridge::received, this, [this] { m_app.terminate(); });
    if (m_instance) {
        connect(m_instance.get(), &SingleInstance::urlsReceived, this,
                [this](const QList<QUrl>& urls, const ActivationToken& activation) {
                    m_app.handleHandOver(activation, [this, &urls] { open(urls); });
                });
        connect(m_instance.get(), &SingleInstance::raiseRequested, this,
                [this](const ActivationToken& activation) {
                    m_app.handleHandOver(activation, [this] { m_app.openMainWindow(); });
                });
        // Without the socket later starts fail to hand over; this one still runs.
        m_instance->listen();
        // The lock is ours: every temporary beside our files is a killed write's.
        ConfigStore::removeLeftTemporaries(m_app.model().paths());
    }
    m_app.model().bootstrap();
    m_app.updater().start();
    m_app.showScenes(launch);
}

void AppDelegate::open(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        m_app.model().handleCallback(url);
}

void AppDelegate::applicationWillTerminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    // The stop below blocks this thread: a later start must not wait for an answer meanwhile.
    if (m_instance)
        m_instance->stopListening();
    m_app.model().shutdown();
    ProcessRunner::terminateAll(childGraceAtQuit);
    // The stopping agent's last lines are already posted to the model. Handling them may also
    // resume the model's tasks (a registration whose "init" was just ended); none of them
    // starts a child after shutdown().
    QCoreApplication::sendPostedEvents();
    m_app.model().waitUntilActivityWritten();
}

} // namespace tw
