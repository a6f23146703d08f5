#pragma once

// Waiting on a model and counting its changes, for the tests over a real AppModel.

#include "model/AppModel.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <algorithm>
#include <functional>

namespace tw::test {

// Waits, with a deadline, until the condition holds; checks it again on each model change.
inline bool waitUntil(const AppModel& model, const std::function<bool()>& condition,
                      int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    QSignalSpy changes(&model, &AppModel::changed);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        changes.wait(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
    }
    return true;
}

// How many of the spied changes were of that field.
inline int countOf(const QSignalSpy& changes, AppModel::Field field) {
    return int(
        std::count_if(changes.cbegin(), changes.cend(), [field](const QList<QVariant>& change) {
            return change.first().value<AppModel::Field>() == field;
        }));
}

} // namespace tw::test
