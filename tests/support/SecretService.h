#pragma once

#include "core/account/KeychainTokenStore.h"

#include <QDateTime>

namespace tw::test {

// Whether the Secret Service answers: a throw-away item can be stored and deleted.
inline bool secretServiceAvailable() {
    static const bool available = [] {
        KeychainTokenStore probe(QStringLiteral("com.fernhollow.tarnwick.test-probe"));
        try {
            probe.save(TokenSet{"a", "r", QDateTime::currentDateTimeUtc()}, "probe");
            probe.remove("probe");
            return true;
        } catch (const AccountError& error) {
            // A missing service fails every keyring test: the reason says which way it is missing.
            qWarning("the Secret Service could not be used: %s", qPrintable(error.message()));
            return false;
        }
    }();
    return available;
}

} // namespace tw::test
