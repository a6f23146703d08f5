/*
 * Turns each chosen screen into two PNG files, one per colour scheme, and sums up the outcome as
 * an exit status. Every image gets a fresh model and window, is grabbed from the display in live
 * mode or painted into an image otherwise, and is then encoded, written and counted. A live
 * attempt without an image falls back to painting. Waiting is done by running the event loop, so
 * timers and paints go on meanwhile. The platform has to be chosen before the application object
 * exists, because Qt reads that setting when the object is made.
 */
#include "snapshot/SnapshotRunner.h"

#include "model/AppModel.h"
#include "model/SampleData.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <bitset>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tw {

namespace {

// The waits up to closedSettle are in seconds, the unit settle takes.
constexpr double layoutSettle = 0.6;
constexpr double paintSettle = 0.2;
constexpr double focusWait = 2.0;
constexpr double focusStep = 0.05;
constexpr double liveSettle = 0.7;
constexpr double sheetShownSettle = 1.0;
constexpr double sheetEndedSettle = 0.4;
constexpr double closedSettle = 0.2;
// Pixels per point, for the images and for the off-screen screen alike. The two must agree, or
// pixmaps drawn by the style would have another resolution than the image around them.
constexpr int scale = 2;
constexpr QSize sheetBound{2000, 2000};
constexpr QSize liveHost{980, 760};
constexpr QSize offscreenScreen{2560, 1600};
constexpr qreal designBodyPoints = 9.75; // 13 pixels at 96 dots per inch

constexpr int exitSuccess = 0;
constexpr int exitFailures = 1;
constexpr int exitCannotCreate = 2;

// The length is taken from the converted bytes, since a character can need more than one. The
// flush puts each line out as soon as its image is done, even into a pipe or a file.
void writeLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A screen's top-level window and the view inside it that holds the screen's content.
struct Window {
    // Becomes null by itself when the widget is deleted elsewhere. content is a plain pointer into
    // the same widget tree and must not be used once top is gone.
    QPointer<QWidget> top;
    QWidget* content = nullptr;
    bool framed = false;
};

// Deleting rather than closing: some sheets delete themselves on close.
void dispose(QPointer<QWidget>& window) {
    if (!window)
        return;
    // Deleting the widget also clears the caller's QPointer, so a second dispose of the same
    // window does nothing.
    window->hide();
    delete window.data();
}

// The hint depends on the style and the layout, so both are brought up to date first. The minimum
// hint wins over a smaller size hint, and sheetBound caps the result: a hint of 500 × 2400 asks
// for 500 × 2000.
void fitToHint(QWidget& window) {
    window.ensurePolished();
    if (QLayout* layout = window.layout())
        layout->activate();
    window.resize(window.sizeHint().expandedTo(window.minimumSizeHint()).boundedTo(sheetBound));
}

// Builds and sizes the window but does not show it. The caller owns it through top and ends it
// with dispose. A main window takes the size in its chrome; the other kinds fit their hint.
Window buildWindow(const SnapshotRunner::Screen& screen, AppModel& model, QWidget* host) {
    using Kind = SnapshotRunner::Chrome::Kind;
    Window window;
    QWidget* built = screen.content(model, host);
    switch (screen.chrome.kind) {
    case Kind::mainWindow:
        window.top = built;
        window.framed = true;
        // The central widget leaves out the toolbars, so the debug line can tell the content from
        // the whole window. If none is set, content is null and render takes no picture.
        if (auto* main = qobject_cast<QMainWindow*>(built))
            window.content = main->centralWidget();
        else
            window.content = built;
        built->resize(screen.chrome.size);
        break;
    case Kind::settings:
        window.top = built;
        window.content = built;
        window.framed = true;
        fitToHint(*window.top);
        break;
    case Kind::sheet:
    case Kind::menu:
        window.top = built;
        window.content = built;
        // A widget that is not yet a window is made one here. Setting the flags hides a widget, so
        // this has to come before any show().
        if (!built->isWindow())
            built->setWindowFlags(screen.chrome.kind == Kind::menu ? Qt::FramelessWindowHint
                                                                   : Qt::Dialog);
        fitToHint(*built);
        break;
    }
    return window;
}

// The search covers the whole widget tree, so layouts of nested widgets are included. activate()
// does pending layout work now instead of at a later event, and repaint() paints before it
// returns.
void activateLayouts(QWidget& window) {
    const QList<QLayout*> layouts = window.findChildren<QLayout*>();
    for (QLayout* layout : layouts)
        layout->activate();
    if (QLayout* layout = window.layout())
        layout->activate();
    window.repaint();
}

// The pointer goes to a corner of the screen outside the window, so that the capture shows
// no hover.
void movePointerOff(const QWidget& window, QScreen& screen) {
    const QRect area = screen.geometry();
    const QRect frame = window.frameGeometry();
    // QRect's bottom right lies inside the rectangle: for 1920 × 1080 at the origin it is (1919,
    // 1079), still a point of the screen. A window that covers all four corners leaves the pointer
    // where it is.
    for (const QPoint corner :
         {area.topLeft(), area.bottomRight(), area.topRight(), area.bottomLeft()}) {
        if (!frame.contains(corner)) {
            QCursor::setPos(&screen, corner);
            return;
        }
    }
}

// Centres the window before it is shown, so that it does not appear elsewhere first. In an area of
// 1920 × 1080 at the origin, a 980 × 760 window goes to (959, 539) - (489, 379) = (470, 160).
void showLive(QWidget& window) {
    QScreen* screen = window.screen();
    if (screen)
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    window.raise();
    window.activateWindow();
    if (screen)
        movePointerOff(window, *screen);
}

// A window manager may delay or refuse activation, so the request is repeated after each step,
// about 40 times at most (2.0 / 0.05). Running out of time is no error here: showLiveMainWindow
// checks the state again and words its note accordingly.
void waitForFocus(QWidget& window) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(focusWait);
    while (!window.isActiveWindow() && Clock::now() < deadline) {
        SnapshotRunner::settle(focusStep);
        if (!window.isActiveWindow())
            window.activateWindow();
    }
}

