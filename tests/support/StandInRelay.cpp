/*
 * Plays a scripted HTTP server over loopback sockets, driven by the Qt event loop. Bytes gather
 * per socket until a request is whole; it is then recorded, matched to a reply and answered now,
 * later, on release or not at all. A scripted reply goes before the fallback, and a 404 stands
 * behind both. The port chosen at construction is kept, so the base address stays the same through
 * an outage.
 */
#include "StandInRelay.h"

#include <QTest>
#include <QTimer>

namespace tw::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

} // namespace

StandInRelay::StandInRelay(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // gives null.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
    m_port = m_server.serverPort();
}

StandInRelay::~StandInRelay() {
    // Clients still waiting for a held answer see their connection break. The pointer is null
    // where the socket has already been deleted.
    for (auto& [socket, reply] : m_held)
        if (socket)
            socket->abort();
}

QString StandInRelay::base() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

void StandInRelay::goDown() {
    // Closing stops the listening only; sockets already accepted stay open, so held and delayed
    // replies can still be sent.
    m_server.close();
}

void StandInRelay::comeBack() {
    if (!m_server.isListening())
        m_server.listen(QHostAddress::LocalHost, m_port);
}

void StandInRelay::on(const QByteArray& method, const QString& path, QList<Reply> replies) {
    m_script.insert({method, path}, std::move(replies));
}

QList<StandInRelay::Request> StandInRelay::requests(const QByteArray& method,
                                                    const QString& path) const {
    QList<Request> matching;
    for (const Request& request : m_requests)
        if (request.method == method && request.path() == path)
            matching.append(request);
    return matching;
}

void StandInRelay::keepAccount() {
    // The handler reads and changes the relay's own machine list and counts, so state carries over
    // from one request to the next. It takes the place of any earlier fallback.
    setFallback([this](const Request& request) {
        const QString path = request.path();
        const QString prefix = QStringLiteral("/api/machines/");
        if (request.method == "POST" && path == u"/oauth/register")
            return Reply::json(201, R"({"client_id":"client-1"})");
        if (request.method == "POST" && path == u"/oauth/token")
            return Reply::json(200, R"({"access_token":"access-1","refresh_token":"refresh-1",)"
                                    R"("expires_in":3600})");
        if (request.method == "GET" && path == u"/api/me")
            return Reply::json(200, R"({"email":"ada@example.com","uid":"u-1"})");
        if (request.method == "GET" && path == u"/api/machines") {
            QStringList listed;
            for (const QString& machine : std::as_const(m_machines))
                listed.append(QStringLiteral(R"({"machine":"%1","connected":false})").arg(machine));
            return Reply::json(200, "{\"machines\":[" + listed.join(u',').toUtf8() + "]}");
        }
        if (path.startsWith(prefix)) {
            // The path is kept as it was sent, so the name is decoded here: "my%20box" is
            // registered as "my box".
            const QString machine = QUrl::fromPercentEncoding(path.mid(prefix.size()).toUtf8());
            if (request.method == "PUT") {
                if (!m_machines.contains(machine))
                    m_machines.append(machine);
                // A repeated PUT leaves one entry in the list but raises the count, which also
                // numbers the key: first "k-1", then "k-2".
                ++m_registrations[machine];
                return Reply::json(200,
                                   QStringLiteral(R"({"uid":"u-1","machine":"%1","kid":"k-%2"})")
                                       .arg(machine)
                                       .arg(m_registrations.value(machine))
                                       .toUtf8());
            }
            // Deleting a name that is not registered falls through to the 404 below.
            if (request.method == "DELETE" && m_machines.removeOne(machine))
                return Reply{204, {}, {}};
        }
        return Reply::json(404, R"({"error":"not_found"})");
    });
}

void StandInRelay::releaseHeld() {
    // The list is emptied before anything is answered, so the held count is already zero by then.
    // A held reply that also has drop or cut set still behaves that way on release; its delay is
    // not applied.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& [socket, reply] : held) {
        if (!socket)
            continue;
        Reply now = reply;
        now.hold = false;
        answer(socket, now);
    }
}

bool StandInRelay::waitForRequests(int count) {
    // The count covers requests since the relay was made, not since this call. False after 60
    // seconds without enough of them.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, 60000);
}

void StandInRelay::readFrom(QTcpSocket* socket) {
    const QByteArray key = QByteArray::number(quintptr(socket));
    QByteArray& buffer = m_buffers[key];
    buffer += socket->readAll();
    // A request may arrive in pieces; until the blank line is there, the bytes stay in the buffer
    // for the next readyRead.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // Without the header the length is 0 and the request ends at the blank line. With headers
    // ending at byte 100 and a length of 20, 124 bytes are needed, 4 of them the separator.
    const qsizetype length = request.header("content-length").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // `buffer` refers into this map, so it must not be used after this; the body was copied out
    // just before.
    m_buffers.remove(key);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    m_requests.append(request);
    const Reply reply = replyFor(request);
    // Going down wins over holding, and holding over a delay, when a reply sets more than one.
    if (reply.goesDown) {
        socket->abort();
        goDown();
        if (reply.downFor.count() > 0)
            QTimer::singleShot(reply.downFor, this, &StandInRelay::comeBack);
    } else if (reply.hold) {
        m_held.append({QPointer<QTcpSocket>(socket), reply});
    } else if (reply.delay.count() > 0) {
        QTimer::singleShot(reply.delay, this, [this, socket = QPointer<QTcpSocket>(socket), reply] {
            if (socket)
                answer(socket, reply);
        });
    } else {
        answer(socket, reply);
    }
    Q_EMIT requestReceived();
}

StandInRelay::Reply StandInRelay::replyFor(const Request& request) {
    const auto scripted = m_script.find({request.method, request.path()});
    // Replies 500 and 200 give 500 once, then 200 from there on. An empty list counts as no
    // script.
    if (scripted != m_script.end() && !scripted->isEmpty())
        return scripted->size() > 1 ? scripted->takeFirst() : scripted->first();
    if (m_fallback)
        return m_fallback(request);
    return Reply::json(404, R"({"error":"not_found"})");
}

void StandInRelay::answer(QTcpSocket* socket, const Reply& reply) {
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // A 204 answer has no body and says nothing of its length.
    if (reply.status != 204)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.cut) {
        // The length header still names the full size: of a 10-byte body 5 bytes go out. The flush
        // comes first because abort discards unsent data.
        socket->write(out + reply.body.left(reply.body.size() / 2));
        socket->flush();
        socket->abort();
        return;
    }
    if (reply.status != 204)
        out += reply.body;
    socket->write(out);
    // Unlike abort, this lets the pending bytes go out before closing.
    socket->disconnectFromHost();
}

} // namespace tw::test
