#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tw {

// Finds the Node executable: the path the user set, else well-known places, else the user's
// login shell. A value; its functions are thread-safe and may be called from any thread.
struct NodeLocator {
    using ExecutableTest = std::function<bool(const QString& path)>;
    using ShellLookup = std::function<std::optional<QString>()>;

    NodeLocator(QStringList candidates, ExecutableTest isExecutable, ShellLookup shellLookup)
        : candidates(std::move(candidates))
        , isExecutable(std::move(isExecutable))
        , shellLookup(std::move(shellLookup)) {}

    QStringList candidates;      // tried in order when no path is set
    ExecutableTest isExecutable; // a path must pass it to be returned
    ShellLookup shellLookup;     // the last resort

    // With `override` set and not blank (trimmed, a leading ~ expanded): that path if it
    // passes isExecutable, else nothing; the candidates and the shell are then not consulted.
    // Otherwise the first passing candidate, else the shell's answer if it passes. May block
    // for the login-shell search (up to about 10 s): call it off the main thread.
    std::optional<QString> locate(const std::optional<QString>& override) const;

    // "/usr/local/bin/node", then the distribution's "/usr/bin/node". The General tab's
    // footer names these same places.
    static QStringList standardCandidates();
    // True exactly when something exists at the path, it is not a directory, and the current
    // user may execute it.
    static bool defaultIsExecutable(const QString& path);
    // The shell run with -l: `shell` when not empty, else "/bin/zsh" when it exists, else
    // "/bin/sh" (a desktop session may start us without SHELL, and zsh is often absent).
    static QString defaultLoginShell(const QString& shell);
    // Runs defaultLoginShell($SHELL) with -l -c "command -v node", our own
    // environment and a 5-second time-out; with exit status 0, answers the last non-empty
    // output line (trimmed of blanks) that begins with "/".
    static std::optional<QString> loginShellLookup();
    // The application's locator: the three above.
    static NodeLocator standard();
};

// The per-user service an earlier version installed to run the agent: a systemd user unit
// named after the label.
namespace LaunchAgentProbe {

inline const QString v1Label = QStringLiteral("com.fernhollow.tarn-wick");

// True exactly when `<systemctl> --user is-active --quiet <label>.service` exits with status 0
// (5-second time-out, our own environment). A systemctl that cannot be run, or that finds no
// user manager, counts as not loaded. Blocks for up to about 10 s.
bool isLoaded(const QString& label,
              const QString& systemctl = QStringLiteral("/usr/bin/systemctl"));

// "systemctl --user disable --now <label>.service", for the user to run; the application
// never runs it.
QString uninstallCommand(const QString& label);

} // namespace LaunchAgentProbe

} // namespace tw
