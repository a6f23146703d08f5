#pragma once

// Waits that prove the event loop has moved on, for the checks that something does not happen:
// they wait for the work in question to have had its turn, never for a stretch of wall time, so
// a loaded machine neither fails them nor lets a fault through by luck.

#include <QObject>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>

namespace tw::test {

// True once the events posted before the call have been handled and the timers due by then
// have fired: a call queued for a later turn (a zero timer, a queued slot, an event another
// thread posted meanwhile) has done what it does.
inline bool turnPassed(int milliseconds = 30000) {
    bool reached = false;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&marker, &QTimer::timeout, [&reached] { reached = true; });
    // Posted, so that it comes behind the events already waiting; the zero timer it starts then
    // comes behind the timers already due.
    QMetaObject::invokeMethod(
        &marker, [&marker] { marker.start(0); }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, milliseconds);
}

// True once `count` periods of `interval` have passed one after the other on the event loop's
// timers: a timer of that interval started before the call has fired by then, and so has each
// one started by that firing, `count` deep. A poll that should have stopped would have run
// `count` times.
inline bool intervalsPassed(std::chrono::milliseconds interval, int count,
                            int milliseconds = 30000) {
    int fired = 0;
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    // A coarse timer may fire up to 5 % late: the margin keeps each marker behind it.
    const std::chrono::milliseconds period =
        interval + interval / 10 + std::chrono::milliseconds(1);
    QObject::connect(&marker, &QTimer::timeout, [&] {
        if (++fired < count)
            marker.start(period);
    });
    marker.start(period);
    return QTest::qWaitFor([&fired, count] { return fired >= count; }, milliseconds);
}

} // namespace tw::test
