/*
 * Finds a Node executable and asks systemd whether a user service is active. A path given by the
 * caller is tried first, then the fixed candidates, then the user's login shell, and a path is
 * returned only after passing the executable test. The shell lookup and the service check each run
 * a process synchronously with a time limit of 5 seconds, so they block the calling thread
 * meanwhile.
 */
#include "core/agent/NodeLocator.h"

#include "core/base/LineSplitter.h"
#include "core/base/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

using namespace std::chrono_literals;

// "~" and "~/x" become the home folder, "~name/x" that user's home folder; anything else, or
// an unknown user, is left as it is.
QString expandTilde(const QString& path) {
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    // For "~dev/bin/node" the slash is at 4, so three characters from 1 give "dev" and the rest is
    // "/bin/node". A length of −1 takes everything to the end.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toUtf8();
        // getpwnam answers in storage that a later call may overwrite, so the folder is copied out
        // at once.
        if (const passwd* entry = getpwnam(name.constData()))
            home = QString::fromUtf8(entry->pw_dir);
        else
            return path;
    }
    // The rest brings its own slash. A home of "/" is kept, or "~" alone would become an empty
    // path.
    if (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    return home + rest;
}

// Spaces, tabs and the other space separators; not line breaks.
QString trimBlanks(const QString& text) {
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString unitOf(const QString& label) {
    return label + QStringLiteral(".service");
}

} // namespace

std::optional<QString> NodeLocator::locate(const std::optional<QString>& override) const {
    if (override) {
        const QString trimmed = override->trimmed();
        if (!trimmed.isEmpty()) {
            const QString path = expandTilde(trimmed);
            if (isExecutable(path))
                return path;
            // A path that was given is final: if it cannot be executed, nothing else is tried.
            // Only a blank one counts as not given.
            return std::nullopt;
        }
    }
    for (const QString& candidate : candidates) {
        if (isExecutable(candidate))
            return candidate;
    }
    // Last because it starts a shell, which is far slower than testing a path.
    if (std::optional<QString> found = shellLookup(); found && isExecutable(*found))
        return found;
    return std::nullopt;
}

QStringList NodeLocator::standardCandidates() {
    return {QStringLiteral("/usr/local/bin/node"), QStringLiteral("/usr/bin/node")};
}

bool NodeLocator::defaultIsExecutable(const QString& path) {
    const QByteArray native = path.toUtf8();
    struct stat info {};
    // stat follows symbolic links, so a link to an executable passes. Folders are ruled out here
    // because execute permission on a folder means that it may be entered.
    if (stat(native.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return access(native.constData(), X_OK) == 0;
}

QString NodeLocator::defaultLoginShell(const QString& shell) {
    if (!shell.isEmpty())
        return shell;
    const QString zsh = QStringLiteral("/bin/zsh");
    return QFileInfo::exists(zsh) ? zsh : QStringLiteral("/bin/sh");
}

std::optional<QString> NodeLocator::loginShellLookup() {
    const QString shell = defaultLoginShell(qEnvironmentVariable("SHELL"));
    const ProcessOutput output = ProcessRunner::runSync(
        shell, {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("command -v node")},
        std::nullopt, std::nullopt, 5s);
    // An absent status also differs from 0, so a shell that gave none counts as having found
    // nothing.
    if (output.status != 0)
        return std::nullopt;
    const QStringList lines = LineSplitter::splitLines(output.stdoutText());
    // Profile scripts may print text of their own before the answer, so the last line that starts
    // with a slash is taken. An alias, which "command -v" prints as a definition, is passed over.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString piece = trimBlanks(*it);
        if (piece.startsWith(u'/'))
            return piece;
    }
    return std::nullopt;
}

NodeLocator NodeLocator::standard() {
    return NodeLocator(standardCandidates(), &NodeLocator::defaultIsExecutable,
                       &NodeLocator::loginShellLookup);
}

bool LaunchAgentProbe::isLoaded(const QString& label, const QString& systemctl) {
    const ProcessOutput output =
        ProcessRunner::runSync(systemctl,
                               {QStringLiteral("--user"), QStringLiteral("is-active"),
                                QStringLiteral("--quiet"), unitOf(label)},
                               std::nullopt, std::nullopt, 5s);
    // Only exit status 0 means active; without a status, too, the service counts as not loaded.
    return output.status == 0;
}

QString LaunchAgentProbe::uninstallCommand(const QString& label) {
    // Only builds the text of the command; nothing is run.
    return QStringLiteral("systemctl --user disable --now ") + unitOf(label);
}

} // namespace tw
