/*
 * Remembers one client identifier per account, either in a map guarded by a mutex or in QSettings.
 * Passing no identifier to setClientID() removes the entry, and reading an unknown account gives
 * nothing. In the settings variant both directions go through open() and settingsKey(), so they
 * must agree on the file and on the encoded key.
 */
#include "core/account/ClientIDStore.h"

#include <QMutexLocker>

namespace tw {

std::optional<QString> InMemoryClientIDStore::clientID(const QString& account) {
    // Held until the result has been copied out of the map.
    const QMutexLocker locker(&m_lock);
    const auto found = m_ids.constFind(account);
    if (found == m_ids.constEnd())
        return std::nullopt;
    return *found;
}

void InMemoryClientIDStore::setClientID(const std::optional<QString>& clientID,
                                        const QString& account) {
    const QMutexLocker locker(&m_lock);
    if (clientID)
        m_ids.insert(account, *clientID);
    else
        m_ids.remove(account);
}

UserDefaultsClientIDStore::UserDefaultsClientIDStore() = default;

UserDefaultsClientIDStore::UserDefaultsClientIDStore(const QString& fileName,
                                                     QSettings::Format format)
    : m_fileName(fileName)
    , m_format(format) {}

std::unique_ptr<QSettings> UserDefaultsClientIDStore::open() const {
    // The default constructor leaves the name empty, which selects the application's own settings;
    // m_format is then not used.
    if (m_fileName.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(m_fileName, m_format);
}

QString UserDefaultsClientIDStore::settingsKey(const QString& account) {
    QString key = QStringLiteral("oauthClientID:") + account;
    // "%" must be encoded first, or the "%" of the later replacements would be encoded again.
    // "a/b%" becomes "a%2Fb%25" after the prefix, and different accounts keep different keys.
    key.replace(u'%', QStringLiteral("%25"));
    key.replace(u'/', QStringLiteral("%2F"));
    key.replace(u'\\', QStringLiteral("%5C"));
    return key;
}

std::optional<QString> UserDefaultsClientIDStore::clientID(const QString& account) {
    const QVariant value = open()->value(settingsKey(account));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UserDefaultsClientIDStore::setClientID(const std::optional<QString>& clientID,
                                            const QString& account) {
    const auto settings = open();
    if (clientID)
        settings->setValue(settingsKey(account), *clientID);
    else
        settings->remove(settingsKey(account));
    // Writes the change out before the call returns.
    settings->sync();
}

} // namespace tw