// The window as the X server shows it; a capture of a few colours shows nothing.
QImage grabLive(QWidget& window, const QString& scratch) {
    // runScreens passes the output path as scratch. Removing the file first keeps a picture from
    // an earlier run from staying behind when this one writes none.
    QFile::remove(scratch);
    QScreen* screen = window.screen();
    if (!screen)
        return {};
    const QImage image =
        screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGBA8888);
    // A failed grab gives a null image, which counts 0 colours, so this one test covers both a
    // failed grab and a blank one.
    if (SnapshotRunner::distinctColors(image) <= SnapshotRunner::flatColors)
        return {};
    return image;
}

// A null image in the answer makes runScreens render the same screen off-screen and keep this note
// as the reason.
SnapshotRunner::Rendering showLiveMainWindow(const SnapshotRunner::Screen& screen, AppModel& model,
                                             const QString& scratch) {
    Window window = buildWindow(screen, model, nullptr);
    showLive(*window.top);
    waitForFocus(*window.top);
    SnapshotRunner::settle(liveSettle);
    const QImage image = grabLive(*window.top, scratch);
    // Has to be read while the window still exists, and close to the grab, because it describes
    // the state in which the picture was taken.
    const bool key = window.top->isActiveWindow() &&
                     QGuiApplication::applicationState() == Qt::ApplicationActive;
    dispose(window.top);
    SnapshotRunner::settle(closedSettle);
    if (image.isNull())
        return {{}, SnapshotRunner::nothingCaptured};
    return {image, key ? SnapshotRunner::liveWindow : SnapshotRunner::liveWindowNotKey};
}

