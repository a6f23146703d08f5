// Stop latency of a cooperative agent (SIGTERM sent until its exit is handled) and the time
// an unexpected exit takes to become the next launch beyond the scheduled delay.
// Goals: stop < 200 ms, restart overhead < 20 ms.

#include "TestPaths.h"
#include "core/agent/DaemonSupervisor.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <vector>

using namespace std::chrono_literals;
using tw::DaemonSupervisor;
using Steady = std::chrono::steady_clock;

namespace {

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<DaemonSupervisor::State, Steady::time_point>> states;
    bool ready = false;

    // The returned closure keeps a pointer to this recorder, so the recorder has to outlive the
    // supervisor that calls it. Both callers declare the recorder first, which makes it the last
    // to be destroyed.
    DaemonSupervisor::EventHandler handler() {
        return [this](const DaemonSupervisor::Event& event) {
            // Taken before the lock, so that waiting for the mutex does not add to the recorded
            // time.
            const auto now = Steady::now();
            std::lock_guard lock(mutex);
            if (event.kind == DaemonSupervisor::Event::Kind::state)
                states.emplace_back(event.state, now);
            else if (event.line == u"ready")
                ready = true;
            changed.notify_all();
        };
    }
    template <typename Done>
    bool waitFor(Done done) {
        // Blocks without running an event loop, so the awaited events must come from another
        // thread. The predicate runs with the mutex held and must not lock it again; after 30 s
        // without success the result is false.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return done(*this); });
    }
};

DaemonSupervisor::Configuration agent(QStringList behaviour) {
    DaemonSupervisor::Configuration configuration;
    configuration.nodePath = tw::test::fixture("proc-agent.sh");
    configuration.scriptPath = configuration.nodePath;
    configuration.arguments = std::move(behaviour);
    configuration.environment = {{"PATH", "/usr/bin:/bin"}};
    configuration.stableAfter = 1h;
    configuration.killGrace = 5s;
    return configuration;
}

void report(const char* what, std::vector<double> samples, double goal) {
    std::sort(samples.begin(), samples.end());
    // Needs at least one sample. With 30 sorted samples the median is index 15, the upper of the
    // two middle ones, and p95 is index 28, the second largest.
    const double median = samples[samples.size() / 2];
    const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%-40s n=%zu  median %.2f ms  p95 %.2f ms  max %.2f ms  (goal < %.0f ms: %s)\n",
                what, samples.size(), median, p95, samples.back(), goal,
                p95 < goal ? "met" : "MISSED");
}

double ms(Steady::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::vector<double> stopLatency(int rounds) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        // A new recorder each round starts with ready false, so an earlier agent's line cannot end
        // the wait.
        Recorder recorder;
        DaemonSupervisor supervisor(
            agent({"serve"}), [] { return false; }, recorder.handler());
        supervisor.start();
        // Waiting for the agent's own line keeps its start-up out of the measured stop.
        if (!recorder.waitFor([](Recorder& r) { return r.ready; }))
            qFatal("the agent did not start");
        const auto begin = Steady::now();
        QCoro::waitFor(supervisor.stop());
        samples.push_back(ms(Steady::now() - begin));
    }
    return samples;
}

std::vector<double> restartOverhead(int launches) {
    constexpr auto delay = 50ms;
    auto configuration = agent({"exit", "1"});
    // Equal first and maximum backoff hold the delay at 50 ms, the constant subtracted from each
    // sample below.
    configuration.initialBackoff = delay;
    configuration.maximumBackoff = delay;
    Recorder recorder;
    DaemonSupervisor supervisor(
        configuration, [] { return false; }, recorder.handler());
    supervisor.start();
    // For 50 launches this waits for 101 states: room for a running and a backingOff state per
    // launch, and one more.
    recorder.waitFor([launches](Recorder& r) { return int(r.states.size()) >= 2 * launches + 1; });
    QCoro::waitFor(supervisor.stop());
    std::vector<double> samples;
    std::lock_guard lock(recorder.mutex);
    // Only a backingOff state directly followed by running gives a sample, so a backoff that the
    // stop cuts short is left out. A gap of 53 ms between the two counts as 3 ms.
    for (size_t i = 1; i + 1 < recorder.states.size(); ++i) {
        const auto& [state, at] = recorder.states[i];
        const auto& [next, nextAt] = recorder.states[i + 1];
        if (state.kind == DaemonSupervisor::State::Kind::backingOff &&
            next.kind == DaemonSupervisor::State::Kind::running)
            samples.push_back(ms(nextAt - at - delay));
    }
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    report("stop, cooperative child", stopLatency(30), 200);
    report("restart beyond the scheduled delay", restartOverhead(50), 20);
    return 0;
}
