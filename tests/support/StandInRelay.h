#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <functional>
#include <utility>

namespace tw::test {

// A small HTTP/1.1 server on 127.0.0.1 (a free port) that stands in for the relay
// service: it records every request and answers from a script. One request per connection;
// every answer closes it.
class StandInRelay : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query exactly as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        QString path() const {
            const qsizetype query = target.indexOf('?');
            return QString::fromLatin1(query < 0 ? target : target.left(query));
        }
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Close the connection without answering.
        bool drop = false;
        // Keep the answer until releaseHeld(): slower than any deadline.
        bool hold = false;
        // The relay goes away as this request arrives: the request's connection is closed
        // without an answer and new connections are refused until it comes back, by itself
        // after `downFor` when that is not zero, otherwise with comeBack().
        bool goesDown = false;
        std::chrono::milliseconds downFor{0};
        // Answer only after this long: later than a client's deadline, but answered.
        std::chrono::milliseconds delay{0};
        // Send the status, the headers and half the body, then close the connection.
        bool cut = false;

        static Reply json(int status, const QByteArray& body) {
            return Reply{status, body, {{"Content-Type", "application/json"}}};
        }
        static Reply redirect(int status, const QByteArray& location) {
            return Reply{status, {}, {{"Location", location}}};
        }
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit StandInRelay(QObject* parent = nullptr);
    ~StandInRelay() override;

    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>"
    QString base() const;

    // Answers for one method and path (without the query), used in order; the last one
    // keeps answering once the others are used up.
    void on(const QByteArray& method, const QString& path, QList<Reply> replies);
    // Asked when no scripted answer matches; without one the answer is 404.
    void setFallback(Handler handler) { m_fallback = std::move(handler); }
    // Answers, where nothing is scripted, as the relay of one account that every sign-in
    // reaches: its grants and identity, and the computers on it, one per name. A PUT registers
    // a name, taking it from the computer that had it; a DELETE removes it.
    void keepAccount();
    // How often each name was registered on that account (more than once: taken over).
    const QMap<QString, int>& registrations() const { return m_registrations; }

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(const QByteArray& method, const QString& path) const;
    int heldCount() const { return int(m_held.size()); }
    void releaseHeld();

    // An outage: new connections are refused (the port is closed) until comeBack(), which
    // listens on the same port again. Answers already held stay held.
    void goDown();
    void comeBack();
    bool isDown() const { return !m_server.isListening(); }

    // Runs the event loop until `count` requests have arrived (generous time-out).
    bool waitForRequests(int count);

Q_SIGNALS:
    void requestReceived();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Reply& reply);
    Reply replyFor(const Request& request);

    QTcpServer m_server;
    quint16 m_port = 0;
    QMap<QByteArray, QByteArray> m_buffers;
    QMap<std::pair<QByteArray, QString>, QList<Reply>> m_script;
    Handler m_fallback;
    QList<Request> m_requests;
    QList<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
    QMap<QString, int> m_registrations;
    QStringList m_machines; // in the order registered
};

} // namespace tw::test
