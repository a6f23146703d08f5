#pragma once

#include "core/account/AccountValues.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <optional>

namespace tw {

// Keeps one token set per account key (the normalized relay base). Callable from any
// thread; failures are AccountError::keyringLocked or AccountError::keyringUnavailable.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    // A store whose calls may wait (on a keyring daemon, an unlock prompt) is called only off
    // the main thread; one that answers at once is called in place.
    virtual bool mayWait() const { return true; }
    virtual std::optional<TokenSet> load(const QString& account) = 0;
    // Replaces any earlier set.
    virtual void save(const TokenSet& tokens, const QString& account) = 0;
    // An absent set counts as removed.
    virtual void remove(const QString& account) = 0;
};

// For running without an account: nothing outlives the process.
class InMemoryTokenStore final : public TokenStore {
public:
    bool mayWait() const override { return false; }
    std::optional<TokenSet> load(const QString& account) override;
    void save(const TokenSet& tokens, const QString& account) override;
    void remove(const QString& account) override;

    // Every save counts, not the number of sets held.
    int saveCount() const;

private:
    mutable QMutex m_lock;
    QMap<QString, TokenSet> m_items;
    int m_saveCount = 0;
};

} // namespace tw
