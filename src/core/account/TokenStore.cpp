/*
 * Keeps token sets in a map, with one mutex held through each whole call so that threads can share
 * the store.
 */
#include "core/account/TokenStore.h"

#include <QMutexLocker>

namespace tw {

std::optional<TokenSet> InMemoryTokenStore::load(const QString& account) {
    const QMutexLocker locker(&m_lock);
    const auto found = m_items.constFind(account);
    if (found == m_items.constEnd())
        return std::nullopt;
    // The set is copied out before the lock is released, as a later save() or remove() may
    // invalidate the iterator.
    return *found;
}

void InMemoryTokenStore::save(const TokenSet& tokens, const QString& account) {
    const QMutexLocker locker(&m_lock);
    m_items.insert(account, tokens);
    ++m_saveCount;
}

void InMemoryTokenStore::remove(const QString& account) {
    const QMutexLocker locker(&m_lock);
    m_items.remove(account);
}

int InMemoryTokenStore::saveCount() const {
    const QMutexLocker locker(&m_lock);
    return m_saveCount;
}

} // namespace tw
