#pragma once

#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace tw {

// Keeps the OAuth client identifier issued by each relay base. Never fails.
class ClientIDStore {
public:
    virtual ~ClientIDStore() = default;
    virtual std::optional<QString> clientID(const QString& account) = 0;
    // Nothing removes the entry.
    virtual void setClientID(const std::optional<QString>& clientID, const QString& account) = 0;
};

class InMemoryClientIDStore final : public ClientIDStore {
public:
    std::optional<QString> clientID(const QString& account) override;
    void setClientID(const std::optional<QString>& clientID, const QString& account) override;

private:
    QMutex m_lock;
    QMap<QString, QString> m_ids;
};

// The identifiers in the application's settings, under "oauthClientID:" + the account key.
// Each call opens its own QSettings, so the store holds no shared state.
class UserDefaultsClientIDStore final : public ClientIDStore {
public:
    // The application's own settings (organization and application name).
    UserDefaultsClientIDStore();
    // A settings file of its own, for tests.
    explicit UserDefaultsClientIDStore(const QString& fileName,
                                       QSettings::Format format = QSettings::IniFormat);

    std::optional<QString> clientID(const QString& account) override;
    void setClientID(const std::optional<QString>& clientID, const QString& account) override;

    // QSettings reads "/" and "\" as group separators and folds repeated slashes, which
    // would merge different bases; those characters (and "%") are percent-encoded.
    static QString settingsKey(const QString& account);

private:
    std::unique_ptr<QSettings> open() const;

    QString m_fileName;
    QSettings::Format m_format = QSettings::NativeFormat;
};

} // namespace tw
