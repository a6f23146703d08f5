#pragma once

// The browser's part of signing in: the link the relay sends back to the application once the
// user has signed in at the page the application opened.

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace tw::test {

inline QString callbackFor(const QUrl& authorizeURL) {
    const QString state = QUrlQuery(authorizeURL).queryItemValue(QStringLiteral("state"));
    return QStringLiteral("tarnwick://oauth/callback?code=code-1&state=") + state;
}

} // namespace tw::test
