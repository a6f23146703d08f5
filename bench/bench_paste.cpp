// What a paste of one long line costs in each multi-line field: the trial sheet's free JSON
// editor and a JSON field, and the server detail's Arguments editor. 100 KB (100,000
// characters, the fields' limit) is taken; 1 MB and 5 MB are refused. Each figure is a
// Ctrl+V with the clipboard holding that text, up to the field's text being laid out and drawn.
//
//   bench_paste [rounds]     (default 3; runs offscreen unless a platform is set)
#include "Median.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/TextLimit.h"
#include "views/detail/ArgumentsEditor.h"
#include "views/detail/ServerDetailView.h"
#include "views/sheets/TryToolSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace tw;

namespace {

TryTarget tool(const char* schema) {
    ToolEntry entry;
    entry.name = QStringLiteral("create_entities");
    entry.access = ToolAccess::read;
    if (schema)
        entry.inputSchema = JSONValue::parse(QByteArray(schema));
    return {QStringLiteral("notes"), entry};
}

struct Field {
    const char* name;
    // Builds the field's window and answers the editor the paste goes to.
    std::function<QPlainTextEdit*(std::unique_ptr<QWidget>&)> open;
};

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    AppModel model(SampleData::populated(std::nullopt), dir.path());
    QString server;
    for (const QString& name : model.draft().serverNamesByTitle()) {
        if (server.isEmpty() && !isRemote(model.draft().servers.value(name).transport))
            server = name;
    }

    const QList<Field> fields{
        {"trial sheet, free JSON",
         [&](std::unique_ptr<QWidget>& window) {
             auto* sheet = new TryToolSheet(model, nullptr, tool(nullptr));
             window.reset(sheet);
             return static_cast<QPlainTextEdit*>(sheet->rawEditor());
         }},
        {"trial sheet, JSON field",
         [&](std::unique_ptr<QWidget>& window) {
             auto* sheet = new TryToolSheet(
                 model, nullptr,
                 tool(R"({"type":"object","properties":{"entities":{"type":"array"}}})"));
             window.reset(sheet);
             return qobject_cast<QPlainTextEdit*>(sheet->control(QStringLiteral("entities")));
         }},
        {"server detail, Arguments",
         [&](std::unique_ptr<QWidget>& window) {
             auto* detail = new ServerDetailView(&model, server);
             detail->resize(720, 900);
             window.reset(detail);
             if (!detail->isConfigurationExpanded())
                 detail->disclosureButton()->click();
             return static_cast<QPlainTextEdit*>(detail->findChild<ArgumentsEditor*>());
         }},
    };
    const QList<qsizetype> sizes{TextLimit::characters, 1'000'000, 5'000'000};

    std::printf("%-26s %10s %10s %10s   (median ms of %d; limit %lld characters)\n", "field",
                "100 KB", "1 MB", "5 MB", rounds, qlonglong(TextLimit::characters));
    for (const Field& field : fields) {
        std::printf("%-26s", field.name);
        for (const qsizetype size : sizes) {
            QApplication::clipboard()->setText(QString(size, u'x'));
            QList<double> times;
            qsizetype taken = 0;
            for (int round = 0; round < rounds; ++round) {
                std::unique_ptr<QWidget> window;
                QPlainTextEdit* editor = field.open(window);
                window->show();
                editor->setFocus();
                editor->clear();
                QApplication::processEvents();
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
                window->repaint();
                QApplication::processEvents();
                times.append(double(timer.nsecsElapsed()) / 1e6);
                taken = editor->toPlainText().size();
            }
            std::printf(" %7.1f %s", tw::bench::median(times), taken == size ? "ok" : "no");
        }
        std::printf("\n");
    }
    std::printf("ok: the paste was taken; no: refused with the limit under the field\n");
    return 0;
}
