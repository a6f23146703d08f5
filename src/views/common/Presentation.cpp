#include "views/common/Presentation.h"

#include "core/config/BridgeConfig.h"
#include "core/discovery/AppIdentity.h"
#include "views/common/RelativeTime.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QStandardPaths>
#include <charconv>
#include <cmath>

namespace tw {

namespace {

struct SymbolRow {
    QString keyword;
    QString symbol;
};

// Searched in this order; the first keyword found anywhere in the server's text decides.
const QList<SymbolRow>& symbolTable() {
    static const QList<SymbolRow> table = {
        {u"reminder"_qs, u"checklist"_qs},   {u"imessage"_qs, u"message"_qs},
        {u"messages"_qs, u"message"_qs},     {u"calendar"_qs, u"calendar"_qs},
        {u"home assistant"_qs, u"house"_qs}, {u"homeassistant"_qs, u"house"_qs},
        {u"home-assistant"_qs, u"house"_qs}, {u":8123"_qs, u"house"_qs},
        {u"notes"_qs, u"note.text"_qs},      {u"mail"_qs, u"envelope"_qs},
    };
    return table;
}

// Whether `number` occurs in `text` with no digit right before or after it.
bool containsStandalone(const QString& text, QStringView number) {
    for (qsizetype at = text.indexOf(number); at >= 0; at = text.indexOf(number, at + 1)) {
        const qsizetype end = at + number.size();
        const bool digitBefore = at > 0 && text.at(at - 1).isDigit();
        const bool digitAfter = end < text.size() && text.at(end).isDigit();
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

template <typename Number>
QString decimal(Number value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString fixedOneDecimal(double value) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The Icon key of a desktop entry's main group.
QString desktopEntryIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    // Desktop entries are small; a larger file is not one.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inMainGroup && line.startsWith("Icon")) {
            const QByteArray rest = line.mid(4).trimmed();
            if (rest.startsWith('='))
                return QString::fromUtf8(rest.mid(1).trimmed());
        }
    }
    return {};
}

// An icon named by a desktop entry: a file, a name in the icon theme, or a file in the data
// folders' pixmaps.
QIcon iconNamed(const QString& value) {
    if (value.isEmpty())
        return {};
    if (QFileInfo(value).isAbsolute()) {
        QIcon icon(value);
        return icon.pixmap(Presentation::appIconSide).isNull() ? QIcon() : icon;
    }
    const QIcon themed = QIcon::fromTheme(value);
    if (!themed.isNull())
        return themed;
    for (const char* suffix : {".png", ".svg", ".xpm"}) {
        const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                    QStringLiteral("pixmaps/") + value +
                                                        QString::fromLatin1(suffix));
        if (!file.isEmpty())
            return iconNamed(file);
    }
    return {};
}

// Icons by bundle identifier for the life of the application; emptied while the application
// object still exists, since images must not outlive it.
QHash<QString, QIcon>& iconCache() {
    static QHash<QString, QIcon> cache;
    static const bool cleared = (qAddPostRoutine([] { iconCache().clear(); }), true);
    Q_UNUSED(cleared);
    return cache;
}

QIcon installedAppIcon(const QString& bundleID) {
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                 bundleID + QStringLiteral(".desktop"));
    if (entry.isEmpty())
        return {};
    return iconNamed(desktopEntryIcon(entry));
}

// A symbol from the first keyword found in the name, title or command; else by transport.
QString symbolFor(const QString& name, const ServerConfig* server) {
    QString text = name + u' ';
    if (server)
        text += server->title.value_or(QString()) + u' ' + server->invocationText();
    else
        text += u' ';
    text = text.toLower();
    for (const SymbolRow& row : symbolTable()) {
        if (text.contains(row.keyword))
            return row.symbol;
    }
    return server && isRemote(server->transport) ? u"globe"_qs : u"terminal"_qs;
}

struct ServerLook {
    std::optional<QString> bundleID;
    QString symbol;
};

// What a server's name, title and command say about its icon, worked out once per spelling:
// rows ask on every paint, and splitting the texts into words is what costs. Main thread only.
ServerLook lookOf(const QString& name, const ServerConfig* server) {
    static QHash<QString, ServerLook> looks;
    QString key = name;
    if (server) {
        key += u'\x1f' + server->title.value_or(QString()) + u'\x1f' + server->invocationText() +
               (isRemote(server->transport) ? u"\x1fremote"_qs : u"\x1flocal"_qs);
    }
    auto found = looks.constFind(key);
    if (found != looks.constEnd())
        return *found;
    if (looks.size() >= 512) // spellings pile up while a command is typed
        looks.clear();
    ServerLook look{server ? AppIdentity::bundleID(*server, name) : std::nullopt,
                    symbolFor(name, server)};
    return *looks.insert(key, std::move(look));
}

} // namespace

QString Presentation::symbol(const QString& name, const ServerConfig* server) {
    return lookOf(name, server).symbol;
}

bool Presentation::isSignInRefusal(const QString& error) {
    return containsStandalone(error, u"401") || containsStandalone(error, u"403");
}

QString Presentation::problem(const QString& error) {
    if (!isSignInRefusal(error))
        return QStringLiteral("Not responding: ") + error;
    const QString status = containsStandalone(error, u"403") ? u"403"_qs : u"401"_qs;
    return QStringLiteral("Sign-in refused by the server (HTTP ") + status + u')';
}

QString Presentation::duration(qint64 milliseconds) {
    if (milliseconds <= 999)
        return decimal(milliseconds) + QStringLiteral(" ms");
    const double seconds = double(milliseconds) / 1000.0;
    if (seconds < 10)
        return fixedOneDecimal(seconds) + QStringLiteral(" s");
    return decimal(std::llround(seconds)) + QStringLiteral(" s");
}

QString Presentation::usage(const std::optional<ActivityBuffer::Usage>& usage,
                            const QDateTime& now) {
    if (!usage)
        return QStringLiteral("Not used yet");
    const QString when = relativeTime(usage->last, now);
    if (usage->today == 0)
        return QStringLiteral("Last used ") + when;
    // The activity kept no longer reaches back to the day's start.
    const QString atLeast = usage->todayAtLeast ? QStringLiteral("At least ") : QString();
    return atLeast + decimal(usage->today) + (usage->today == 1 ? u" call"_qs : u" calls"_qs) +
           QStringLiteral(" today, last ") + when;
}

QString Presentation::machineSymbol(const QString& machine) {
    const QString name = machine.toLower();
    if (name.contains(u"mini"))
        return QStringLiteral("macmini");
    if (name.contains(u"air") || name.contains(u"book") || name.contains(u"laptop"))
        return QStringLiteral("laptopcomputer");
    return QStringLiteral("desktopcomputer");
}

QIcon Presentation::appIcon(const QString& name, const ServerConfig* server) {
    if (!server)
        return {};
    const std::optional<QString> bundleID = lookOf(name, server).bundleID;
    if (!bundleID)
        return {};
    QHash<QString, QIcon>& cache = iconCache();
    auto cached = cache.constFind(*bundleID);
    if (cached != cache.constEnd())
        return *cached;
    const QIcon icon = installedAppIcon(*bundleID);
    if (!icon.isNull())
        cache.insert(*bundleID, icon);
    return icon;
}

} // namespace tw
