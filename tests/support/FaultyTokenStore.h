#pragma once

// A token store that misbehaves as a desktop keyring does: locked, with its unlock prompt
// dismissed, gone, or refusing to write; and one whose calls wait until released, as they do
// while an unlock prompt is up. The sets it keeps are in memory.

#include "core/account/TokenStore.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <chrono>

namespace tw::test {

class FaultyTokenStore final : public TokenStore {
public:
    enum class Fault {
        none,
        locked,       // every call: the keyring is locked
        absent,       // every call: no Secret Service on the bus
        writeRefused, // reads work, writes are refused
    };

    static inline const QString absentText =
        QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files");
    static inline const QString refusedText = QStringLiteral("Permission denied");

    void setFault(Fault fault) {
        const QMutexLocker locker(&m_lock);
        m_fault = fault;
    }

    // From now on every call waits until release(), as behind an unlock prompt; a call still
    // waiting after `bound` goes on by itself and says so in timedOut().
    void hold(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const QMutexLocker locker(&m_lock);
        m_held = true;
        m_bound = bound;
    }
    // The prompt is answered: the waiting calls go on, then with `fault`.
    void release(Fault fault) {
        const QMutexLocker locker(&m_lock);
        m_fault = fault;
        m_held = false;
        m_released.wakeAll();
    }
    int waitingCalls() const {
        const QMutexLocker locker(&m_lock);
        return m_waiting;
    }
    bool timedOut() const {
        const QMutexLocker locker(&m_lock);
        return m_timedOut;
    }

    // What it holds, without any fault.
    std::optional<TokenSet> peek(const QString& account) const {
        const QMutexLocker locker(&m_lock);
        const auto found = m_items.constFind(account);
        return found == m_items.constEnd() ? std::nullopt : std::optional(*found);
    }
    void put(const TokenSet& tokens, const QString& account) {
        const QMutexLocker locker(&m_lock);
        m_items.insert(account, tokens);
    }

    std::optional<TokenSet> load(const QString& account) override {
        QMutexLocker locker(&m_lock);
        waitWhileHeld(locker);
        fail(false);
        const auto found = m_items.constFind(account);
        return found == m_items.constEnd() ? std::nullopt : std::optional(*found);
    }
    void save(const TokenSet& tokens, const QString& account) override {
        QMutexLocker locker(&m_lock);
        waitWhileHeld(locker);
        fail(true);
        m_items.insert(account, tokens);
    }
    void remove(const QString& account) override {
        QMutexLocker locker(&m_lock);
        waitWhileHeld(locker);
        fail(true);
        m_items.remove(account);
    }

private:
    void waitWhileHeld(QMutexLocker<QMutex>& locker) {
        ++m_waiting;
        const QDeadlineTimer deadline(m_bound);
        while (m_held && !m_released.wait(locker.mutex(), deadline)) {
            if (deadline.hasExpired()) {
                m_timedOut = true;
                break;
            }
        }
        --m_waiting;
    }

    void fail(bool writing) const {
        switch (m_fault) {
        case Fault::none:
            return;
        case Fault::locked:
            throw AccountError::keyringLocked();
        case Fault::absent:
            throw AccountError::keyringUnavailable(absentText);
        case Fault::writeRefused:
            if (writing)
                throw AccountError::keyringUnavailable(refusedText);
            return;
        }
    }

    mutable QMutex m_lock;
    QWaitCondition m_released;
    QMap<QString, TokenSet> m_items;
    Fault m_fault = Fault::none;
    bool m_held = false;
    std::chrono::milliseconds m_bound{10000};
    int m_waiting = 0;
    bool m_timedOut = false;
};

} // namespace tw::test
