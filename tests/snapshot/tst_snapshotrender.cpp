/*
 * Exercises the rendering side of SnapshotRunner inside the test process: counting colours,
 * capturing a widget, formatting numbers and debug lines, and the report and status of a whole
 * run. Whole runs use a widget that paints a known number of coloured stripes; stripesScreen wraps
 * it as a sheet, and the local runScreens passes it to the runner with temporary files as its
 * output streams, then reads both back as text. The expected sizes and colour counts follow from
 * the stripes, so a change to that widget's default size or hues changes them too.
 */
#include "snapshot/SnapshotRunner.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <cstdio>

using namespace tw;

namespace {

// Paints `colors` vertical stripes of distinct colours, each wide enough to hold grid pixels.
class Stripes : public QWidget {
public:
    // At two pixels per point, the default size gives the 480x120 images expected in the reports.
    // `colors` must be at least 1, because the painting divides by it.
    explicit Stripes(int colors, QSize size = {240, 60})
        : m_colors(colors) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int stripe = width() / m_colors;
        for (int i = 0; i < m_colors; ++i) {
            // The last stripe takes what the integer division leaves over: with 11 colours each
            // stripe is 240 / 11 = 21 wide, ten of them end at 210, and the last fills 210 to 240.
            // A gap there would add the background as another colour.
            const int right = i == m_colors - 1 ? width() : (i + 1) * stripe;
            painter.fillRect(QRect(i * stripe, 0, right - i * stripe, height()),
                             QColor::fromHsv(i * 359 / m_colors, 255, 255));
        }
    }

private:
    int m_colors;
};

// Each call of the content function creates a new widget without a parent; the model and the
// parent passed in are not used.
SnapshotRunner::Screen stripesScreen(const QString& name, int colors) {
    return {name, SnapshotRunner::Chrome::sheet(), PreviewState(),
            [colors](AppModel&, QWidget*) { return new Stripes(colors); }};
}

// What a FILE* received, as text.
QString readBack(std::FILE* stream) {
    // C requires a flush or a repositioning between writing to a stream and reading from it.
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    // Reads in blocks until fread returns 0, so the text may be longer than the buffer.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        bytes.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(bytes);
}

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Separate streams let the tests show that a message went to one and nothing to the other. Files
// from tmpfile are removed when they are closed.
Run runScreens(const QString& folder, const QList<SnapshotRunner::Screen>& screens) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Run run;
    run.status = SnapshotRunner::runScreens(folder, screens, out, err);
    run.out = readBack(out);
    run.err = readBack(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// A new QImage of a given size has undefined pixels until it is filled.
QImage filled(QSize size, QImage::Format format, QColor color) {
    QImage image(size, format);
    image.fill(color);
    return image;
}

} // namespace

class TestSnapshotRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void distinctColors_data();
    void distinctColors();
    void captureBelowOnePointGivesNone();
    void captureIsTwiceThePointSize();
    void numbers_data();
    void numbers();
    void debugLine();
    void flatAndNotFlat_data();
    void flatAndNotFlat();
    void unwritableFile();
    void folderBelowAFile();
    void settleRunsTheEventLoop();

private:
    QTemporaryDir m_folder;
};

// Values from the calling shell could otherwise change which screens run, how they are captured
// and what is printed.
void TestSnapshotRender::initTestCase() {
    qunsetenv("TARN_WICK_SNAPSHOT_SCREENS");
    qunsetenv("TARN_WICK_SNAPSHOT_LIVE");
    qunsetenv("TARN_WICK_SNAPSHOT_DEBUG");
}

