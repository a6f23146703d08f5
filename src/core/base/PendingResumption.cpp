#include "core/base/PendingResumption.h"

#include <utility>

namespace tw {

void PendingResumption::post(const QPointer<QObject>& owner,
                             std::vector<std::coroutine_handle<>> waiters) {
    if (waiters.empty())
        return;
    if (!owner) {
        resume(waiters);
        return;
    }
    auto* pending = new PendingResumption(owner, std::move(waiters));
    QMetaObject::invokeMethod(
        pending, [pending] { delete pending; }, Qt::QueuedConnection);
}

PendingResumption::PendingResumption(QObject* owner, std::vector<std::coroutine_handle<>> waiters)
    : QObject(owner)
    , m_waiters(std::move(waiters)) {}

PendingResumption::~PendingResumption() {
    // A waiter may end the owner; the owner must not then delete this object a second time.
    setParent(nullptr);
    resume(std::exchange(m_waiters, {}));
}

void PendingResumption::resume(const std::vector<std::coroutine_handle<>>& waiters) {
    for (const std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

} // namespace tw
