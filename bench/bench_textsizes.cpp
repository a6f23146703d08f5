// What large texts cost the window, each beside a bare Qt widget doing the same in one run:
// - a tool's answer in the trial sheet, 1 MB and 5 MB, in one line and in 100,000 lines, against
//   a bare QPlainTextEdit given the whole text;
// - a tool's description of 1 KB, 100 KB and 1 MB in an ElidedLabel of two lines, against a
//   bare word-wrapped QLabel given the whole text.
// Each figure is one main-thread step: building the widget, showing it and drawing it once
// (for the description, then again at four other widths). Goal: every step of ours at most
// 100 ms at the largest size, and flat beyond a screenful. A bare widget that takes more than
// 5 s at one size is not run at the larger ones.
//
//   bench_textsizes [rounds]     (default 3; runs offscreen unless a platform is set)
#include "Median.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/ElidedLabel.h"
#include "views/sheets/TryToolSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <memory>

using namespace tw;

namespace {

constexpr double bareCeilingMs = 5000;

// Words of varied length, as prose or program output; `lineLength` 0 gives one line.
QString text(qsizetype size, qsizetype lineLength) {
    QString made;
    made.reserve(size);
    for (int i = 0; made.size() < size; ++i) {
        made += QString::number(i * 7919);
        made += lineLength && made.size() % lineLength < 8 ? u'\n' : u' ';
    }
    made.truncate(size);
    return made;
}

// Builds, shows and draws a widget; the widget is kept until the next one.
double stepMs(const std::function<QWidget*()>& build, std::unique_ptr<QWidget>& kept) {
    kept.reset();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    kept.reset(build());
    kept->show();
    QApplication::processEvents();
    (void)kept->grab();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Four more widths, each laid out and drawn.
double resizesMs(QWidget* widget) {
    QElapsedTimer timer;
    timer.start();
    for (const int width : {420, 380, 520, 460}) {
        widget->resize(width, widget->height());
        QApplication::processEvents();
        (void)widget->grab();
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

QWidget* descriptionColumn(QLabel* label) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(new QLabel(QStringLiteral("create_entities")));
    layout->addWidget(label);
    layout->addStretch();
    column->resize(560, 200);
    return column;
}

struct Row {
    QString name;
    std::function<QWidget*()> ours;
    std::function<QWidget*()> bare;
    bool resizes = false;
};

void printRow(const QString& name, double ours, std::optional<double> bare) {
    std::printf("%-34s %12.1f %12s\n", qPrintable(name), ours,
                bare ? qPrintable(QString::number(*bare, 'f', 1)) : "not run");
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    AppModel model(SampleData::populated(std::nullopt), dir.path());

    QList<Row> rows;
    for (const qsizetype size : {1'000'000, 5'000'000}) {
        for (const qsizetype lineLength : {qsizetype(0), size / 100'000}) {
            const QString answer = text(size, lineLength);
            ToolCallResult result;
            result.content = {ToolCallResult::Content::text(answer)};
            const ToolRunOutcome outcome = ToolRunOutcome::finished(result);
            ToolEntry tool;
            tool.name = QStringLiteral("big_text");
            rows.append({QStringLiteral("result %1 MB, %2")
                             .arg(size / 1'000'000)
                             .arg(lineLength ? QStringLiteral("100,000 lines")
                                             : QStringLiteral("one line")),
                         [&model, tool, outcome]() -> QWidget* {
                             return new TryToolSheet(model, nullptr, {QStringLiteral("odd"), tool},
                                                     std::nullopt, outcome);
                         },
                         [answer]() -> QWidget* {
                             auto* edit = new QPlainTextEdit;
                             edit->setReadOnly(true);
                             edit->setPlainText(answer);
                             edit->resize(540, 220);
                             return edit;
                         }});
        }
    }
    for (const qsizetype size : {1'000, 100'000, 1'000'000}) {
        const QString description = text(size, 0);
        rows.append({QStringLiteral("description %1 KB").arg(size / 1'000),
                     [description]() -> QWidget* {
                         auto* label = new ElidedLabel(2, ElidedLabel::Cut::end);
                         label->setFullText(description);
                         label->setToolTip(description);
                         return descriptionColumn(label);
                     },
                     [description]() -> QWidget* {
                         auto* label = new QLabel(description);
                         label->setWordWrap(true);
                         return descriptionColumn(label);
                     },
                     true});
    }

    std::printf("%-34s %12s %12s   (ms, median of %d)\n", "step", "ours", "bare", rounds);
    bool bareStopped[2] = {false, false}; // results, descriptions
    for (const Row& row : rows) {
        QList<double> ours, oursResized, bare, bareResized;
        bool& stopped = bareStopped[row.resizes ? 1 : 0];
        std::unique_ptr<QWidget> kept;
        for (int round = 0; round < rounds; ++round) {
            ours.append(stepMs(row.ours, kept));
            if (row.resizes)
                oursResized.append(resizesMs(kept.get()));
            if (stopped)
                continue;
            bare.append(stepMs(row.bare, kept));
            if (row.resizes)
                bareResized.append(resizesMs(kept.get()));
            if (bare.last() > bareCeilingMs)
                stopped = true;
        }
        const auto bareMedian = [](const QList<double>& values) {
            return values.isEmpty() ? std::optional<double>() : bench::median(values);
        };
        printRow(row.name + QStringLiteral(", open"), bench::median(ours), bareMedian(bare));
        if (row.resizes)
            printRow(row.name + QStringLiteral(", 4 widths"), bench::median(oursResized),
                     bareMedian(bareResized));
    }
    return 0;
}
