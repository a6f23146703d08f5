/*
 * Sends HTTP requests through QNetworkAccessManager as a coroutine and follows redirects by hand,
 * within one origin only. Each pass of the loop in send() issues one request, suspends on
 * QueuedReply and then sorts the outcome: a cancelled, oversized, timed-out or failed exchange
 * throws, while an HTTP answer of any status is returned unless it is a redirect to follow.
 * Cancellation reaches a running request through a handler that aborts the reply, so the order of
 * the checks after the wait decides which error the caller sees.
 */
#include "core/account/HTTPTransport.h"

#include "core/account/AccountValues.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <utility>

namespace tw {

namespace {

// Resumes the awaiting coroutine through the event loop once the reply has finished, so
// that abort() — which emits finished() at once — never resumes it re-entrantly. A reply
// destroyed first (its manager went away) resumes it at once, answering false: no turn of the
// event loop need follow, and without one the coroutine would stay suspended for good.
struct QueuedReply {
    QPointer<QNetworkReply> reply;

    // A reply already gone or finished emits no further finished(), so waiting for it would not
    // end.
    bool await_ready() const { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) const {
        // Shared by both connections. After a normal finish the reply is still destroyed later,
        // and without the flag that would resume the coroutine a second time.
        const auto resumed = std::make_shared<bool>(false);
        const auto resumeOnce = [waiter, resumed] {
            if (!std::exchange(*resumed, true))
                waiter.resume();
        };
        constexpr auto once = Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection);
        QObject::connect(reply, &QNetworkReply::finished, reply, resumeOnce, once);
        // A queued call to the reply dies with it. Only the manager destroys a reply that is
        // still awaited, so this runs inside the transport's destruction.
        QObject::connect(reply, &QObject::destroyed, QCoreApplication::instance(), resumeOnce,
                         Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    // Qt clears QPointers before it emits destroyed(), so a reply that died reads as null here.
    bool await_resume() const { return !reply.isNull(); }
};

// Owns a reply that its manager may have destroyed already.
class OwnedReply {
public:
    explicit OwnedReply(QNetworkReply* reply)
        : m_reply(reply) {}
    OwnedReply(const OwnedReply&) = delete;
    OwnedReply& operator=(const OwnedReply&) = delete;
    // Runs on each way out of a pass, thrown errors included. deleteLater() leaves the reply alive
    // until control is back in the event loop.
    ~OwnedReply() {
        if (m_reply)
            m_reply->deleteLater();
    }
    QNetworkReply* get() const { return m_reply; }

private:
    QPointer<QNetworkReply> m_reply;
};

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

// A missing port counts as the scheme's default, so https with and without ":443" match. A step
// from http to https is a different origin.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == u"https" ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Errors of the network layer itself, as opposed to those Qt derives from an HTTP status.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt numbers connection errors 1 to 99 and proxy errors 101 to 199. A 404 is reported as 203,
    // outside both, and so still reaches the caller as an answer.
    return (error >= QNetworkReply::ConnectionRefusedError &&
            error <= QNetworkReply::UnknownNetworkError) ||
           (error >= QNetworkReply::ProxyConnectionRefusedError &&
            error <= QNetworkReply::UnknownProxyError);
}

// Other 3xx statuses, such as 304, go to the caller as they are.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QString HTTPTransportError::noAnswerWithin(std::chrono::milliseconds timeout) {
    // 30000 ms reads "30 seconds", 1000 ms "1 second" and 1500 ms "1500 milliseconds".
    const bool wholeSeconds = timeout.count() % 1000 == 0;
    const qint64 amount = wholeSeconds ? timeout.count() / 1000 : timeout.count();
    const QString unit = wholeSeconds ? QStringLiteral("second") : QStringLiteral("millisecond");
    return QStringLiteral("no answer within %1 %2%3")
        .arg(amount)
        .arg(unit, amount == 1 ? QString() : QStringLiteral("s"));
}

// Header names ignore case, so setting "accept" replaces an existing "Accept" instead of sending
// both.
void HTTPRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    headers.removeIf(
        [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

// A missing header and one with an empty value both give an empty result.
QByteArray HTTPRequest::header(const QByteArray& name) const {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

void Cancellation::cancel() {
    if (m_cancelled)
        return;
    // Set before the handlers run, so that they see the cancelled state and a nested cancel()
    // returns at once. The handlers are moved out first because one of them may add or remove
    // handlers, which would disturb the loop.
    m_cancelled = true;
    auto handlers = std::move(m_handlers);
    m_handlers.clear();
    for (auto& [id, handler] : handlers)
        handler();
}

// A handler added after cancel() is stored but not run, so callers must test isCancelled() first,
// as send() does.
int Cancellation::onCancel(std::function<void()> handler) {
    const int id = m_nextId++;
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void Cancellation::removeHandler(int id) {
    m_handlers.erase(id);
}

URLSessionTransport::URLSessionTransport()
    : m_manager(std::make_unique<QNetworkAccessManager>()) {}

// The parameters are taken by value because the coroutine outlives the caller's arguments; the
// request is also rewritten on each redirect.
QCoro::Task<HTTPResponse> URLSessionTransport::send(HTTPRequest request,
                                                    std::shared_ptr<Cancellation> cancellation) {
    for (int redirects = 0;; ++redirects) {
        if (!request.url.isValid() || !isWebScheme(request.url))
            throw AccountError::invalidResponse();
        if (cancellation && cancellation->isCancelled())
            throw HTTPTransportError{HTTPTransportError::cancelledDescription};

        QNetworkRequest outgoing(request.url);
        // Qt must not follow redirects itself, or sameOrigin() below would have no say.
        outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::ManualRedirectPolicy);
        // Limits the time without any transferred bytes, not the whole exchange, and starts afresh
        // with each redirect.
        outgoing.setTransferTimeout(int(request.timeout.count()));
        for (const auto& [name, value] : request.headers)
            outgoing.setRawHeader(name, value);

        const OwnedReply owned(
            m_manager->sendCustomRequest(outgoing, request.method, request.body));
        QNetworkReply* const reply = owned.get();
        int handler = -1;
        if (cancellation) {
            QPointer<QNetworkReply> watched = reply;
            handler = cancellation->onCancel([watched] {
                if (watched)
                    watched->abort();
            });
        }
        // Lives in the coroutine and is captured by reference, so the connection must be cut
        // before this pass ends; the reply itself lives on until deleteLater() takes effect. A
        // body of exactly maximumBodySize bytes is accepted.
        bool oversized = false;
        const QMetaObject::Connection sizeWatch =
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                             [&oversized, watched = reply](qint64 received, qint64) {
                                 if (received > maximumBodySize && !oversized) {
                                     oversized = true;
                                     watched->abort();
                                 }
                             });
        // A named awaiter: GCC 12 destroys a temporary one twice, and with it its QPointer.
        QueuedReply awaiting{reply};
        const bool replyLives = co_await awaiting;
        // Done before any of the throws below, so no handler for this reply stays behind.
        if (cancellation)
            cancellation->removeHandler(handler);
        // The manager is being destroyed at this point, so nothing from here to the throw may
        // touch m_manager or the reply.
        if (!replyLives)
            throw HTTPTransportError{HTTPTransportError::cancelledDescription};
        QObject::disconnect(sizeWatch);
        // An abort for size or by the owner also reports OperationCanceledError, so both must be
        // ruled out before that error can be read as a time-out.
        if (oversized)
            throw AccountError::invalidResponse();
        if (cancellation && cancellation->isCancelled())
            throw HTTPTransportError{HTTPTransportError::cancelledDescription};

        // Neither we nor the owner aborted it: its time-out did.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw HTTPTransportError{HTTPTransportError::noAnswerWithin(request.timeout)};
        // Without a status no HTTP answer arrived, whatever the error code says.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportFailure(reply->error()) || !status.isValid())
            throw HTTPTransportError{reply->errorString()};

        HTTPResponse response{status.toInt(), reply->readAll()};
        const QByteArray location = reply->rawHeader("Location");
        if (!isRedirect(response.status) || location.isEmpty())
            co_return response;
        // Location may be relative: "/b" in the answer to a request for "/a" leads to "/b" on the
        // same host.
        const QUrl target = request.url.resolved(QUrl::fromEncoded(location));
        if (!target.isValid() || !isWebScheme(target))
            throw AccountError::invalidResponse();
        // The redirect answer itself is returned here, not an error; the caller sees its 3xx
        // status.
        if (!sameOrigin(request.url, target) || redirects >= maximumRedirects)
            co_return response;

        request.url = target;
        // 303 turns every method into GET, 301 and 302 only POST; 307 and 308 repeat the method
        // and body. With the body gone its Content-Type goes too, while the other headers are sent
        // again.
        if (response.status == 303 ||
            ((response.status == 301 || response.status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            request.headers.removeIf([](const auto& header) {
                return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
    }
}

} // namespace tw
