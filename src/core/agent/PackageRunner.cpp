/*
 * Decides from the command line alone whether a stdio server is started by a package runner: by
 * the program's file name and, for programs with other uses, by its first argument that is not an
 * option. ToolRunner::timeoutFor takes any name returned as the sign to allow a download's time.
 */
#include "core/agent/PackageRunner.h"

namespace tw {

namespace {

// The first argument that is not an option, from `from` on.
QString firstWord(const QStringList& args, qsizetype from = 0) {
    for (qsizetype i = from; i < args.size(); ++i) {
        if (!args[i].startsWith(u'-'))
            return args[i];
    }
    return {};
}

} // namespace

std::optional<QString> PackageRunner::name(const ServerConfig& server) {
    if (server.transport != Transport::stdio)
        return std::nullopt;
    // The part after the last slash, so "/usr/local/bin/npx" counts as "npx".
    const QString program = server.command.section(u'/', -1);
    const QString sub = firstWord(server.args);
    for (const char* runner : {"npx", "pnpx", "bunx", "uvx"}) {
        if (program == QLatin1String(runner))
            return program;
    }
    if (program == u"npm" && (sub == u"exec" || sub == u"x"))
        return QStringLiteral("npm exec");
    if ((program == u"pnpm" || program == u"yarn") && sub == u"dlx")
        return program + QStringLiteral(" dlx");
    if (program == u"bun" && sub == u"x")
        return QStringLiteral("bunx");
    // For "uv tool run x" the second search starts after "tool", at index 1, and finds "run".
    if (program == u"uv" && sub == u"tool" &&
        firstWord(server.args, server.args.indexOf(sub) + 1) == u"run")
        return QStringLiteral("uvx");
    if (program == u"pipx" && sub == u"run")
        return QStringLiteral("pipx run");
    if ((program == u"docker" || program == u"podman") && sub == u"run")
        return program + QStringLiteral(" run");
    return std::nullopt;
}

} // namespace tw
