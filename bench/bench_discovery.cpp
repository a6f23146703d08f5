// Runs a discovery over a generated ~/.claude.json of about 100 MB, shaped like a heavy
// user's file (project histories with pasted contents), and parses the same bytes with
// JSONValue alone; prints both times and their ratio. The goal is a ratio of at most 1.2:
// reading the file and finding its servers should cost little beyond the parse itself.

#include "core/base/JSONValue.h"
#include "core/discovery/ServerDiscovery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tw;

namespace {

// Decimal megabytes, matching the division by 1e6 in the printed size.
constexpr qsizetype targetBytes = 100 * 1000 * 1000;

// One stdio and one http server. The project number goes into the first one's arguments, so the
// maps of different projects are not identical.
QByteArray serverMap(int project) {
    return "{\"db\":{\"type\":\"stdio\",\"command\":\"npx\",\"args\":[\"-y\",\"mcp-postgres\","
           "\"postgresql://localhost/app" +
           QByteArray::number(project) +
           "\"],\"env\":{\"LOG\":\"info\"}},\"docs\":{\"type\":\"http\","
           "\"url\":\"http://localhost:8787/mcp\"}}";
}

// One prompt of a project's history, with pasted text holding escapes and non-ASCII text.
QByteArray historyEntry(int project, int prompt) {
    QByteArray pasted;
    for (int line = 0; line < 24; ++line)
        pasted += "    const value" + QByteArray::number(line) +
                  " = compute(\\\"caf\xc3\xa9\\\", " + QByteArray::number(project * prompt) +
                  ");\\n\\t// r\xc3\xa9sum\xc3\xa9 \xe2\x80\xa6 \\u00e9\\n";
    return "{\"display\":\"Refactor the parser of project " + QByteArray::number(project) +
           " and keep the tests green (prompt " + QByteArray::number(prompt) +
           ")\",\"pastedContents\":{\"1\":{\"id\":1,\"type\":\"text\",\"content\":\"" + pasted +
           "\"}}}";
}

// Returns one member of the projects object without a separating comma, which the caller adds.
// Only indexes 0, 50, 100 and so on carry servers; the others have an empty map, so most of the
// bytes hold nothing that discovery reports.
QByteArray project(int index) {
    QByteArray history;
    for (int prompt = 0; prompt < 40; ++prompt) {
        if (prompt > 0)
            history += ',';
        history += historyEntry(index, prompt);
    }
    return "\"/home/user/src/project-" + QByteArray::number(index) +
           "\":{\"allowedTools\":[\"Bash(git status)\",\"Edit\"],\"history\":[" + history +
           "],\"mcpServers\":" + (index % 50 == 0 ? serverMap(index) : QByteArray("{}")) +
           ",\"lastCost\":" + QByteArray::number(0.0125 * index) +
           ",\"lastDuration\":" + QByteArray::number(index * 1311) +
           ",\"hasTrustDialogAccepted\":true}";
}

QByteArray heavyClaudeFile() {
    QByteArray text = "{\"numStartups\":412,\"theme\":\"dark\",\"mcpServers\":{\"github\":{"
                      "\"command\":\"npx\",\"args\":[\"-y\",\"@example/github-mcp\"],"
                      "\"env\":{\"GITHUB_TOKEN\":\"ghp_example\"}}},\"projects\":{";
    // The size is checked before each project is added, so the text can pass the target by one
    // project and the closing braces. The extra tenth leaves room for that without moving the
    // buffer.
    text.reserve(targetBytes + targetBytes / 10);
    for (int index = 0; text.size() < targetBytes; ++index) {
        if (index > 0)
            text += ',';
        text += project(index);
    }
    // Closes the projects object and then the root.
    text += "}}";
    return text;
}

// The fastest of a few runs, in milliseconds.
double bestMilliseconds(const std::function<void()>& work) {
    // Larger than any real run, so the first run always replaces it. The minimum is kept because
    // other load on the machine can only make a run slower.
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Writes to a volatile must be carried out, so the compiler cannot treat the measured results as
// unused.
volatile qsizetype g_sink = 0;

} // namespace

int main() {
    const QByteArray bytes = heavyClaudeFile();
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral(".claude.json"));
    QFile file(path);
    if (!home.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the generated file\n");
        return 1;
    }
    // Flushes what QFile still buffers; discovery opens the file by its path and needs all of it
    // on disk.
    file.close();

    const ServerDiscovery discovery({{DiscoverySource::claudeCode, path}});
    // This untimed pass shows that the file is readable and yields servers, since a discovery that
    // gave up early would produce a flattering ratio. It also brings the file into the system's
    // cache before the timed runs.
    const DiscoveryResult check = discovery.discover(std::nullopt);
    if (!check.unreadable.isEmpty() || check.servers.isEmpty()) {
        std::fprintf(stderr, "discovery did not read the generated file\n");
        return 1;
    }

    // Parses the bytes already in memory, so the file reading counts only towards discovery.
    const double parse = bestMilliseconds([&] {
        const auto value = JSONValue::parse(bytes);
        g_sink = value ? qsizetype(value->type() == JSONValue::Type::Object) : 0;
    });
    const double discover =
        bestMilliseconds([&] { g_sink = discovery.discover(std::nullopt).servers.size(); });

    std::printf("file                 %8.1f MB, %lld servers found\n", double(bytes.size()) / 1e6,
                static_cast<long long>(check.servers.size()));
    std::printf("JSONValue::parse     %8.1f ms\n", parse);
    std::printf("discovery            %8.1f ms\n", discover);
    // For example, 500 ms of parsing and 580 ms of discovery give 1.16, within the goal.
    std::printf("ratio                %8.2f x (goal: at most 1.20 x)\n", discover / parse);
    return 0;
}
