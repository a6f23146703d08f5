#pragma once

// Waiting on a model, counting its changes and watching its derived values, for the tests over
// a real AppModel.

#include "model/AppModel.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>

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

// The model's derived values, each with the signal that announces its changes.
struct DerivedValue {
    // What the views would show of it, as text: one entry for a single value, one per server
    // for a value of each server.
    using Shown = QMap<QString, QString>;
    QString name;
    void (AppModel::*signal)();
    std::function<Shown(const AppModel&)> shown;
};

inline QList<DerivedValue> derivedValues() {
    using Shown = DerivedValue::Shown;
    const auto one = [](const QString& text) { return Shown{{QString(), text}}; };
    const auto runStates = [](const AppModel& model) {
        QStringList names = model.draft().servers.keys();
        if (model.saved())
            names += model.saved()->servers.keys();
        Shown states;
        for (const QString& name : std::as_const(names)) {
            const ServerRunState state = model.runState(name);
            states.insert(name, QStringLiteral("%1/%2/%3")
                                    .arg(int(state.kind))
                                    .arg(state.tools)
                                    .arg(state.message));
        }
        return states;
    };
    return {
        {QStringLiteral("connectionState"), &AppModel::connectionStateChanged,
         [one](const AppModel& model) {
             return one(QString::number(int(model.connectionState())));
         }},
        {QStringLiteral("daemonSummary"), &AppModel::daemonSummaryChanged,
         [one](const AppModel& model) { return one(model.daemonSummary()); }},
        {QStringLiteral("isDirty"), &AppModel::dirtyChanged,
         [one](const AppModel& model) { return one(QString::number(model.isDirty())); }},
        {QStringLiteral("canChangeBackend"), &AppModel::canChangeBackendChanged,
         [one](const AppModel& model) { return one(QString::number(model.canChangeBackend())); }},
        {QStringLiteral("runStates"), &AppModel::runStatesChanged, runStates},
    };
}

// Watches a model for a derived value that changes without its signal: after each changed(),
// every derived value that now reads differently must announce itself before the next one. A
// server that comes or goes is not a change of its state (the field that brings it is).
class DerivedValueWatch : public QObject {
public:
    explicit DerivedValueWatch(const AppModel& model)
        : m_model(model)
        , m_values(derivedValues()) {
        for (const DerivedValue& value : std::as_const(m_values)) {
            m_last[value.name] = value.shown(model);
            connect(&model, value.signal, this,
                    [this, name = value.name] { m_due.removeAll(name); });
        }
        connect(&model, &AppModel::changed, this, &DerivedValueWatch::look);
    }

    // Each silent change as "value after field", oldest first.
    QStringList unannounced() {
        settle();
        return m_unannounced;
    }

private:
    void look(AppModel::Field field) {
        settle();
        m_field = field;
        for (const DerivedValue& value : std::as_const(m_values)) {
            const DerivedValue::Shown now = value.shown(m_model);
            DerivedValue::Shown& last = m_last[value.name];
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                if (last.contains(it.key()) && last.value(it.key()) != it.value()) {
                    m_due.append(value.name);
                    break;
                }
            }
            last = now;
        }
    }

    void settle() {
        const QString field =
            QString::fromLatin1(QMetaEnum::fromType<AppModel::Field>().valueToKey(int(m_field)));
        for (const QString& name : std::as_const(m_due))
            m_unannounced.append(name + QStringLiteral(" after ") + field);
        m_due.clear();
    }

    const AppModel& m_model;
    QList<DerivedValue> m_values;
    std::map<QString, DerivedValue::Shown> m_last;
    AppModel::Field m_field{};
    QStringList m_due;
    QStringList m_unannounced;
};

} // namespace tw::test
