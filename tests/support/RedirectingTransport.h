#pragma once

// Sends each request for a routed origin to a loopback server instead, so that a model can
// work with https relay bases while the answers come from a stand-in (header-only).

#include "core/account/HTTPTransport.h"

#include <QMap>
#include <QString>
#include <QUrl>

namespace tw::test {

class RedirectingTransport final : public HTTPTransport {
public:
    void route(const QString& origin, const QString& target) { m_routes.insert(origin, target); }
    // Where every origin without a route of its own goes; without it, such a request goes out.
    void routeTheRest(const QString& target) { m_rest = target; }

    QCoro::Task<HTTPResponse> send(HTTPRequest request,
                                   std::shared_ptr<Cancellation> cancellation) override {
        const QString origin = request.url.scheme() + QStringLiteral("://") + request.url.host();
        const QString target = m_routes.value(origin, m_rest);
        if (!target.isEmpty()) {
            const QUrl replacement(target);
            request.url.setScheme(replacement.scheme());
            request.url.setHost(replacement.host());
            request.url.setPort(replacement.port());
        }
        co_return co_await m_inner.send(std::move(request), std::move(cancellation));
    }

private:
    URLSessionTransport m_inner;
    QMap<QString, QString> m_routes;
    QString m_rest;
};

} // namespace tw::test
