#pragma once

#include "core/base/PendingResumption.h"

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tw {

// One outcome awaited by any number of coroutines. Unlike a QCoro::Task, whose result
// moves to its first awaiter, every waiter receives a copy. Waiters are resumed on the next
// turn of the event loop, or as the owner ends if that comes first; never from inside
// succeed() or fail() while the owner lives. The first outcome set stands.
template <typename T>
class SharedOutcome {
public:
    explicit SharedOutcome(QObject* owner)
        : m_owner(owner) {}

    bool isSettled() const { return m_value.has_value() || m_error != nullptr; }

    void succeed(T value) {
        if (isSettled())
            return;
        m_value = std::move(value);
        resumeWaiters();
    }

    void fail(std::exception_ptr error) {
        if (isSettled())
            return;
        m_error = error;
        resumeWaiters();
    }

    template <typename E>
    void fail(const E& error) {
        fail(std::make_exception_ptr(error));
    }

    // The outcome must outlive the wait: a waiter keeps its owner alive across it.
    auto wait() {
        struct Awaiter {
            SharedOutcome& outcome;
            bool await_ready() const noexcept { return outcome.isSettled(); }
            void await_suspend(std::coroutine_handle<> waiter) {
                outcome.m_waiters.push_back(waiter);
            }
            T await_resume() const {
                if (outcome.m_error)
                    std::rethrow_exception(outcome.m_error);
                return *outcome.m_value;
            }
        };
        return Awaiter{*this};
    }

private:
    void resumeWaiters() { PendingResumption::post(m_owner, std::exchange(m_waiters, {})); }

    QPointer<QObject> m_owner;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace tw
