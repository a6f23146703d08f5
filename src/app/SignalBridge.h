#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

namespace tw {

// Turns SIGTERM and SIGINT into a queued Qt signal on the thread that created the bridge.
//
// The handler only writes the signal's number into a self-pipe; the event loop reads it and
// emits `received`. The signals are caught, never ignored: an ignored disposition would be
// inherited across exec, so a browser or agent started later would be deaf to them. Create it
// once the application object exists; one bridge at a time per process; destroying it
// restores the earlier dispositions.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

    // False when the pipe or the handlers could not be set up; nothing was changed then.
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    int m_readFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
};

} // namespace tw
