#pragma once

// Sends each request for a routed origin to a loopback server instead, so that a model can
// work with https relay bases while the answers come from a stand-in (header-only).

#include "core/account/HTTPTransport.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <memory>
#include <utility>

namespace tw::test {

class RedirectingTransport final : public HTTPTransport {
public:
    void route(const QString& origin, const QString& target) { m_routes.insert(origin, target); }
    // Where every origin without a route of its own goes; without it, such a request goes out.
    void routeTheRest(const QString& target) { m_rest = target; }

    // How many requests of that method and path the client has handed over so far. A request
    // counts here as it is sent, before the server has read it: a check that nothing was asked
    // for needs no wait for the network.
    qsizetype sent(const QByteArray& method, const QString& path) const {
        return m_sent.count({method, path});
    }
    qsizetype sentInAll() const { return m_sent.size(); }
    // True while no request handed over waits for its answer or its failure: everything asked
    // for by now has reached the server and its answer has reached the client.
    bool isIdle() const { return *m_inFlight == 0; }

    QCoro::Task<HTTPResponse> send(HTTPRequest request,
                                   std::shared_ptr<Cancellation> cancellation) override {
        m_sent.append({request.method, request.url.path()});
        const QString origin = request.url.scheme() + QStringLiteral("://") + request.url.host();
        const QString target = m_routes.value(origin, m_rest);
        if (!target.isEmpty()) {
            const QUrl replacement(target);
            request.url.setScheme(replacement.scheme());
            request.url.setHost(replacement.host());
            request.url.setPort(replacement.port());
        }
        const InFlight inFlight(m_inFlight);
        co_return co_await m_inner.send(std::move(request), std::move(cancellation));
    }

private:
    // Counts a request from its sending to its answer, a failure included; shared, as a send
    // may end after the transport has gone.
    class InFlight {
    public:
        explicit InFlight(std::shared_ptr<int> count)
            : m_count(std::move(count)) {
            ++*m_count;
        }
        ~InFlight() { --*m_count; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        std::shared_ptr<int> m_count;
    };

    URLSessionTransport m_inner;
    QMap<QString, QString> m_routes;
    QString m_rest;
    QList<std::pair<QByteArray, QString>> m_sent;
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};

} // namespace tw::test
