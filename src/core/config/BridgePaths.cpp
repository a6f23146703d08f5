#include "core/config/BridgePaths.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {

std::optional<QString> nonEmpty(const Environment& environment, const char* name) {
    const QString value = environment.value(QString::fromLatin1(name));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Taken literally; a relative path is relative to the current folder.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

BridgePaths::BridgePaths(const Environment& environment, const QString& home,
                         const std::optional<QString>& resourceDirectory) {
    if (const auto config = nonEmpty(environment, configEnv))
        configURL = absolute(*config);
    else
        configURL = home + QStringLiteral("/.config/tarn-wick/config.json");

    if (const auto state = nonEmpty(environment, stateDirEnv)) {
        stateDirectory = absolute(*state);
        stateDirectoryIsOverridden = true;
    } else if (const auto xdgState = nonEmpty(environment, "XDG_STATE_HOME");
               xdgState && QDir::isAbsolutePath(*xdgState)) {
        stateDirectory = *xdgState + QStringLiteral("/tarn-wick");
    } else {
        stateDirectory = home + QStringLiteral("/.local/state/tarn-wick");
    }

    if (const auto agent = nonEmpty(environment, agentDirEnv))
        agentDirectory = absolute(*agent);
    else if (resourceDirectory)
        agentDirectory = *resourceDirectory + QStringLiteral("/agent");
}

BridgePaths BridgePaths::current() {
    return BridgePaths(currentEnvironment(), QDir::homePath(), defaultResourceDirectory());
}

std::optional<QString> BridgePaths::defaultResourceDirectory() {
    // Found from this program's own place, so that a package unpacked anywhere (and an
    // installation under any prefix) uses the agent it was shipped with.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString installed = installedResourceDirectory(program);
    if (QFileInfo(installed + QStringLiteral("/agent")).isDir())
        return installed;
    // Else the agent as its build bundled it: a program run from its build folder.
    const QFileInfo built(QStringLiteral(TARNWICK_BUILD_AGENT_DIR));
    if (built.isDir())
        return built.absolutePath();
    return std::nullopt;
}

QString BridgePaths::installedResourceDirectory(const QString& program) {
    return QDir::cleanPath(QFileInfo(program).absolutePath() +
                           QStringLiteral("/../share/tarn-wick"));
}

std::optional<QString> BridgePaths::cliURL() const {
    if (!agentDirectory)
        return std::nullopt;
    return *agentDirectory + QStringLiteral("/cli.mjs");
}

} // namespace tw
