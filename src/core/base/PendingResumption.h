#pragma once

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <vector>

namespace tw {

// Suspended coroutines to resume on the next turn of the event loop, or as their owner ends
// if that comes first. A waiter is never left suspended because the loop stopped before
// its turn: its frame would then be neither resumed nor freed.
class PendingResumption final : public QObject {
public:
    // An owner already ending (`owner` reads null) resumes the waiters at once: no turn of
    // the loop is left to wait for.
    static void post(const QPointer<QObject>& owner, std::vector<std::coroutine_handle<>> waiters);

    ~PendingResumption() override;

private:
    PendingResumption(QObject* owner, std::vector<std::coroutine_handle<>> waiters);

    static void resume(const std::vector<std::coroutine_handle<>>& waiters);

    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace tw
