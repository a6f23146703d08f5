#pragma once

#include "platform/linux/WindowActivation.h"

#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace tw {

// Keeps one running application per user. A later start hands its tarnwick:// URLs (or,
// without any, a request to come to the front) to the running one over a user-only local
// socket and ends, together with the activation token its launcher gave it, which lets the
// running one's window come forward. The hand-over needs no application object and no display.
//
// Both sides check that the other end belongs to the same user. A socket left behind by a
// crashed instance is replaced by whoever holds the lock next to it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process is the instance: call listen() once Qt's event loop exists
        handedOver, // the running instance took the URLs; this process should end
        failed,     // neither; `error` says why
    };

    struct Claim {
        Role role = Role::failed;
        std::unique_ptr<SingleInstance> instance; // only with primary
        QString error;                            // only with failed
    };

    // The folder for the socket and its lock: XDG_RUNTIME_DIR when it is a private folder of
    // this user, else a private folder of our own in the user's cache folder. Never a shared
    // one. Nothing when no such folder can be had; `error` then says why.
    static std::optional<QString> defaultFolder(QString* error = nullptr);

    // Outlasts a quit, which ends within the agent's kill grace and a few seconds.
    static constexpr std::chrono::seconds defaultPatience{15};

    // Hands `urls` and `activation` over when an instance is running; otherwise takes the lock
    // and answers the instance to be. Waits up to `patience` for an instance that holds the
    // lock but does not listen (two starts at once, or an instance that is quitting and no
    // longer listens).
    static Claim claim(const QList<QUrl>& urls, const QString& folder,
                       std::chrono::milliseconds patience = defaultPatience,
                       const ActivationToken& activation = {});

    ~SingleInstance() override;

    // Replaces a stale socket and listens. False (with the reason in `error`) when it cannot.
    bool listen(QString* error = nullptr);
    // At quit: later starts no longer reach this instance; they wait for the lock instead and
    // become the instance once this process has ended.
    void stopListening();
    QString socketPath() const;

    static constexpr qsizetype maximumMessageSize = 64 * 1024;

Q_SIGNALS:
    // The URLs of one later start, in the order it was given them, and its activation token.
    void urlsReceived(const QList<QUrl>& urls, const tw::ActivationToken& activation);
    // A later start without URLs: show the main window.
    void raiseRequested(const tw::ActivationToken& activation);

private:
    SingleInstance(QString folder, std::unique_ptr<QLockFile> lock);
    void accept();
    void deliver(const QList<QUrl>& urls, const ActivationToken& activation);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace tw
