#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tw {

struct HTTPRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Idle time-out: the request fails when nothing arrives for this long.
    std::chrono::milliseconds timeout{20000};

    // Replaces every earlier header of that name (names compare without regard to case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

struct HTTPResponse {
    int status = 0;
    QByteArray body;
};

// A failure to load the URL (no connection, time-out, cancellation), described as the
// network layer words it.
struct HTTPTransportError {
    QString description;
    static inline const QString cancelledDescription = QStringLiteral("cancelled");
    // What the network layer calls a cancellation when the request's own time-out ended it.
    static QString noAnswerWithin(std::chrono::milliseconds timeout);
};

// Lets one owner stop the requests of an operation; the transport aborts what is in
// flight and fails with HTTPTransportError{cancelledDescription}.
class Cancellation {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    int onCancel(std::function<void()> handler);
    void removeHandler(int id);

private:
    bool m_cancelled = false;
    int m_nextId = 0;
    std::map<int, std::function<void()>> m_handlers;
};

class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    // Fails with HTTPTransportError, or with AccountError::invalidResponse when the answer
    // is not an HTTP response.
    virtual QCoro::Task<HTTPResponse> send(HTTPRequest request,
                                           std::shared_ptr<Cancellation> cancellation) = 0;
};

// The application's transport: one long-lived QNetworkAccessManager on the thread that
// creates it. Only http and https are spoken; a redirection is followed only within the
// same origin (so a bearer token never reaches another host), otherwise it is handed back
// as the answer.
class URLSessionTransport final : public HTTPTransport {
public:
    URLSessionTransport();
    QCoro::Task<HTTPResponse> send(HTTPRequest request,
                                   std::shared_ptr<Cancellation> cancellation) override;

    static constexpr int maximumRedirects = 10;
    // The relay's answers are a few kilobytes; a larger body is refused as unreadable
    // rather than held in memory.
    static constexpr qint64 maximumBodySize = 8 * 1024 * 1024;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace tw
