#include "core/base/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tw {

using SteadyClock = std::chrono::steady_clock;

struct SerialQueue::State {
    struct PendingTimer {
        std::function<void()> task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Keyed by deadline, then by creation order so equal deadlines fire in order.
    std::map<std::pair<SteadyClock::time_point, quint64>, PendingTimer> timers;
    quint64 nextTimerId = 0;
    bool closing = false;
    std::thread::id threadId;

    // The thread holds its own reference, so a queue released from one of its own tasks
    // stays valid until the loop has ended.
    static void run(std::shared_ptr<State> self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            if (!self->tasks.empty()) {
                std::function<void()> task = std::move(self->tasks.front());
                self->tasks.pop_front();
                lock.unlock();
                invoke(task);
                task = nullptr;
                lock.lock();
                continue;
            }
            if (self->closing)
                return;
            if (self->timers.empty()) {
                self->wake.wait(lock);
                continue;
            }
            auto first = self->timers.begin();
            // A copy: the timer may be gone while the lock is released during the wait.
            const SteadyClock::time_point deadline = first->first.first;
            if (deadline > SteadyClock::now()) {
                self->wake.wait_until(lock, deadline);
                continue;
            }
            PendingTimer timer = std::move(first->second);
            self->timers.erase(first);
            lock.unlock();
            if (!timer.cancelled->load())
                invoke(timer.task);
            timer = {};
            lock.lock();
        }
    }

    static void invoke(const std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            // A task has no caller to report to.
        }
    }
};

void SerialQueue::Timer::cancel() {
    if (m_cancelled)
        m_cancelled->store(true);
}

bool SerialQueue::Timer::isCancelled() const {
    return !m_cancelled || m_cancelled->load();
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_state(std::make_shared<State>()) {
    std::unique_lock lock(m_state->mutex);
    std::thread thread(&State::run, m_state);
    m_state->threadId = thread.get_id();
    thread.detach();
    // Detached: the destructor waits for a last task instead of joining, which also works
    // when the queue is destroyed on its own thread.
}

SerialQueue::~SerialQueue() {
    std::shared_ptr<State> state = m_state;
    const bool onOwnThread = isCurrent();
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        std::lock_guard lock(state->mutex);
        state->closing = true;
        state->timers.clear();
        // Queued under the same lock as `closing`, so the loop cannot end before reaching it.
        if (!onOwnThread)
            state->tasks.push_back([&done] { done.set_value(); });
    }
    state->wake.notify_all();
    if (!onOwnThread)
        finished.wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == m_state->threadId;
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->tasks.push_back(std::move(task));
    }
    m_state->wake.notify_all();
}

void SerialQueue::enqueueBlocking(std::function<void()> task) {
    async(std::move(task));
}

SerialQueue::Timer SerialQueue::asyncAfter(std::chrono::milliseconds delay,
                                           std::function<void()> task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(m_state->mutex);
        const auto deadline = SteadyClock::now() + std::max(delay, std::chrono::milliseconds(0));
        m_state->timers.emplace(std::make_pair(deadline, m_state->nextTimerId++),
                                State::PendingTimer{std::move(task), cancelled});
    }
    m_state->wake.notify_all();
    return Timer(std::move(cancelled));
}

} // namespace tw
