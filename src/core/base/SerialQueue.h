#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tw {

// One background thread that runs tasks one at a time, in the order they were enqueued,
// plus timers that run on the same thread. Thread-safe.
//
// Destroying the queue runs the tasks already enqueued, drops pending timers and joins the
// thread. When the last owner lets go from inside one of the queue's own tasks, the thread
// finishes that task and the remaining ones on its own.
class SerialQueue {
public:
    // A pending timer. cancel() called on the queue's thread guarantees the timer's work does
    // not run; called from another thread it may race with a timer that is already firing.
    class Timer {
    public:
        Timer() = default;
        void cancel();
        bool isCancelled() const;

    private:
        friend class SerialQueue;
        explicit Timer(std::shared_ptr<std::atomic<bool>> cancelled)
            : m_cancelled(std::move(cancelled)) {}
        std::shared_ptr<std::atomic<bool>> m_cancelled;
    };

    explicit SerialQueue(QString label = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const { return m_label; }

    // True when called from a task or timer of this queue.
    bool isCurrent() const;

    // Enqueues the task and returns at once. An exception escaping the task is swallowed.
    void async(std::function<void()> task);

    // Runs `delay` from now on the queue unless cancelled first.
    Timer asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);

    // Runs the function on the queue, blocks until it has run and returns its result (or
    // rethrows its exception). Called from the queue itself, it runs the function inline.
    template <typename F>
    auto sync(F&& function) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isCurrent())
            return function();
        std::packaged_task<R()> task(std::forward<F>(function));
        std::future<R> result = task.get_future();
        enqueueBlocking([&task] { task(); });
        return result.get();
    }

private:
    struct State;
    void enqueueBlocking(std::function<void()> task);

    QString m_label;
    std::shared_ptr<State> m_state;
};

} // namespace tw