// The sheet needs a window to be modal to, so a main window with sample data is shown first. The
// sheet is built on the screen's own model, not on the host's. Only the sheet is grabbed.
SnapshotRunner::Rendering presentLiveSheet(const SnapshotRunner::Screen& screen, AppModel& model,
                                           const QString& scratch, const QString& directory) {
    AppModel hostModel(SampleData::populated(SidebarItem::server(QStringLiteral("notes"))),
                       directory);
    QPointer<QWidget> host = SnapshotRunner::mainContent(hostModel, nullptr);
    host->resize(liveHost);
    showLive(*host);
    waitForFocus(*host);
    SnapshotRunner::settle(liveSettle);

    QPointer<QWidget> sheet = screen.content(model, host);
    if (!sheet->isWindow())
        sheet->setWindowFlags(Qt::Dialog);
    // Qt applies a window's modality when it is shown, so it must be set before show().
    sheet->setWindowModality(Qt::WindowModal);
    fitToHint(*sheet);
    sheet->show();
    SnapshotRunner::settle(sheetShownSettle);
    const QImage image = grabLive(*sheet, scratch);
    // Events ran during the waits, and a sheet may delete itself in them; the QPointer is null
    // then.
    if (sheet)
        sheet->hide();
    SnapshotRunner::settle(sheetEndedSettle);
    // Deleting a parent deletes its children too, so the sheet goes before the host it was built
    // on.
    dispose(sheet);
    dispose(host);
    SnapshotRunner::settle(closedSettle);
    if (image.isNull())
        return {{}, SnapshotRunner::nothingCaptured};
    return {image, SnapshotRunner::liveSheet};
}

QString schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
}

// Goes through number(), so whole values get a decimal as well: a 980 × 760 rectangle at the
// origin gives "(0.0, 0.0, 980.0, 760.0)".
QString rect(const QRect& r) {
    using R = SnapshotRunner;
    return u'(' + R::number(r.x()) + QStringLiteral(", ") + R::number(r.y()) +
           QStringLiteral(", ") + R::number(r.width()) + QStringLiteral(", ") +
           R::number(r.height()) + u')';
}

// Renders, written and counted; answers whether the image counts as a failure.
bool reportImage(const QString& path, const SnapshotRunner::Rendering& rendering, std::FILE* out) {
    if (rendering.image.isNull()) {
        writeLine(out, QStringLiteral("FAILED ") + path + QStringLiteral(": could not render"));
        return true;
    }
    // Encoding into memory first tells an encoding error from a write error, and leaves the file
    // at path untouched when the encoding fails.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !rendering.image.save(&buffer, "PNG")) {
        writeLine(out, QStringLiteral("FAILED ") + path + QStringLiteral(": could not render"));
        return true;
    }
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush. All three steps must
    // succeed for the file to count as written.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(png) == png.size() && file.flush();
    file.close();
    if (!written) {
        writeLine(out, QStringLiteral("FAILED ") + path + QStringLiteral(": could not write"));
        return true;
    }
    // A flat image is already on disk at this point, so it can be looked at, yet it still counts
    // as a failure.
    const int colors = SnapshotRunner::distinctColors(rendering.image);
    const bool flat = colors <= SnapshotRunner::flatColors;
    // Put together piece by piece: a placeholder in the path must stay as it is.
    writeLine(out, (flat ? QStringLiteral("FLAT ") : QString()) + path + u' ' +
                       QString::number(rendering.image.width()) + u'x' +
                       QString::number(rendering.image.height()) + QStringLiteral(" colors=") +
                       QString::number(colors) + u' ' + rendering.note);
    return flat;
}

} // namespace

int SnapshotRunner::distinctColors(const QImage& image) {
    if (image.isNull())
        return 0;
    // Grey and palette images have fewer bytes per pixel; reading them as three would run
    // past the last pixel.
    const QImage pixels = image.format() == QImage::Format_RGBA8888
                              ? image
                              : image.convertToFormat(QImage::Format_RGBA8888);
    constexpr int step = 3;
    constexpr int bytesPerPixel = 4;
    // One bit for each colour of five bits per channel: 2^15 = 32768 bits, or 4 KB, whatever the
    // image's size.
    std::bitset<1 << 15> seen;
    for (int y = 0; y < pixels.height(); y += step) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); x += step) {
            const uchar* pixel = row + x * bytesPerPixel;
            // Dropping the low three bits merges close shades: 250 and 255 both become 31. Red
            // 255, green 128, blue 0 gives 31 << 10 | 16 << 5 | 0 = 32256, the highest possible
            // index being 32767. Alpha is not counted.
            seen.set(size_t((pixel[0] >> 3) << 10 | (pixel[1] >> 3) << 5 | (pixel[2] >> 3)));
        }
    }
    return int(seen.count());
}

