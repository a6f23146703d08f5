#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace tw {

// A process environment as name → value; an empty map is an empty environment.
using Environment = QMap<QString, QString>;

inline Environment currentEnvironment() {
    Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

} // namespace tw