void TestSnapshotRender::distinctColors_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("colors");

    QTest::newRow("null") << QImage() << 0;
    QTest::newRow("one colour") << filled({30, 30}, QImage::Format_RGBA8888, Qt::red) << 1;

    // The base values 0x80, 0x40 and 0x20 have their lowest three bits clear, so red runs from
    // 0x80 to 0x87 and the rest is constant. A count of 1 shows that these bits are dropped.
    QImage lowBits(30, 30, QImage::Format_RGBA8888);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            lowBits.setPixelColor(x, y,
                                  QColor(0x80 | (x % 8), 0x40 | (y % 8), 0x20 | ((x + y) % 8)));
    QTest::newRow("lowest three bits only") << lowBits << 1;

    // Pixels whose x and y are both multiples of 3 stay white; the coloured ones lie between the
    // sampled points.
    QImage offGrid = filled({30, 30}, QImage::Format_RGBA8888, Qt::white);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (x % 3 != 0 || y % 3 != 0)
                offGrid.setPixelColor(x, y, QColor::fromHsv((x * 7 + y) % 360, 255, 255));
    QTest::newRow("pattern off the every-third grid") << offGrid << 1;

    // Row 0 lies on the sampled grid and differs from the others in alpha alone.
    QImage alpha = filled({30, 30}, QImage::Format_RGBA8888, QColor(10, 200, 30, 255));
    for (int x = 0; x < 30; ++x)
        alpha.setPixelColor(x, 0, QColor(10, 200, 30, 0));
    QTest::newRow("alpha ignored") << alpha << 1;

    // Stripes three pixels wide put one sampled column in each: 33 / 3 = 11 and 36 / 3 = 12. Red
    // rises in steps of 8, the smallest step that survives dropping the lowest three bits.
    QImage eleven(33, 3, QImage::Format_RGBA8888);
    QImage twelve(36, 3, QImage::Format_RGBA8888);
    for (QImage* image : {&eleven, &twelve})
        for (int x = 0; x < image->width(); ++x)
            for (int y = 0; y < 3; ++y)
                image->setPixelColor(x, y, QColor(8 * (x / 3), 0, 0));
    QTest::newRow("eleven") << eleven << 11;
    QTest::newRow("twelve") << twelve << 12;

    // One byte per pixel, so the pixels beside a sampled one belong to other pixels: grey on
    // the grid, other greys between. Read as three bytes a pixel, they would count as colours,
    // and the last pixel would read past the image.
    QImage grey(31, 31, QImage::Format_Grayscale8);
    // With 31 pixels each way the last index, 30, is a multiple of 3, so the very last pixel is
    // sampled. Sampled rows up to 12 hold 0x10 and those from 15 on hold 0xf0, which makes two
    // colours.
    for (int y = 0; y < 31; ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < 31; ++x)
            row[x] = x % 3 == 0 ? (y < 15 ? 0x10 : 0xf0) : uchar(x * 37);
    }
    QTest::newRow("grey") << grey << 2;
    QTest::newRow("sixteen-bit grey") << grey.convertToFormat(QImage::Format_Grayscale16) << 2;
    QTest::newRow("RGB counts as RGBA") << twelve.convertToFormat(QImage::Format_RGB888) << 12;
}

void TestSnapshotRender::distinctColors() {
    QFETCH(QImage, image);
    QFETCH(int, colors);
    QCOMPARE(SnapshotRunner::distinctColors(image), colors);
}

void TestSnapshotRender::captureBelowOnePointGivesNone() {
    QWidget empty;
    empty.resize(0, 100);
    QVERIFY(SnapshotRunner::capture(empty, ColorScheme::light).isNull());
    empty.resize(100, 0);
    QVERIFY(SnapshotRunner::capture(empty, std::nullopt).isNull());
}

void TestSnapshotRender::captureIsTwiceThePointSize() {
    Stripes two(2, {320, 100});
    const QImage image = SnapshotRunner::capture(two, ColorScheme::dark);
    QCOMPARE(image.size(), QSize(640, 200));
    QCOMPARE(image.format(), QImage::Format_RGBA8888);
    // The drawing is scaled, not cropped: the second stripe fills the right half.
    QCOMPARE(image.pixelColor(100, 100).rgb(), QColor::fromHsv(0, 255, 255).rgb());
    // The second stripe has the hue 1 * 359 / 2 = 179 and starts at point 160, which is pixel 320.
    // Drawn unscaled, the whole widget would end at pixel 320 and not reach this point.
    QCOMPARE(image.pixelColor(630, 190).rgb(), QColor::fromHsv(179, 255, 255).rgb());
}

void TestSnapshotRender::numbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Whole values keep one decimal, where QString::number would give just "940".
    QTest::newRow("whole") << 940.0 << "940.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative") << -12.0 << "-12.0";
    QTest::newRow("fraction") << 12.5 << "12.5";
}

