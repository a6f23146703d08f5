#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The header names the message's form: 1 held URLs only; 2 added the activation token's
// lines. A form sent is the newest, and the older one when the running instance refuses it.
const QByteArray headerStart = QByteArrayLiteral("tarn-wick hand-over ");
constexpr int urlsOnlyForm = 1;
constexpr int currentForm = 2;
// Lines for the activation token's parts; a URL never holds a blank, so a line with one is a
// keyed line. Keys a later form adds are passed over.
const QByteArray xdgActivationKey = QByteArrayLiteral("xdg-activation-token ");
const QByteArray startupIdKey = QByteArrayLiteral("desktop-startup-id ");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
constexpr auto connectionPatience = 5s;

const QString socketName = QStringLiteral("tarn-wick.socket");
const QString lockName = QStringLiteral("tarn-wick.lock");

// A folder that only this user can enter: a real folder (not a link), owned by us, with no
// access for group or others.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> ownFolder(QString* error) {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = cache + QStringLiteral("/tarn-wick");
    const QByteArray encoded = QFile::encodeName(folder);
    QDir().mkpath(cache);
    if (mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be created.").arg(folder);
        return std::nullopt;
    }
    struct stat info {};
    // Ours but too open: close it. Anything else is not ours to use.
    if (lstat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == getuid() && (info.st_mode & 077) != 0)
        chmod(encoded.constData(), 0700);
    if (!isPrivateFolder(folder)) {
        if (error)
            *error = QStringLiteral("The folder %1 is open to other users.").arg(folder);
        return std::nullopt;
    }
    return folder;
}

bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == getuid();
}

int millisecondsLeft(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return int(std::clamp<qint64>(left.count(), 0, 60000));
}

bool waitFor(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return (entry.revents & events) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Neither form was taken: only quitting the running instance lets this start through.
QString refusedText() {
    return QStringLiteral("The Tarn Wick that is running could not take this start's request. "
                          "Quit it (Quit Tarn Wick, Ctrl+Q), then try again.");
}

enum class Delivery { delivered, nobodyListening, refused, failed };

// The client side, in plain sockets so that it runs before any Qt application exists.
class HandOverClient {
public:
    ~HandOverClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Delivery send(const QString& path, const QByteArray& message, SteadyClock::time_point deadline,
                  QString* error) {
        const QByteArray encodedPath = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(encodedPath.size()) >= sizeof address.sun_path)
            return fail(error, QStringLiteral("The socket path %1 is too long.").arg(path));
        std::copy(encodedPath.begin(), encodedPath.end(), address.sun_path);

        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return fail(error, QStringLiteral("No socket could be opened."));
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // EAGAIN: the instance's queue is full; it is there but cannot take us now.
            if (errno == ENOENT || errno == ECONNREFUSED)
                return Delivery::nobodyListening;
            return fail(error, QStringLiteral("Tarn Wick is running but could not be reached."));
        }
        if (!peerIsThisUser(m_fd))
            return fail(error, QStringLiteral("The hand-over socket belongs to another user."));
        if (!writeAll(message, deadline))
            return fail(error, QStringLiteral("Tarn Wick is running but did not answer."));
        return readAcknowledgement(deadline, error);
    }

private:
    static Delivery fail(QString* error, const QString& text) {
        if (error)
            *error = text;
        return Delivery::failed;
    }

    bool writeAll(const QByteArray& bytes, SteadyClock::time_point deadline) {
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + written,
                                     size_t(bytes.size() - written), MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            else if (n < 0 && errno == EAGAIN) {
                if (!waitFor(m_fd, POLLOUT, deadline))
                    return false;
            } else if (n < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    // Refused: the instance closed the connection without its answer, as one does with a
    // message it cannot read.
    Delivery readAcknowledgement(SteadyClock::time_point deadline, QString* error) {
        QByteArray answer;
        while (answer.size() < acknowledgement.size()) {
            char buffer[16];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                answer.append(buffer, n);
            else if (n < 0 && errno == EAGAIN) {
                if (!waitFor(m_fd, POLLIN, deadline))
                    return fail(error, QStringLiteral("Tarn Wick is running but did not answer."));
            } else if (n == 0 || errno != EINTR)
                return answer.isEmpty() ? Delivery::refused : Delivery::failed;
        }
        return answer == acknowledgement ? Delivery::delivered : Delivery::failed;
    }

    int m_fd = -1;
};

QByteArray headerOf(int form) {
    return headerStart + QByteArray::number(form) + '\n';
}

QByteArray messageFor(const QList<QUrl>& urls, const ActivationToken& activation, int form) {
    QByteArray message = headerOf(form);
    if (form >= currentForm) {
        if (ActivationToken::isWellFormed(activation.xdgActivationToken))
            message += xdgActivationKey + activation.xdgActivationToken + '\n';
        if (ActivationToken::isWellFormed(activation.desktopStartupId))
            message += startupIdKey + activation.desktopStartupId + '\n';
    }
    for (const QUrl& url : urls) {
        if (url.isValid() && !url.isEmpty())
            message += url.toEncoded() + '\n';
    }
    return message + '\n';
}

enum class Parse { incomplete, malformed, complete };

// Reads a line "<key><value>" into `value`, which must be well formed and given once.
std::optional<bool> readKeyed(const QByteArray& line, const QByteArray& key, QByteArray* value) {
    if (!line.startsWith(key))
        return std::nullopt;
    const QByteArray given = line.mid(key.size());
    if (!value->isEmpty() || !ActivationToken::isWellFormed(given))
        return false;
    *value = given;
    return true;
}

// The form named by a complete header line: a number from 1 on, without leading zeros.
std::optional<int> formOf(const QByteArray& headerLine) {
    const QByteArray number = headerLine.mid(headerStart.size());
    bool ok = false;
    const int form = number.toInt(&ok);
    if (!ok || form < urlsOnlyForm || number != QByteArray::number(form))
        return std::nullopt;
    return form;
}

// A message is the header line, from form 2 on the activation token's lines, one encoded URL
// per line and a blank line; the URLs and the token are given out once it is complete.
Parse parseMessage(const QByteArray& buffer, QList<QUrl>* urls, ActivationToken* activation) {
    const qsizetype headerEnd = buffer.indexOf('\n');
    if (!buffer.startsWith(headerStart))
        return headerStart.startsWith(buffer) ? Parse::incomplete : Parse::malformed;
    if (headerEnd < 0)
        return buffer.size() > headerStart.size() + 9 ? Parse::malformed : Parse::incomplete;
    const std::optional<int> form = formOf(buffer.left(headerEnd));
    if (!form)
        return Parse::malformed;
    // The header's own line break begins the blank line when no URL follows.
    const qsizetype end = buffer.indexOf("\n\n", headerEnd);
    if (end < 0)
        return Parse::incomplete;
    if (end + 2 != buffer.size())
        return Parse::malformed; // nothing may follow the message
    const QByteArray body = buffer.mid(headerEnd + 1, end - headerEnd);
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        if (*form >= currentForm && line.contains(' ')) {
            std::optional<bool> keyed =
                readKeyed(line, xdgActivationKey, &activation->xdgActivationToken);
            if (!keyed)
                keyed = readKeyed(line, startupIdKey, &activation->desktopStartupId);
            if (keyed && !*keyed)
                return Parse::malformed;
            continue;
        }
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (!url.isValid())
            return Parse::malformed;
        urls->append(url);
    }
    return Parse::complete;
}

} // namespace

