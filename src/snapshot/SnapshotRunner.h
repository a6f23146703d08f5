#pragma once

#include "model/ModelTypes.h"
#include "model/PreviewState.h"
#include "views/common/Appearance.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <cstdio>
#include <functional>
#include <optional>

class QWidget;

namespace tw {

class AppModel;

// The developer mode that renders the application's screens from sample data into PNG files,
// light and dark, prints a line per file and ends the process with 0, 1 or 2.
class SnapshotRunner {
public:
    // How a screen is framed.
    struct Chrome {
        enum class Kind { mainWindow, settings, sheet, menu };

        Kind kind = Kind::sheet;
        QSize size;                             // mainWindow only, in points
        SettingsTab tab = SettingsTab::general; // settings only

        static Chrome mainWindow(QSize size) { return {Kind::mainWindow, size, {}}; }
        static Chrome settings(SettingsTab tab) { return {Kind::settings, {}, tab}; }
        static Chrome sheet() { return {Kind::sheet, {}, {}}; }
        static Chrome menu() { return {Kind::menu, {}, {}}; }
        // Only main windows and sheets are ever shown on a screen.
        bool showsLive() const { return kind == Kind::mainWindow || kind == Kind::sheet; }

        bool operator==(const Chrome&) const = default;
    };

    // Builds the screen's view around the model; the caller owns it. `host` is the window a
    // sheet is presented over, or none.
    using Content = std::function<QWidget*(AppModel& model, QWidget* host)>;

    struct Screen {
        QString name;
        Chrome chrome;
        PreviewState state;
        Content content;
    };

    // A bitmap (null when there is none) and how it was obtained.
    struct Rendering {
        QImage image;
        QString note;
    };

    static inline const QString frameNotCaptured =
        QStringLiteral("content only: the frame view could not be captured");
    static inline const QString contentOnly = QStringLiteral("content only");
    static inline const QString liveWindow = QStringLiteral("live window");
    static inline const QString liveWindowNotKey = QStringLiteral("live window (not key)");
    static inline const QString liveSheet = QStringLiteral("live sheet");
    static inline const QString nothingCaptured = QStringLiteral("screen capture produced nothing");
    // An image of this many colours or fewer is flat.
    static constexpr int flatColors = 11;
    static constexpr QSize minimumMain{760, 480};

    // The nineteen catalogued screens, built afresh on each call.
    static QList<Screen> screens();
    // The main window's content: the root view, at least 760 × 480.
    static QWidget* mainContent(AppModel& model, QWidget* host);

    // Off-screen, at twice the point size, over the window colour of the scheme.
    static Rendering render(const Screen& screen, AppModel& model, ColorScheme scheme);
    // Shows main windows and sheets on the screen and grabs them; settings and menus give none
    // with an empty note. `scratch` is the output file, `directory` the output folder.
    static Rendering renderLive(const Screen& screen, AppModel& model, ColorScheme scheme,
                                const QString& scratch, const QString& directory);

    // Distinct colours among every third pixel of every third row, counting the top five bits
    // of red, green and blue. A null image has none.
    static int distinctColors(const QImage& image);
    // The widget drawn at twice its size over `background`'s window colour; none below 1 × 1.
    static QImage capture(QWidget& widget, std::optional<ColorScheme> background);
    // Runs the event loop until `seconds` have passed on the steady clock.
    static void settle(double seconds);

    // "debug <name>: window (x, y, w, h) content (x, y, w, h) fitting (w, h)".
    static QString debugLine(const QString& name, const QRect& window, const QRect& content,
                             const QSize& fitting);
    // A number with a decimal point and at least one digit after it.
    static QString number(double value);

    // Renders the chosen screens into `directory` and ends the process. Expects the bare
    // application object to exist.
    [[noreturn]] static void run(const QString& directory);
    // The run without ending the process: answers the exit status.
    static int runScreens(const QString& directory, const QList<Screen>& screens, std::FILE* out,
                          std::FILE* err);
    // The screen names of TARN_WICK_SNAPSHOT_SCREENS; none when it is absent (every screen).
    static std::optional<QStringList> chosenNames();
    // Before the application object exists: keeps an explicit Qt platform other than a plain
    // "offscreen", else picks the off-screen one with a screen of ratio 2 (described in the
    // file at screenConfigPath()), or the X server's in live mode.
    static void choosePlatform();
    static QString screenConfigPath();
    static bool liveMode();
};

} // namespace tw
