/*
 * Switches the start at login on and off by writing and removing a desktop entry, and reads that
 * entry back to tell whether it would start this program. The program's path passes through two
 * layers on its way into the file, the quoting of an Exec argument and then the escaping of a
 * string value; reading undoes them in the opposite order. The choice itself is held only in the
 * file, so a change made by another program shows at the next query.
 */
#include "platform/linux/AutostartLoginItem.h"

#include "core/base/RegularFile.h"
#include "core/config/AtomicFile.h"
#include "core/config/ConfigError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace tw {

namespace {

const QString entryFileName = QStringLiteral("tarn-wick.desktop");
constexpr qint64 maximumEntrySize = 64 * 1024;

QString defaultConfigHome() {
    // An unset variable reads as an empty string, which is not an absolute path either, so it also
    // leads to ~/.config.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid and to be ignored.
    if (QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

// A string value as desktop files write it: backslash, line breaks and tabs escaped.
QString escapeValue(const QString& text) {
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Reverses escapeValue and also accepts \s for a blank. Each backslash is consumed together with
// the character after it, in a single pass: \\n therefore gives a backslash and the letter n, not
// a line break.
QString unescapeValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has no partner and is kept as it stands.
        if (c != u'\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            text += u' ';
            break;
        case 'n':
            text += u'\n';
            break;
        case 't':
            text += u'\t';
            break;
        case 'r':
            text += u'\r';
            break;
        case '\\':
            text += u'\\';
            break;
        // An unknown escape keeps its backslash, so that one belonging to the quoting, such as \$,
        // still reaches execArguments.
        default:
            text += u'\\';
            text += next;
        }
    }
    return text;
}

// The keys of the [Desktop Entry] group, later lines winning.
QMap<QString, QString> desktopEntryKeys(const QByteArray& contents) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Another group's header ends the entry's group, so that the Exec of a desktop action, for
        // one, does not replace the entry's own.
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // The first equals sign splits the line, so the value may hold more of them. A line
        // without one, or with nothing before it, is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (inGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

// Equal paths match even when the file is missing. Otherwise symbolic links are resolved first; a
// missing file resolves to an empty path, which must not make two missing programs look the same.
bool sameProgram(const QString& a, const QString& b) {
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString executable, QString configHome)
    : m_executable(std::move(executable))
    , m_configHome(std::move(configHome)) {}

AutostartLoginItem::AutostartLoginItem()
    : AutostartLoginItem(QCoreApplication::applicationFilePath(), defaultConfigHome()) {}

QString AutostartLoginItem::entryPath() const {
    return m_configHome + QStringLiteral("/autostart/") + entryFileName;
}

// Quotes first and escapes second. The path /opt/a$b 5% is quoted as "/opt/a\$b 5%%", and
// escapeValue then doubles the backslash: "/opt/a\\$b 5%%".
QString AutostartLoginItem::execLine(const QString& program) {
    // Quoted as one argument: inside the quotes these four characters take a backslash, and
    // a percent sign is doubled because Exec gives it a meaning of its own.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        if (c == u'%')
            quoted += u'%';
    }
    quoted += u'"';
    return escapeValue(quoted);
}

// Undoes the value's escaping before it looks at quotes, then collects characters until a blank or
// tab outside quotes ends the argument.
std::optional<QStringList> AutostartLoginItem::execArguments(const QString& value) {
    const QString line = unescapeValue(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            // The quote alone begins an argument, so an empty pair of quotes counts as an empty
            // argument.
            inArgument = true;
            // Stops on the closing quote, which the outer loop then steps over. Text that follows
            // directly joins the same argument: "a"b gives ab.
            for (++i; i < line.size() && line[i] != u'"'; ++i) {
                const bool escaped =
                    line[i] == u'\\' || (line[i] == u'%' && line.mid(i, 2) == u"%%");
                // Drops the escaping character and takes the next one literally: \$ gives $ and %%
                // gives %.
                if (escaped && i + 1 < line.size())
                    ++i;
                current += line[i];
            }
            if (i == line.size())
                return std::nullopt; // no closing quote
        } else if (c == u' ' || c == u'\t') {
            // Between arguments the flag is off, so several blanks in a row add no empty
            // arguments.
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            current += c;
            // One percent sign has been taken already; the second of a pair is passed over. A
            // single one, as in %u, stays in the argument.
            if (c == u'%' && line.mid(i, 2) == u"%%")
                ++i;
        }
    }
    // The last argument has no blank after it to end it.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

bool AutostartLoginItem::enable() {
    // One arg call fills the one marker, so percent signs in the path itself are not taken for
    // markers.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tarn Wick\n"
                                         "Comment=Starts Tarn Wick at login\n"
                                         "Exec=%1\n"
                                         "Icon=tarn-wick\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execLine(m_executable));
    try {
        AtomicFile::write(entry.toUtf8(), entryPath(), 0600);
    } catch (const ConfigError&) {
        return false;
    }
    return true;
}

bool AutostartLoginItem::disable() {
    const QFileInfo entry(entryPath());
    // For a symbolic link whose target is gone, exists() is false, so the link is asked for
    // separately; otherwise it would be left behind and reported as removed. Having nothing to
    // remove counts as success.
    const bool nothingThere = !entry.exists() && !entry.isSymLink();
    return nothingThere || QFile::remove(entryPath());
}

bool AutostartLoginItem::isEnabled() const {
    const RegularFile::Contents contents = RegularFile::read(entryPath(), maximumEntrySize);
    if (contents.outcome != RegularFile::Outcome::ok)
        return false;
    const QMap<QString, QString> keys = desktopEntryKeys(contents.bytes);
    // A missing key gives an empty string, so an entry without these two switches counts as
    // switched on.
    if (keys.value(QStringLiteral("Hidden")) == u"true")
        return false;
    if (keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == u"false")
        return false;
    // Without an Exec key the list of arguments is empty and the answer is false. Only the program
    // is compared, so an entry that adds options to it still counts.
    const std::optional<QStringList> arguments = execArguments(keys.value(QStringLiteral("Exec")));
    return arguments && !arguments->isEmpty() && sameProgram(arguments->first(), m_executable);
}

} // namespace tw