std::optional<QString> SingleInstance::defaultFolder(QString* error) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime;
    return ownFolder(error);
}

SingleInstance::Claim SingleInstance::claim(const QList<QUrl>& urls, const QString& folder,
                                            std::chrono::milliseconds patience,
                                            const ActivationToken& activation) {
    const auto deadline = SteadyClock::now() + patience;
    const QString socket = folder + u'/' + socketName;
    const QByteArray message = messageFor(urls, activation, currentForm);
    if (message.size() > maximumMessageSize)
        return {Role::failed, nullptr, QStringLiteral("The links to hand over are too long.")};
    for (;;) {
        QString error;
        Delivery delivery = HandOverClient().send(socket, message, deadline, &error);
        // An instance of an older build reads only the older form: the links reach it
        // without the token, and its window may stay behind.
        if (delivery == Delivery::refused)
            delivery =
                HandOverClient().send(socket, messageFor(urls, {}, urlsOnlyForm), deadline, &error);
        switch (delivery) {
        case Delivery::delivered:
            return {Role::handedOver, nullptr, {}};
        case Delivery::refused:
            return {Role::failed, nullptr, refusedText()};
        case Delivery::failed:
            return {Role::failed, nullptr, error};
        case Delivery::nobodyListening:
            break;
        }
        auto lock = std::make_unique<QLockFile>(folder + u'/' + lockName);
        // Held for the life of the instance: only a dead holder makes it stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0))
            return {Role::primary,
                    std::unique_ptr<SingleInstance>(new SingleInstance(folder, std::move(lock))),
                    {}};
        if (lock->error() != QLockFile::LockFailedError)
            return {Role::failed, nullptr,
                    QStringLiteral("The lock file in %1 could not be created.").arg(folder)};
        // Another start holds the lock and will listen in a moment.
        if (SteadyClock::now() >= deadline)
            return {Role::failed, nullptr,
                    QStringLiteral("Tarn Wick is starting but did not answer. Try again in a "
                                   "moment.")};
        QThread::msleep(50);
    }
}

SingleInstance::SingleInstance(QString folder, std::unique_ptr<QLockFile> lock)
    : m_folder(std::move(folder))
    , m_lock(std::move(lock)) {
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    // Close (and remove the socket) before the lock goes, so no later start finds it stale.
    m_server.close();
}

QString SingleInstance::socketPath() const {
    return m_folder + u'/' + socketName;
}

bool SingleInstance::listen(QString* error) {
    // Whatever is at the path was left by an instance that no longer holds the lock.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(socketPath()))
        return true;
    if (error)
        *error = QStringLiteral("Tarn Wick could not listen for later starts: %1")
                     .arg(m_server.errorString());
    return false;
}

void SingleInstance::stopListening() {
    m_server.close();
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A start that never finishes its message is dropped.
        QTimer::singleShot(connectionPatience, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->read(maximumMessageSize + 1 - buffer->size()));
            QList<QUrl> urls;
            ActivationToken activation;
            const Parse parse = buffer->size() > maximumMessageSize
                                    ? Parse::malformed
                                    : parseMessage(*buffer, &urls, &activation);
            if (parse == Parse::incomplete)
                return;
            if (parse == Parse::malformed) {
                socket->abort();
                return;
            }
            socket->write(acknowledgement);
            socket->disconnectFromServer();
            deliver(urls, activation);
        });
    }
}

void SingleInstance::deliver(const QList<QUrl>& urls, const ActivationToken& activation) {
    if (urls.isEmpty())
        Q_EMIT raiseRequested(activation);
    else
        Q_EMIT urlsReceived(urls, activation);
}

} // namespace tw