QImage SnapshotRunner::capture(QWidget& widget, std::optional<ColorScheme> background) {
    const QSize size = widget.size();
    if (size.width() < 1 || size.height() < 1)
        return {};
    QImage image(size * scale, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    // With this ratio the painter works in the widget's own coordinates while the image holds
    // twice as many pixels each way: a 940 × 640 widget fills 1880 × 1280 pixels.
    image.setDevicePixelRatio(scale);
    // The fill shows wherever the widget paints nothing. Without a background those pixels stay
    // transparent.
    image.fill(background ? Appearance::color(SystemColor::windowBackground, *background)
                          : QColor(Qt::transparent));
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return image;
}

void SnapshotRunner::settle(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // The clock decides when to stop, not the timer: a loop that returns early is started again
    // for the time left. Zero or negative seconds return at once without handling events.
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        // Rounded up, because 0.4 ms rounded down would give a timer of 0 ms and the loop would
        // spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        QEventLoop loop;
        QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

QString SnapshotRunner::number(double value) {
    char buffer[32];
    // to_chars ignores the locale and writes the shortest text that reads back as the same value.
    // That is at most 24 characters, so the buffer suffices. It adds no terminating zero, hence
    // the explicit length below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 980 becomes "980.0" and 1.5 stays as it is. Exponent forms, infinity and NaN get nothing
    // appended.
    if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

QString SnapshotRunner::debugLine(const QString& name, const QRect& window, const QRect& content,
                                  const QSize& fitting) {
    return QStringLiteral("debug ") + name + QStringLiteral(": window ") + rect(window) +
           QStringLiteral(" content ") + rect(content) + QStringLiteral(" fitting (") +
           number(fitting.width()) + QStringLiteral(", ") + number(fitting.height()) + u')';
}

SnapshotRunner::Rendering SnapshotRunner::render(const Screen& screen, AppModel& model,
                                                 ColorScheme scheme) {
    Appearance::apply(scheme);
    Window window = buildWindow(screen, model, nullptr);
    // Must be set before show(). The window then gets its usual polish, show and layout events
    // without appearing on a display.
    window.top->setAttribute(Qt::WA_DontShowOnScreen);
    window.top->show();
    // The first wait lets the events queued by building and showing run. The layouts are then
    // forced through, and the second wait handles what that set off before the capture.
    settle(layoutSettle);
    activateLayouts(*window.top);
    settle(paintSettle);

    if (qEnvironmentVariableIsSet("TARN_WICK_SNAPSHOT_DEBUG") && window.content) {
        // mapTo gives the content's place inside the window, while the window's rectangle in the
        // line is its place on the screen.
        const QRect content(window.content->mapTo(window.top, QPoint()), window.content->size());
        writeLine(stdout, debugLine(screen.name, window.top->geometry(), content,
                                    window.content->sizeHint()));
    }
    // Qt draws no title bar, so a framed window gives its content with the toolbar only.
    Rendering rendering;
    if (window.content) {
        rendering.image = capture(*window.top, scheme);
        rendering.note = window.framed ? frameNotCaptured : contentOnly;
    }
    dispose(window.top);
    return rendering;
}

SnapshotRunner::Rendering SnapshotRunner::renderLive(const Screen& screen, AppModel& model,
                                                     ColorScheme scheme, const QString& scratch,
                                                     const QString& directory) {
    Appearance::apply(scheme);
    switch (screen.chrome.kind) {
    case Chrome::Kind::mainWindow:
        return showLiveMainWindow(screen, model, scratch);
    case Chrome::Kind::sheet:
        return presentLiveSheet(screen, model, scratch, directory);
    case Chrome::Kind::settings:
    case Chrome::Kind::menu:
        break;
    }
    // Settings and menus end here with a null image and an empty note, so runScreens renders them
    // off-screen and uses that rendering's own note.
    return {};
}

// A variable that is set but empty gives an empty list rather than none, and runScreens then
// renders no screen. Names are not trimmed and must match in case; empty parts are dropped, so
// "signin,,activity" gives two names.
std::optional<QStringList> SnapshotRunner::chosenNames() {
    if (!qEnvironmentVariableIsSet("TARN_WICK_SNAPSHOT_SCREENS"))
        return std::nullopt;
    return qEnvironmentVariable("TARN_WICK_SNAPSHOT_SCREENS")
        .split(u',', Qt::SkipEmptyParts, Qt::CaseSensitive);
}

// Only the exact value "1" turns live mode on.
bool SnapshotRunner::liveMode() {
    return qgetenv("TARN_WICK_SNAPSHOT_LIVE") == "1";
}

// The process id keeps runs at the same time apart. It also lets run find the file that
// choosePlatform wrote earlier in the same process.
QString SnapshotRunner::screenConfigPath() {
    return QDir::temp().absoluteFilePath(QStringLiteral("tarn-wick-snapshot-screen-%1.json")
                                             .arg(QCoreApplication::applicationPid()));
}

void SnapshotRunner::choosePlatform() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (liveMode()) {
        if (platform.isEmpty())
            qputenv("QT_QPA_PLATFORM", "xcb");
        return;
    }
    if (!platform.isEmpty() && platform != "offscreen")
        return;
    // One large screen of ratio 2: what the style draws from pixmaps (tool button, tab and
    // menu icons) is then made at the images' resolution, and every window fits on it.
    const QJsonObject screen{{u"name"_qs, u"snapshot"_qs},
                             {u"x"_qs, 0},
                             {u"y"_qs, 0},
                             {u"width"_qs, offscreenScreen.width()},
                             {u"height"_qs, offscreenScreen.height()},
                             {u"logicalDpi"_qs, 96},
                             {u"logicalBaseDpi"_qs, 96},
                             {u"dpr"_qs, scale}};
    QFile config(screenConfigPath());
    const QByteArray json =
        QJsonDocument(QJsonObject{{u"screens"_qs, QJsonArray{screen}}}).toJson();
    // Without a complete file the plain off-screen platform is used. The images still have twice
    // the point size, since capture sets that itself.
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write(json) != json.size()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    // The file is closed, and its buffer written out, when config goes out of scope. That is
    // before the caller can make the application object that reads it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

int SnapshotRunner::runScreens(const QString& directory, const QList<Screen>& screens,
                               std::FILE* out, std::FILE* err) {
    if (!QDir().mkpath(directory)) {
        writeLine(err, QStringLiteral("cannot create ") + directory);
        return exitCannotCreate;
    }
    // Closing a snapshot's last window must not end the run's waits.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const bool live = liveMode();
    const std::optional<QStringList> chosen = chosenNames();
    const QDir folder(directory);
    int failures = 0;
    for (const Screen& screen : screens) {
        // A chosen name that no screen has is passed over without a message and does not change
        // the status.
        if (chosen && !chosen->contains(screen.name))
            continue;
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString path = folder.absoluteFilePath(screen.name + u'-' + schemeName(scheme) +
                                                         QStringLiteral(".png"));
            // A new model for each image keeps changes made while rendering one from showing in
            // the next.
            AppModel model(screen.state, folder.absolutePath());
            Rendering rendering;
            if (live)
                rendering = renderLive(screen, model, scheme, path, folder.absolutePath());
            if (!live || rendering.image.isNull()) {
                // Kept before render replaces the note. A main window whose grab failed ends with
                // "offscreen: screen capture produced nothing", a menu with "offscreen: content
                // only".
                const QString liveNote = rendering.note;
                rendering = render(screen, model, scheme);
                if (live)
                    rendering.note = QStringLiteral("offscreen: ") +
                                     (liveNote.isEmpty() ? rendering.note : liveNote);
            }
            if (reportImage(path, rendering, out))
                ++failures;
        }
    }
    return failures > 0 ? exitFailures : exitSuccess;
}

void SnapshotRunner::run(const QString& directory) {
    // The platform read its screen when the application was made.
    QFile::remove(screenConfigPath());
    // The design's 13-pixel body text, so that a point of the design is a pixel here and
    // every image has the same size on every desktop.
    QFont font = QApplication::font();
    font.setPointSizeF(designBodyPoints);
    QApplication::setFont(font);
    const QString iconPath = qEnvironmentVariable("TARN_WICK_SNAPSHOT_ICON");
    if (!iconPath.isEmpty()) {
        QPixmap icon;
        // If the file cannot be loaded, the window icon stays as it was and the run goes on.
        if (icon.load(iconPath))
            QApplication::setWindowIcon(QIcon(icon));
    }
    const int status = runScreens(directory, screens(), stdout, stderr);
    // std::_Exit flushes no streams and runs no destructors, so output still buffered would be
    // lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // The application object and its threads are left as they are: nothing is to be saved.
    std::_Exit(status);
}

} // namespace tw