void TestSnapshotRender::numbers() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(SnapshotRunner::number(value), text);
}

void TestSnapshotRender::debugLine() {
    // Rectangles are printed as x, y, width and height; the content starts 19 below the window's
    // top and is 640 - 19 = 621 high.
    QCOMPARE(SnapshotRunner::debugLine(QStringLiteral("signin"), QRect(0, 0, 940, 640),
                                       QRect(0, 19, 940, 621), QSize(431, 380)),
             QStringLiteral("debug signin: window (0.0, 0.0, 940.0, 640.0) content (0.0, 19.0, "
                            "940.0, 621.0) fitting (431.0, 380.0)"));
}

void TestSnapshotRender::flatAndNotFlat_data() {
    QTest::addColumn<int>("colors");
    QTest::addColumn<bool>("flat");
    QTest::newRow("one colour") << 1 << true;
    QTest::newRow("eleven") << 11 << true;
    QTest::newRow("twelve") << 12 << false;
}

// A flat image is still written, marked and counted against the run.
void TestSnapshotRender::flatAndNotFlat() {
    QFETCH(int, colors);
    QFETCH(bool, flat);
    // A folder for each row, such as flat-11, keeps one row from reading the images of another.
    const QString folder = m_folder.filePath(QStringLiteral("flat-%1").arg(colors));
    const Run run = runScreens(folder, {stripesScreen(QStringLiteral("stripes"), colors)});
    QCOMPARE(run.status, flat ? 1 : 0);
    QCOMPARE(run.err, QString());
    QString expected;
    for (const char* scheme : {"light", "dark"}) {
        const QString path = QDir(folder).absoluteFilePath(
            QStringLiteral("stripes-%1.png").arg(QString::fromLatin1(scheme)));
        // The two-string arg fills %1 and %2 in one pass, and the next call fills the %3 that
        // remains.
        expected += QStringLiteral("%1%2 480x120 colors=%3 content only\n")
                        .arg(flat ? QStringLiteral("FLAT ") : QString(), path)
                        .arg(colors);
        const QImage written(path);
        QCOMPARE(written.size(), QSize(480, 120));
    }
    QCOMPARE(run.out, expected);
}

void TestSnapshotRender::unwritableFile() {
    const QString folder = m_folder.filePath(QStringLiteral("blocked"));
    const QString blocked = QDir(folder).absoluteFilePath(QStringLiteral("stripes-light.png"));
    // A folder with the image's own name makes the write fail without relying on permissions,
    // which would not stop root.
    QVERIFY(QDir().mkpath(blocked));
    const Run run = runScreens(folder, {stripesScreen(QStringLiteral("stripes"), 12)});
    QCOMPARE(run.status, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // The run goes on after a failed file: the dark image is still written and reported, and the
    // status 1 records the failure.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("FAILED %1: could not write").arg(blocked));
    QVERIFY2(
        lines.at(1).endsWith(QStringLiteral("stripes-dark.png 480x120 colors=12 content only")),
        qPrintable(lines.at(1)));
}

void TestSnapshotRender::folderBelowAFile() {
    QFile plain(m_folder.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = m_folder.filePath(QStringLiteral("plain/shots"));
    const Run run = runScreens(folder, {stripesScreen(QStringLiteral("stripes"), 12)});
    // Status 2 means that the folder could not be created, as opposed to 1 for a failed or flat
    // image; no report line is printed.
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, QStringLiteral("cannot create ") + folder + u'\n');
    QCOMPARE(run.out, QString());
}

void TestSnapshotRender::settleRunsTheEventLoop() {
    bool fired = false;
    // A zero timer fires only when events are processed, so a plain sleep would leave `fired`
    // false.
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    SnapshotRunner::settle(0.05);
    QVERIFY(fired);
    // settle takes seconds and elapsed() gives milliseconds, so 0.05 has to last at least 50.
    QVERIFY(elapsed.elapsed() >= 50);
    // A negative time must return rather than wait without end.
    SnapshotRunner::settle(-1);
}

QTEST_MAIN(TestSnapshotRender)
#include "tst_snapshotrender.moc"
