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

    QCoro::Task<HTTPResponse> send(HTTPRequest request,
                                   std::shared_ptr<Cancellation> cancellation) override {
        const QString origin = request.url.scheme() + QStringLiteral("://") + request.url.host();
        const auto target = m_routes.constFind(origin);
        if (target != m_routes.cend()) {
            const QUrl replacement(*target);
            request.url.setScheme(replacement.scheme());
            request.url.setHost(replacement.host());
            request.url.setPort(replacement.port());
        }
        co_return co_await m_inner.send(std::move(request), std::move(cancellation));
    }

private:
    URLSessionTransport m_inner;
    QMap<QString, QString> m_routes;
};

} // namespace tw::test
