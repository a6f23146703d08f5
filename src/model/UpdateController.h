#pragma once

#include "core/account/HTTPTransport.h"
#include "core/base/Clock.h"
#include "core/update/UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <memory>

namespace tw {

// The application's own update checker: asks the signed feed whether a newer version exists,
// when the user asks and, while switched on, once a day. It reports what it found; it never
// downloads or installs anything.
class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
public:
    struct Setup {
        UpdateFeed feed;
        std::shared_ptr<HTTPTransport> transport;
        QString currentVersion;
        const Clock* clock = &SystemClock::shared();
        // Where the automatic-check choice and the last check's time are kept.
        std::shared_ptr<QSettings> settings = std::make_shared<QSettings>();
    };

    explicit UpdateController(Setup setup, QObject* parent = nullptr);

    // Reads the stored choice and becomes ready to check (scheduling the daily check).
    void startUpdater();

    // False until started and while a check runs.
    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecks; }
    // Stored at once; switching on schedules the next daily check.
    void setAutomaticallyChecksForUpdates(bool on);
    // The user's check; nothing happens while it cannot check.
    void checkForUpdates();

    // When the next automatic check is due; invalid while switched off or not started.
    QDateTime nextAutomaticCheck() const { return m_nextAutomaticCheck; }

    static constexpr auto checkInterval = std::chrono::hours(24);
    static inline const QString automaticChecksKey =
        QStringLiteral("automaticallyChecksForUpdates");
    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheck");

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool on);
    // After every check; `userInitiated` is false for the daily one.
    void checkFinished(const tw::UpdateCheckResult& result, bool userInitiated);

private:
    void setCanCheck(bool canCheck);
    void scheduleAutomaticCheck();
    void runCheck(bool userInitiated);

    Setup m_setup;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_automaticallyChecks = false;
    QDateTime m_nextAutomaticCheck;
    QTimer m_automaticTimer;
};

} // namespace tw

Q_DECLARE_METATYPE(tw::UpdateCheckResult)
