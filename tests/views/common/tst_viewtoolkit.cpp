/*
 * Checks the shared view parts (symbols, palettes, styles, buttons, labels, forms and
 * confirmations) by drawing real widgets into images and measuring pixels, or by sending them keys
 * and clicks and reading their state. Many of the tests work on the application's one palette,
 * which Appearance::apply replaces, so init() puts the light scheme back before each test. The
 * drawing tests share a few helpers that count ink of a colour, draw at twice the resolution or
 * find the strongest contrast along a row. The test of the desktop's colour scheme plays the
 * portal itself on a second bus connection and needs a session bus.
 */
#include "Contrast.h"
#include "TestPaths.h"
#include "WindowChecks.h"
#include "views/common/Appearance.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/Confirmation.h"
#include "views/common/ElidedLabel.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/GroupedForm.h"
#include "views/common/Spinner.h"
#include "views/common/StatusIndicator.h"
#include "views/common/StringOrder.h"
#include "views/common/SwitchButton.h"
#include "views/common/SymbolView.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/settings/MachineRow.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest/QTest>

using namespace tw;

// Test table cells are stored as QVariant, so a type used as a column has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(tw::ControlSize)
Q_DECLARE_METATYPE(tw::SystemColor)
Q_DECLARE_METATYPE(QPalette::ColorGroup)
Q_DECLARE_METATYPE(QStyle::PrimitiveElement)
Q_DECLARE_METATYPE(tw::Confirmation::Role)

namespace {

// Every symbol the views name.
const QStringList viewSymbols = {
    u"arrow.clockwise"_qs,
    u"arrow.left.arrow.right.circle"_qs,
    u"arrow.left.arrow.right.circle.fill"_qs,
    u"arrow.triangle.2.circlepath"_qs,
    u"calendar"_qs,
    u"checklist"_qs,
    u"checkmark.circle"_qs,
    u"checkmark.circle.fill"_qs,
    u"chevron.right"_qs,
    u"circle"_qs,
    u"circle.dotted"_qs,
    u"circle.fill"_qs,
    u"clock.arrow.circlepath"_qs,
    u"desktopcomputer"_qs,
    u"envelope"_qs,
    u"exclamationmark.circle"_qs,
    u"exclamationmark.triangle"_qs,
    u"exclamationmark.triangle.fill"_qs,
    u"gearshape"_qs,
    u"globe"_qs,
    u"hammer.fill"_qs,
    u"house"_qs,
    u"key.fill"_qs,
    u"laptopcomputer"_qs,
    u"lock.shield"_qs,
    u"macmini"_qs,
    u"magnifyingglass"_qs,
    u"message"_qs,
    u"minus.circle"_qs,
    u"note.text"_qs,
    u"pause.circle"_qs,
    u"pause.circle.fill"_qs,
    u"person.crop.circle"_qs,
    u"plus"_qs,
    u"server.rack"_qs,
    u"sidebar.left"_qs,
    u"terminal"_qs,
    u"xmark.octagon.fill"_qs,
};

QString schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? u"dark"_qs : u"light"_qs;
}

// offColourPixels is a part of opaquePixels, not a separate group. A blank image has zero of both,
// so a check for no off-colour pixels says something only together with a lower bound on
// opaquePixels.
struct Ink {
    int opaquePixels = 0;
    int offColourPixels = 0;
};

// Counts the clearly drawn pixels and those among them that are not `expected`.
Ink inkOf(const QImage& drawn, const QColor& expected) {
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint pixels at smoothed edges are left out: at low alpha the colour has few steps
            // left after premultiplying, and converting it back would miss the expected colour by
            // rounding alone.
            if (pixel.alpha() < 160)
                continue;
            ++ink.opaquePixels;
            // Each channel may be off by 3 to allow for the same rounding. An expected red of 100
            // accepts 97 to 103, and one channel outside its range is enough to count the pixel.
            if (qAbs(pixel.red() - expected.red()) > 3 ||
                qAbs(pixel.green() - expected.green()) > 3 ||
                qAbs(pixel.blue() - expected.blue()) > 3)
                ++ink.offColourPixels;
        }
    }
    return ink;
}

QImage painted(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // The image starts transparent so that what inkOf() counts afterwards is the symbol's own ink
    // and no background.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect(), Qt::AlignCenter, mode);
    return image;
}

// The desktop portal's settings interface, answering one colour-scheme value.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint preference = 0;

public Q_SLOTS:
    // Answers the one setting the application asks for and gives an empty string for anything
    // else, which a reader must not take for a number.
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != u"org.freedesktop.appearance" || key != u"color-scheme")
            return QDBusVariant(QString());
        // Older portals wrap the value twice; the reader must unwrap it.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(preference)));
    }
};

// Hears the portal's setting changes on the connection the application listens on, after it:
// a change heard here has reached the application too.
class SettingListener : public QObject {
    Q_OBJECT

public:
    QStringList keys;

public Q_SLOTS:
    void heard(const QDBusMessage& message) {
        // The arguments of SettingChanged are group, key and value, so index 1 is the key. value()
        // gives an invalid QVariant when the message is shorter, which becomes an empty string
        // here.
        keys.append(message.arguments().value(1).toString());
    }
};

// The widget drawn the way the snapshot draws a window: into an image of twice its size.
QImage grabAtRatioTwo(QWidget& widget) {
    // The image has twice the widget's pixels on each side and a ratio of 2, so the painter still
    // works in the widget's own coordinates: a 16 by 16 widget fills 32 by 32 pixels. Rendering
    // without DrawWindowBackground leaves transparent what the widget does not paint itself.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The strongest contrast against `background` along the middle row, from the left end to `to`.
qreal edgeContrast(const QImage& image, const QColor& background, int to) {
    // Two equal colours have a contrast of 1, the lowest possible, so the search starts there. The
    // end `to` is not included and counts image pixels, so a caller drawing at ratio 2 has to
    // double a length measured on the widget.
    qreal strongest = 1;
    const int y = image.height() / 2;
    for (int x = 0; x < to; ++x)
        strongest = qMax(strongest, test::contrast(image.pixelColor(x, y), background));
    return strongest;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot with the same name before it. A new test with a table needs both slots
// declared here.
class TestViewToolkit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void everySymbolPaintsInTheAskedColour_data();
    void everySymbolPaintsInTheAskedColour();
    void symbolTintFollowsThePaletteAtPaintTime();
    void unknownSymbolIsNull();
    void menuSymbolKeepsItsColourAndSize();
    void symbolViewIsSharpInARatioTwoImage_data();
    void symbolViewIsSharpInARatioTwoImage();

    void palettesSetEveryRoleOfEveryGroup_data();
    void palettesSetEveryRoleOfEveryGroup();
    void namedColoursDifferPerScheme();
    void scrollBarsAreFlat_data();
    void scrollBarsAreFlat();
    void fieldEdgesStandOut_data();
    void fieldEdgesStandOut();
    void quietStatesStandOut_data();
    void quietStatesStandOut();
    void fieldTextStandsInsideItsFrame_data();
    void fieldTextStandsInsideItsFrame();
    void fieldShowsTheStartOfTextItWasGiven();
    void tabIntoAFormBringsTheControlIntoView();
    void thisComputerCapsuleStandsOut_data();
    void thisComputerCapsuleStandsOut();
    void appearanceFollowsTheDesktopPortal();
    void appearanceWithoutPortalStaysLight();

    void textStylesAndFooter();
    void stylesFollowAnAppearanceChange();
    void buttonTextsShowAmpersands();
    void buttonsShareOnePaddingAndHeight_data();
    void buttonsShareOnePaddingAndHeight();

    void confirmationKeys_data();
    void confirmationKeys();
    void confirmationShowsPlainText();

    void emptyStatePanel();
    void switchAndSpinner();
    void formSectionRowsAndFooter();
    void formSectionsShareOneLabelColumn();

    void standardStringOrder_data();
    void standardStringOrder();

    void elidedLabelBreaksWhereTheWidthEnds_data();
    void elidedLabelBreaksWhereTheWidthEnds();
    void elidedLabelHeightFollowsTextAndFont();
    void elidedLabelCutsProseAtItsLastLine_data();
    void elidedLabelCutsProseAtItsLastLine();
    void elidedLabelShowsALongTextByItsStart_data();
    void elidedLabelShowsALongTextByItsStart();
};

void TestViewToolkit::init() {
    // A test may end with the dark scheme applied, also when a check stops it half-way. Later
    // tests compare with light colours without applying that scheme first, so they depend on this
    // line.
    Appearance::apply(ColorScheme::light);
}

void TestViewToolkit::everySymbolPaintsInTheAskedColour_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ColorScheme>("scheme");
    for (const QString& name : viewSymbols) {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
            QTest::addRow("%s %s", qPrintable(name), qPrintable(schemeName(scheme)))
                << name << scheme;
    }
}

void TestViewToolkit::everySymbolPaintsInTheAskedColour() {
    QFETCH(QString, name);
    QFETCH(ColorScheme, scheme);
    Appearance::apply(scheme);
    QVERIFY(Symbols::exists(name));
    // Read after apply(), since the icons without a colour of their own are expected to take their
    // tint from the application's palette as it is now.
    const QPalette palette = QApplication::palette();

    const Ink text = inkOf(painted(Symbols::icon(name), 24), palette.color(QPalette::WindowText));
    // A blank drawing would pass the colour check that follows, because it has no wrong pixels
    // either. This bound rules that out.
    QVERIFY2(text.opaquePixels > 12, "the symbol draws next to nothing at 24 px");
    QCOMPARE(text.offColourPixels, 0);

    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    // The disabled drawing must use the palette's Disabled group, not a faded version of the
    // normal tint, which inkOf() would count as off-colour or skip as too faint.
    QCOMPARE(inkOf(painted(Symbols::icon(name), 16, QIcon::Disabled), disabled).offColourPixels, 0);

    const QColor orange = Appearance::color(SystemColor::orange, scheme);
    // Here the caller fixes the colour, so the palette must have no say. The side of 16 at a ratio
    // of 2 gives 32 by 32 real pixels.
    const Ink fixed = inkOf(Symbols::pixmap(name, orange, 16, 2.0).toImage(), orange);
    QVERIFY(fixed.opaquePixels > 12);
    QCOMPARE(fixed.offColourPixels, 0);
}

void TestViewToolkit::symbolTintFollowsThePaletteAtPaintTime() {
    // The same icon object is painted before and after the change of scheme. A tint fixed when the
    // icon was made would pass the first check and fail the one after apply().
    const QIcon icon = Symbols::icon(u"gearshape"_qs, QPalette::WindowText);
    const QColor lightText = QApplication::palette().color(QPalette::WindowText);
    QCOMPARE(inkOf(painted(icon, 24), lightText).offColourPixels, 0);

    Appearance::apply(ColorScheme::dark);
    const QColor darkText = QApplication::palette().color(QPalette::WindowText);
    // If both schemes had the same text colour, the next check would prove nothing.
    QVERIFY(darkText != lightText);
    QCOMPARE(inkOf(painted(icon, 24), darkText).offColourPixels, 0);

    // On a widget, the widget's own palette decides.
    QPalette own = QApplication::palette();
    own.setColor(QPalette::WindowText, QColor(0x12, 0x80, 0x40));
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An icon painted inside a paintEvent finds the widget as the painter's device, and with it
    // the widget's palette. Painting straight into an image, as painted() does, cannot show this
    // case.
    struct Painter : QWidget {
        QIcon icon;
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            icon.paint(&painter, rect());
        }
    } canvas;
    canvas.icon = icon;
    canvas.setPalette(own);
    canvas.setAttribute(Qt::WA_TranslucentBackground);
    canvas.resize(24, 24);
    // DrawChildren without DrawWindowBackground keeps the window colour out of the image, so the
    // pixels counted below belong to the symbol.
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(inkOf(image, QColor(0x12, 0x80, 0x40)).offColourPixels, 0);
    QVERIFY(inkOf(image, QColor(0x12, 0x80, 0x40)).opaquePixels > 12);
}

void TestViewToolkit::unknownSymbolIsNull() {
    // The last name is shaped like a path to a symbol that does exist, so it checks that names are
    // looked up as names and cannot step through folders. The null string stands for a symbol that
    // was not set.
    for (const QString& name : {u"no.such.symbol"_qs, QString(), u"../symbols/circle"_qs}) {
        QVERIFY(!Symbols::exists(name));
        QVERIFY(Symbols::icon(name).isNull());
        QVERIFY(Symbols::icon(name, QColor(Qt::red)).isNull());
        QVERIFY(Symbols::pixmap(name, Qt::red, 16).isNull());
        QVERIFY(Symbols::menuSymbol(name, Qt::red).isNull());
    }
    // Shows that the set of symbols is there at all. With an empty set the checks above would pass
    // for the wrong reason.
    QVERIFY(Symbols::names().contains(u"circle"_qs));
}

void TestViewToolkit::menuSymbolKeepsItsColourAndSize() {
    const QColor green = Appearance::color(SystemColor::green, ColorScheme::light);
    const QIcon icon = Symbols::menuSymbol(u"circle.fill"_qs, green);
    const int side = qRound(ViewStyle::scaled(12));
    // A menu asks for its own icon size; the symbol stays at 12 points inside it.
    QCOMPARE(icon.actualSize(QSize(32, 32)), QSize(side, side));
    // Asked for 32 by 32, the icon must hand out its own smaller size. Scaled up, it would fill
    // the menu's icon column and outgrow the text beside it.
    const QPixmap pixmap = icon.pixmap(QSize(32, 32));
    QCOMPARE(pixmap.size(), QSize(side, side));
    // Unlike Symbols::icon, a menu symbol keeps the colour it was made with. The scheme is
    // switched so that a tint taken from the palette would show up as off-colour pixels.
    Appearance::apply(ColorScheme::dark);
    QCOMPARE(inkOf(icon.pixmap(QSize(32, 32)).toImage(), green).offColourPixels, 0);
    // A disabled menu row keeps its symbol's colour.
    QCOMPARE(inkOf(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), green).offColourPixels,
             0);
    QVERIFY(inkOf(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), green).opaquePixels > 12);
}

void TestViewToolkit::palettesSetEveryRoleOfEveryGroup_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::newRow("light") << ColorScheme::light;
    QTest::newRow("dark") << ColorScheme::dark;
}

void TestViewToolkit::palettesSetEveryRoleOfEveryGroup() {
    QFETCH(ColorScheme, scheme);
    const QPalette palette = Appearance::palette(scheme);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role == QPalette::NoRole)
                continue;
            // isBrushSet tells whether the role was set explicitly. A role that was left out would
            // still return some default colour, so looking at the colour alone would not find the
            // gap.
            QVERIFY2(palette.isBrushSet(group, QPalette::ColorRole(role)),
                     qPrintable(QStringLiteral("group %1 role %2").arg(group).arg(role)));
        }
        // Readable: text stands out from its background, disabled text less so but still.
        const int window = palette.color(group, QPalette::Window).lightness();
        const int text = palette.color(group, QPalette::WindowText).lightness();
        // Lightness runs from 0 to 255. A window of 240 with text of 40 differs by 200 and passes
        // in any group, while text of 150 differs by 90, enough for the disabled group only.
        QVERIFY(qAbs(window - text) >= (group == QPalette::Disabled ? 60 : 150));
        const int base = palette.color(group, QPalette::Base).lightness();
        const int placeholder = palette.color(group, QPalette::PlaceholderText).lightness();
        QVERIFY(qAbs(base - placeholder) >= 50);
    }
    // The scheme must be readable back from the palette, because other code is handed a palette
    // and has to find out which scheme's colours belong to it.
    QCOMPARE(Appearance::schemeOf(palette), scheme);
}

void TestViewToolkit::scrollBarsAreFlat_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<bool>("enabled");
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QTest::addRow("%s", qPrintable(schemeName(scheme))) << scheme << true;
        QTest::addRow("%s disabled", qPrintable(schemeName(scheme))) << scheme << false;
    }
}

// Groove and handle are each one opaque colour (no gradient to blend on every paint), and the
// handle stays visible against the groove.
void TestViewToolkit::scrollBarsAreFlat() {
    QFETCH(ColorScheme, scheme);
    QFETCH(bool, enabled);
    Appearance::apply(scheme);
    // The expected colours below are worked out by ApplicationStyle, so the comparison has a
    // meaning only when that style draws the bar.
    QVERIFY(qobject_cast<ApplicationStyle*>(QApplication::style()));

    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    // By the usual Qt formula the handle takes pageStep / (range + pageStep) of the groove, here
    // 25 / 125, a fifth. At a height of 400 that leaves a long stretch of bare groove below the
    // handle to look at.
    bar.setPageStep(25);
    bar.setValue(0);
    bar.setEnabled(enabled);
    bar.resize(bar.sizeHint().width(), 400);
    const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The option repeats the bar's settings by hand, as the bar does not give out its own. Range,
    // page step and value must match those set above, or the rectangles would not lie where the
    // bar was drawn.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 25;
    option.sliderPosition = option.sliderValue = 0;
    const QRect handle = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarGroove, &bar);
    // The loops below run over these two stretches. The bounds make sure that they are long enough
    // for the loops to look at many pixels instead of none.
    QVERIFY(handle.height() > 20 && groove.bottom() > handle.bottom() + 100);

    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const QPalette palette = QApplication::palette();
    const QColor grooveColour =
        ApplicationStyle::mixed(palette, group, ApplicationStyle::grooveShare);
    const QColor handleColour = ApplicationStyle::mixed(
        palette, group,
        enabled ? ApplicationStyle::handleShare : ApplicationStyle::disabledHandleShare);
    // Two pixels at each end are left out because the ends of the handle may be rounded and
    // smoothed. The handle is read along its middle column only, the groove across the full width
    // of the bar.
    for (int y = handle.top() + 2; y < handle.bottom() - 2; ++y)
        QCOMPARE(image.pixelColor(handle.center().x(), y), handleColour);
    for (int y = handle.bottom() + 2; y < groove.bottom() - 2; ++y) {
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixelColor(x, y), grooveColour);
    }
    // A disabled bar may be fainter, but its handle must still be told apart from the groove: a
    // difference of 15 in lightness is enough there, against 40 for one in use.
    QVERIFY(qAbs(handleColour.lightness() - grooveColour.lightness()) >= (enabled ? 40 : 15));
}

void TestViewToolkit::namedColoursDifferPerScheme() {
    for (SystemColor color : {SystemColor::green, SystemColor::orange, SystemColor::red,
                              SystemColor::secondaryLabel, SystemColor::separator}) {
        QVERIFY(Appearance::color(color, ColorScheme::light) !=
                Appearance::color(color, ColorScheme::dark));
        // init() has applied the light scheme, so getting the dark colour here shows that the
        // palette passed in decides and not the one the application is using.
        QCOMPARE(Appearance::color(color, Appearance::palette(ColorScheme::dark)),
                 Appearance::color(color, ColorScheme::dark));
    }
}

void TestViewToolkit::appearanceFollowsTheDesktopPortal() {
    TW_REQUIRE_SERVICE(QDBusConnection::sessionBus().isConnected(), u"D-Bus session bus"_qs);
    // The portal gets a connection of its own, separate from the session connection the
    // application uses, so calls and signals travel over the bus as they do between two programs.
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_qs);
    FakePortal portal;
    portal.preference = 1;
    // The object is registered before the service name is claimed. Once the name can be seen on
    // the bus, a call to Read already finds something that answers.
    QVERIFY(portalBus.registerObject(u"/org/freedesktop/portal/desktop"_qs, &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService(u"org.freedesktop.portal.Desktop"_qs));
    // A failed check returns from the test at once, so the name is given up in a guard. Declared
    // after the portal, the guard runs before the portal is destroyed, and no later test meets the
    // fake service.
    auto cleanup = qScopeGuard([&] {
        portalBus.unregisterService(u"org.freedesktop.portal.Desktop"_qs);
        QDBusConnection::disconnectFromBus(u"fake-portal"_qs);
    });

    Appearance appearance;
    QSignalSpy changes(&appearance, &Appearance::schemeChanged);
    appearance.followDesktop();
    // The preference of 1 means dark. The check waits with the event loop running, as an answer
    // over the bus may come later than the call to followDesktop().
    QTRY_COMPARE(appearance.scheme(), ColorScheme::dark);
    QCOMPARE(Appearance::schemeOf(QApplication::palette()), ColorScheme::dark);

    auto announce = [&](uint preference) {
        QDBusMessage signal =
            QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_qs,
                                       u"org.freedesktop.portal.Settings"_qs, u"SettingChanged"_qs);
        // The signal wraps the value once, while Read above wraps it twice, so both forms are read
        // in this test.
        signal << u"org.freedesktop.appearance"_qs << u"color-scheme"_qs
               << QVariant::fromValue(QDBusVariant(preference));
        QVERIFY(portalBus.send(signal));
    };
    announce(2);
    QTRY_COMPARE(appearance.scheme(), ColorScheme::light);
    QCOMPARE(Appearance::schemeOf(QApplication::palette()), ColorScheme::light);

    // A forced scheme holds against the desktop's later changes.
    appearance.force(ColorScheme::dark);
    // Counted after force(), so the change that force() itself may announce is not taken for one
    // coming from the desktop.
    const int before = changes.count();
    SettingListener listener;
    QVERIFY(QDBusConnection::sessionBus().connect(
        u"org.freedesktop.portal.Desktop"_qs, u"/org/freedesktop/portal/desktop"_qs,
        u"org.freedesktop.portal.Settings"_qs, u"SettingChanged"_qs, &listener,
        SLOT(heard(QDBusMessage))));
    // Either value would turn the scheme to light if the application still listened to the
    // desktop, so staying dark cannot be a coincidence.
    announce(2);
    announce(0);
    // A change of something else, sent last: once it is heard, the two before it have reached
    // the application.
    QDBusMessage marker =
        QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_qs,
                                   u"org.freedesktop.portal.Settings"_qs, u"SettingChanged"_qs);
    marker << u"org.example.test"_qs << u"marker"_qs << QVariant::fromValue(QDBusVariant(0u));
    QVERIFY(portalBus.send(marker));
    // Waiting for the marker replaces a fixed pause: messages from one sender arrive in the order
    // they were sent, so the checks below do not run before the two changes were delivered.
    QTRY_VERIFY(listener.keys.contains(u"marker"_qs));
    QCOMPARE(appearance.scheme(), ColorScheme::dark);
    QCOMPARE(changes.count(), before);
}

void TestViewToolkit::appearanceWithoutPortalStaysLight() {
    // Starts from dark so that the light scheme at the end has to come from followDesktop() and
    // not from init().
    Appearance::apply(ColorScheme::dark);
    // The name belongs to no open connection, which gives a disconnected one without touching the
    // real session bus.
    Appearance appearance(QDBusConnection(u"not-connected"_qs));
    appearance.followDesktop();
    QCOMPARE(appearance.scheme(), ColorScheme::light);
    QCOMPARE(Appearance::schemeOf(QApplication::palette()), ColorScheme::light);
    QCOMPARE(Appearance::schemeFromPortal(QVariant(1u)), ColorScheme::dark);
    QCOMPARE(Appearance::schemeFromPortal(QVariant(0u)), ColorScheme::light);
    // A value of the wrong type counts as no preference and gives light, even if it is the word
    // "dark".
    QCOMPARE(Appearance::schemeFromPortal(QVariant(u"dark"_qs)), ColorScheme::light);
}

void TestViewToolkit::textStylesAndFooter() {
    const QFont body = ViewStyle::font(TextStyle::body);
    QCOMPARE(body.family(), u"DejaVu Sans"_qs);
    QCOMPARE(body.pointSizeF(), QApplication::font().pointSizeF());
    QCOMPARE(ViewStyle::font(TextStyle::callout, true).family(), u"DejaVu Sans Mono"_qs);
    QVERIFY(ViewStyle::font(TextStyle::largeTitle).pointSizeF() >
            ViewStyle::font(TextStyle::title2).pointSizeF());
    QVERIFY(ViewStyle::font(TextStyle::footnote).pointSizeF() < body.pointSizeF());
    QVERIFY(ViewStyle::font(TextStyle::headline).weight() > body.weight());

    // Made without a parent, the label belongs to the caller, hence the unique_ptr. In
    // stylesFollowAnAppearanceChange the window passed as parent owns it instead.
    std::unique_ptr<QLabel> footer(ViewStyle::formFooter(u"<b>Use</b> up to 16 letters."_qs));
    QCOMPARE(footer->textFormat(), Qt::PlainText);
    QVERIFY(footer->wordWrap());
    QCOMPARE(footer->font().pointSizeF(), ViewStyle::font(TextStyle::footnote).pointSizeF());
    QCOMPARE(footer->palette().color(QPalette::WindowText),
             Appearance::color(SystemColor::secondaryLabel, ColorScheme::light));
    QCOMPARE(footer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    std::unique_ptr<QLabel> error(ViewStyle::formFooter(u"Bad name."_qs, SystemColor::red));
    QCOMPARE(error->palette().color(QPalette::WindowText),
             Appearance::color(SystemColor::red, ColorScheme::light));
}

void TestViewToolkit::stylesFollowAnAppearanceChange() {
    QWidget window;
    QLabel* error = ViewStyle::formFooter(u"Bad name."_qs, SystemColor::red, &window);
    auto* save = new QPushButton(u"Save"_qs, &window);
    ViewStyle::styleButton(save, ButtonKind::prominent);
    auto* signOut = new QPushButton(u"Sign Out"_qs, &window);
    ViewStyle::styleButton(signOut, ButtonKind::link);
    // There is no layout here to size the button, and fillOf() picks its pixel in proportion to
    // the button's size, so the button needs its proper size first.
    save->resize(save->sizeHint());
    // Grabs the button anew on each call, so the colour is the one drawn now. For a width of 80
    // the pixel lies at x = 10, half-way down.
    auto fillOf = [&] {
        // Left of the text, inside the capsule.
        return save->grab().toImage().pixelColor(save->width() / 8, save->height() / 2);
    };
    QCOMPARE(fillOf(), Appearance::palette(ColorScheme::light).color(QPalette::Highlight));
    QCOMPARE(signOut->palette().color(QPalette::ButtonText),
             Appearance::palette(ColorScheme::light).color(QPalette::Link));

    // Nothing is styled again after this line: the label and both buttons have to pick up the new
    // scheme by themselves.
    Appearance::apply(ColorScheme::dark);
    QCOMPARE(error->palette().color(QPalette::WindowText),
             Appearance::color(SystemColor::red, ColorScheme::dark));
    QCOMPARE(fillOf(), Appearance::palette(ColorScheme::dark).color(QPalette::Highlight));
    QCOMPARE(signOut->palette().color(QPalette::ButtonText),
             Appearance::palette(ColorScheme::dark).color(QPalette::Link));

    // A second colour replaces the first instead of fighting it.
    ViewStyle::setForeground(error, SystemColor::secondaryLabel);
    // The scheme changes after the second setForeground(). If the first colour were still
    // followed, this change would bring the red back.
    Appearance::apply(ColorScheme::light);
    QCOMPARE(error->palette().color(QPalette::WindowText),
             Appearance::color(SystemColor::secondaryLabel, ColorScheme::light));
}

void TestViewToolkit::buttonTextsShowAmpersands() {
    // Qt takes a single "&" in a button's text as the mark of a shortcut letter and does not draw
    // it. Doubled, it is drawn as one, so "R&&D" reads as "R&D" on the screen.
    QCOMPARE(ViewStyle::literalMnemonic(u"Remove R&D…"_qs), u"Remove R&&D…"_qs);
    EmptyStatePanel panel(u"server.rack"_qs, u"No Servers Yet"_qs);
    // The panel doubles the "&" itself, so callers pass the plain text. Doubling it before the
    // call would show two.
    QPushButton* button = panel.addButton(u"Q&A"_qs);
    QCOMPARE(button->text(), u"Q&&A"_qs);
}

void TestViewToolkit::confirmationKeys_data() {
    QTest::addColumn<Confirmation::Role>("role");
    QTest::addColumn<QString>("how"); // a key, or "close"
    QTest::addColumn<bool>("acts");

    QTest::newRow("Return acts") << Confirmation::Role::normal << u"return"_qs << true;
    QTest::newRow("Escape cancels") << Confirmation::Role::normal << u"escape"_qs << false;
    QTest::newRow("closing cancels") << Confirmation::Role::normal << u"close"_qs << false;
    // For a destructive question Return must not be a way to agree: of the destructive rows only
    // the click on the action button acts.
    QTest::newRow("destructive: Return cancels")
        << Confirmation::Role::destructive << u"return"_qs << false;
    QTest::newRow("destructive: Escape cancels")
        << Confirmation::Role::destructive << u"escape"_qs << false;
    QTest::newRow("destructive: closing cancels")
        << Confirmation::Role::destructive << u"close"_qs << false;
    QTest::newRow("destructive: its button acts")
        << Confirmation::Role::destructive << u"click"_qs << true;
}

void TestViewToolkit::confirmationKeys() {
    QFETCH(Confirmation::Role, role);
    QFETCH(QString, how);
    QFETCH(bool, acts);

    QWidget window;
    window.resize(400, 300);
    window.show();
    // Both callbacks write to these locals by reference, so the box has to be gone before the
    // function ends. The wait for box.isNull() below sees to that.
    int actions = 0;
    int cancels = 0;
    QPointer<QMessageBox> box = Confirmation::open(
        &window, {u"Remove “notes”?"_qs, u"Agents lose it."_qs, u"Remove"_qs, role},
        [&] { ++actions; }, [&] { ++cancels; });
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    // An ordinary dialog with a title bar: Wayland draws none for a sheet.
    QCOMPARE(box->windowType(), Qt::Dialog);
    QVERIFY(box->windowFlags() & Qt::WindowTitleHint);
    QVERIFY(!(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(box->isVisible());

    QAbstractButton* cancel = box->button(QMessageBox::Cancel);
    QVERIFY(cancel);
    QAbstractButton* action = nullptr;
    // The action button is an added one without a standard button id, so it is found by its text.
    // Cancel can be asked for by its id.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == u"Remove")
            action = button;
    }
    QVERIFY(action);
    QCOMPARE(box->buttonRole(action), role == Confirmation::Role::destructive
                                          ? QMessageBox::DestructiveRole
                                          : QMessageBox::AcceptRole);

    if (how == u"return")
        QTest::keyClick(box, Qt::Key_Return);
    else if (how == u"escape")
        QTest::keyClick(box, Qt::Key_Escape);
    else if (how == u"close")
        box->close();
    else
        action->click();

    // The box deletes itself once answered, which takes a turn of the event loop. Waiting here
    // also gives a callback that comes late the time to run before the counts are compared.
    QTRY_VERIFY(box.isNull());
    // One counter must be 1 and the other 0. This finds a callback that runs twice as well as one
    // that runs beside the other.
    QCOMPARE(actions, acts ? 1 : 0);
    QCOMPARE(cancels, acts ? 0 : 1);
}

void TestViewToolkit::confirmationShowsPlainText() {
    QWidget window;
    window.show();
    // The role is left out of the question and takes its default, and the action is an empty
    // callback, because only the texts matter here.
    QPointer<QMessageBox> box = Confirmation::open(
        &window, {u"Remove <b>x</b>?"_qs, u"<i>a</i> &amp; b"_qs, u"Remove"_qs}, {});
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->text(), u"Remove <b>x</b>?"_qs);
    QCOMPARE(box->informativeText(), u"<i>a</i> &amp; b"_qs);
    const QList<QLabel*> labels = box->findChildren<QLabel*>();
    int textLabels = 0;
    for (const QLabel* label : labels) {
        // Labels without text, such as one that holds only an icon, say nothing about the text
        // format and are passed over.
        if (label->text().isEmpty())
            continue;
        ++textLabels;
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // Exactly two, the question and its explanation, so the check in the loop has seen both of
    // them.
    QCOMPARE(textLabels, 2);
    box->close();
    QTRY_VERIFY(box.isNull());
}

void TestViewToolkit::emptyStatePanel() {
    EmptyStatePanel bare(u"server.rack"_qs, u"No Servers Yet"_qs);
    QCOMPARE(bare.title(), u"No Servers Yet"_qs);
    QVERIFY(bare.findChildren<QPushButton*>().isEmpty());

    EmptyStatePanel full(u"server.rack"_qs, u"No Servers Yet"_qs, u"<b>Tarn Wick</b> can…"_qs);
    QCOMPARE(full.description(), u"<b>Tarn Wick</b> can…"_qs);
    for (const QLabel* label : full.findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    full.addButton(u"Add Servers from This Mac…"_qs, ButtonKind::prominent);
    full.addButton(u"Add Manually…"_qs);
    full.resize(600, 400);
    full.show();
    // Places the children at once. Without it the positions compared below might still be waiting
    // for a layout event.
    full.layout()->activate();
    const QList<QPushButton*> buttons = full.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons[0]->x() < buttons[1]->x()); // in the order they were added
}

void TestViewToolkit::switchAndSpinner() {
    SwitchButton toggle;
    QSignalSpy toggled(&toggle, &SwitchButton::toggled);
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    QVERIFY(!toggle.isChecked());
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(!toggle.isChecked());
    // Two changes were heard: the click turned the switch on and Space turned it off. The click on
    // the disabled switch must change nothing and announce nothing.
    QCOMPARE(toggled.count(), 2);

    // A spinner turns only while it can be seen.
    QWidget window;
    // The spinner is tried in four states: inside a window not yet shown it rests, with the window
    // shown it turns, hidden itself it rests again, and after its own show() the hiding of the
    // window has to stop it.
    auto* spinner = new Spinner(ControlSize::small, &window);
    QVERIFY(!spinner->isSpinning());
    window.show();
    QVERIFY(spinner->isSpinning());
    spinner->hide();
    QVERIFY(!spinner->isSpinning());
    spinner->show();
    window.hide();
    QVERIFY(!spinner->isSpinning());
}

void TestViewToolkit::formSectionRowsAndFooter() {
    GroupedForm form;
    FormSection* section = form.addSection(u"Name"_qs);
    QCOMPARE(form.sections(), QList<FormSection*>{section});
    // A section has no footer label until the first setFooter(), so callers have to expect null
    // here.
    QVERIFY(!section->footer());
    section->addRow(u"This Mac"_qs, new QLabel(u"mini"_qs));
    section->addRow(new QLabel(u"A row of its own"_qs));
    // Both forms of addRow() count as one row each, with or without a label in front.
    QCOMPARE(section->rowCount(), 2);
    section->setFooter(u"Use up to 16 lowercase letters and digits."_qs);
    form.resize(500, 400);
    form.show();
    QVERIFY(section->footer()->isVisible());
    section->setFooter(u"machine must be 1 to 16 lowercase letters or digits"_qs, SystemColor::red);
    QCOMPARE(section->footer()->palette().color(QPalette::WindowText),
             Appearance::color(SystemColor::red, ColorScheme::light));
    // An empty text hides the footer but keeps the label: footer() is used again on the next line
    // and must not be null.
    section->setFooter(QString());
    QVERIFY(!section->footer()->isVisible());
    section->removeRows();
    QCOMPARE(section->rowCount(), 0);
}

void TestViewToolkit::standardStringOrder_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("less");

    QTest::newRow("capitals before lower case") << u"Zed"_qs << u"alpha"_qs << true;
    QTest::newRow("not the other way") << u"alpha"_qs << u"Zed"_qs << false;
    QTest::newRow("digits before letters") << u"9lives"_qs << u"Apple"_qs << true;
    // Compared character by character, "1" comes before "9", so "10" sorts before "9" although its
    // value is larger.
    QTest::newRow("digit by digit, not by value") << u"10"_qs << u"9"_qs << true;
    QTest::newRow("prefix first") << u"mini"_qs << u"mini2"_qs << true;
    QTest::newRow("equal is not less") << u"mini"_qs << u"mini"_qs << false;
    QTest::newRow("composed and decomposed are equal")
        << u"caf\u00e9"_qs << u"cafe\u0301"_qs << false;
    // Composed, the letter is U+00E9, which lies after "f" at U+0066. Compared as stored, the
    // plain "e" at U+0065 would come first and the answer would be true.
    QTest::newRow("decomposed sorts as composed") << u"e\u0301"_qs << u"f"_qs << false;
    // The emoji is stored as a pair that begins with the unit 0xD83D, below 0xFFFD, so comparing
    // units would turn the order round. As scalar values, 0xFFFD is less than 0x1F600.
    QTest::newRow("scalar values, not UTF-16 units")
        << u"\uFFFD"_qs << QString::fromUcs4(U"\U0001F600") << true;
}

void TestViewToolkit::standardStringOrder() {
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, less);
    QCOMPARE(standardStringLess(left, right), less);
}

void TestViewToolkit::elidedLabelBreaksWhereTheWidthEnds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("widthInChars");
    QTest::addColumn<int>("maxLines");

    const QString url = u"https://relay.example.com/mcp/4f1c9a2e-77b0-4c1d-9e55-0b8d2f6a31c7"_qs;
    // Each copy has four letters and three emoji, ten UTF-16 units. Six copies give 60 units with
    // 18 places where a careless break would split a pair.
    const QString faces = QString(u"a\U0001F600b\U0001F680c\U0001F4E6d"_qs).repeated(6);
    QTest::newRow("fits on one line") << u"npx notes"_qs << 40 << 2;
    QTest::newRow("URL on two lines") << url << 40 << 2;
    QTest::newRow("URL on three lines") << url << 25 << 3;
    QTest::newRow("URL cut to two lines") << url.repeated(3) << 30 << 2;
    QTest::newRow("pairs of surrogates") << faces << 9 << 4;
    // A width of about one character cannot hold each character whole, so this row checks that a
    // line still takes at least one and the layout goes on.
    QTest::newRow("a character a line") << u"ab\U0001F600cd"_qs << 1 << 8;
    // 13 characters times 16,000 are 208,000, to show that the layout copes with a text far longer
    // than its lines can hold.
    QTest::newRow("a command of 200 KB")
        << QString(u"npx -y notes "_qs).repeated(16'000) << 40 << 2;
}

// Every line but the last is the longest start of the rest that fits (at least one whole
// character); the last takes the rest; a surrogate pair never splits.
void TestViewToolkit::elidedLabelBreaksWhereTheWidthEnds() {
    QFETCH(QString, text);
    QFETCH(int, widthInChars);
    QFETCH(int, maxLines);
    const QFontMetrics metrics(ViewStyle::font(TextStyle::body));
    const int width = widthInChars * metrics.averageCharWidth();

    const QStringList lines = ElidedLabel::layOut(text, metrics, width, maxLines).split(u'\n');
    QVERIFY(lines.size() <= maxLines);
    const QString shown = lines.join(QString());
    // The mark is expected just when the text on one endless line is wider than all lines
    // together. With two lines of 300 pixels that is from 601 pixels on.
    const bool cut = metrics.horizontalAdvance(text) > width * maxLines;
    QCOMPARE(shown.contains(u'\u2026'), cut);
    if (!cut)
        QCOMPARE(shown, text);
    for (qsizetype line = 0; line + 1 < lines.size(); ++line) {
        const QString& current = lines[line];
        QVERIFY(!current.isEmpty());
        QVERIFY2(!current.back().isHighSurrogate(), qPrintable(current));
        const QString& next = lines[line + 1];
        // The first character of the next line is one unit long, or two when it starts a surrogate
        // pair. It has to be added whole, since half a pair has no proper width.
        const qsizetype nextLength = next.front().isHighSurrogate() ? 2 : 1;
        // A line with a single character may be wider than the label, because a line takes at
        // least one. Longer lines have no such excuse.
        if (current.size() > (current.front().isHighSurrogate() ? 2 : 1))
            QVERIFY2(metrics.horizontalAdvance(current) <= width, qPrintable(current));
        // Proves that the break came as late as it could: with the next character added, the line
        // would no longer fit.
        QVERIFY2(metrics.horizontalAdvance(current + next.left(nextLength)) > width,
                 qPrintable(current));
    }
}

// The height is remembered per width; a new text or font must not reuse the old answer.
void TestViewToolkit::elidedLabelHeightFollowsTextAndFont() {
    ElidedLabel label(3);
    label.setFont(ViewStyle::font(TextStyle::body));
    const int width = 20 * label.fontMetrics().averageCharWidth();
    const int lineSpacing = label.fontMetrics().lineSpacing();

    label.setFullText(u"npx notes"_qs);
    QCOMPARE(label.heightForWidth(width), lineSpacing);
    // Fifty digits in a width of 20 average characters need three lines, the most this label
    // allows, and two lines in twice that width.
    label.setFullText(QString(u"0123456789"_qs).repeated(5));
    QCOMPARE(label.heightForWidth(width), 3 * lineSpacing);
    QCOMPARE(label.heightForWidth(width * 2), 2 * lineSpacing);

    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label.setFont(larger);
    // Text and width have both doubled since the first measurement, so three lines are due again.
    // An answer kept from before the change of font would be two lines of the old height. The line
    // spacing is read anew for the same reason.
    QCOMPARE(label.heightForWidth(width * 2), 3 * label.fontMetrics().lineSpacing());

    // Layouts ask for several widths in turn: each keeps its own answer.
    label.setFont(ViewStyle::font(TextStyle::body));
    label.setFullText(QString(u"0123456789"_qs).repeated(3));
    // The later rounds ask for widths already answered. They must get the same heights again,
    // although two other widths were asked for in between.
    for (int round = 0; round < 3; ++round) {
        for (const int lines : {3, 2, 1}) {
            // Thirty digits split evenly: widths of 10, 15 and 30 digits give 3, 2 and 1 lines.
            // The extra pixel keeps rounding from pushing the last digit onto a new line.
            const int wide = label.fontMetrics().horizontalAdvance(QString(30 / lines, u'0')) + 1;
            QCOMPARE(label.heightForWidth(wide), lines * lineSpacing);
        }
    }
}

void TestViewToolkit::elidedLabelShowsALongTextByItsStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    const QString prose = u"Finds notes whose title or text contains the query. "_qs;
    QTest::newRow("short") << prose << false;
    // left() takes no more than the number of characters a tooltip may show. The 30 copies of 52
    // characters are 1,560, so up to that limit the row has exactly the longest text that is shown
    // whole.
    QTest::newRow("just within a tooltip")
        << prose.repeated(30).left(ElidedLabel::toolTipCharacters) << false;
    QTest::newRow("200 KB of prose") << prose.repeated(4'000) << true;
    QTest::newRow("200 KB in one word") << QString(200'000, u'x') << true;
    // Each line is short, so the limit on rows matters here as well as the one on characters.
    QTest::newRow("5,000 short lines") << u"- a line\n"_qs.repeated(5'000) << true;
    QTest::newRow("emoji without blanks") << u"\U0001F600"_qs.repeated(5'000) << true;
    // The accent is a character of its own after each "e", so the text has twice as many
    // characters as letters the reader sees.
    QTest::newRow("letters with marks") << u"e\u0301"_qs.repeated(5'000) << true;
}

// A description of any length shows its start on the label's lines and keeps the whole text.
// Its tooltip, plain on the label or rich through the tooltip setter, shows the start and fits
// a small screen, and says that it was cut.
void TestViewToolkit::elidedLabelShowsALongTextByItsStart() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new ElidedLabel(2, ElidedLabel::Cut::end);
    label->setFullText(text);
    label->setToolTip(text);
    column->addWidget(label);
    auto* rich = new QLabel(u"rich"_qs);
    ViewStyle::setWrappedToolTip(rich, text);
    column->addWidget(rich);
    window.resize(400, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(label->fullText(), text);
    // Fewer than two line breaks means at most the two lines this label was made with.
    QVERIFY(label->text().count(u'\n') < 2);
    const QString shown = ElidedLabel::toolTipText(text);
    // Heard as far as it is shown and in the same words, without the places to wrap.
    const QString heard = ElidedLabel::heardText(text);
    // The tooltip text has zero-width spaces (U+200B) in it, which let long words wrap. A screen
    // reader gets the same words without them.
    QCOMPARE(heard, QString(shown).remove(QChar(0x200B)));
    QCOMPARE(heard == text, !cut);
    QCOMPARE(rich->accessibleDescription(), heard);

    // A cut through a surrogate pair would leave half of it behind and make the text invalid
    // UTF-16.
    QVERIFY(shown.isValidUtf16());
    QString start = shown;
    start.remove(QChar(0x200B));
    const QString ending = u"\u2026\n\nShown: the first "_qs;
    QCOMPARE(start.contains(ending), cut);
    if (cut) {
        // Drops the mark and the closing sentence, so that what is left can be compared with the
        // beginning of the original text.
        start.truncate(start.indexOf(ending));
        // The sentence names the length of the whole text, written with the separators of the
        // current locale, not the length of what is shown.
        QVERIFY(shown.endsWith(u" of %1 characters."_qs.arg(QLocale().toString(text.size()))));
    }
    QVERIFY(text.startsWith(start));
    QVERIFY(start.size() <= ElidedLabel::toolTipCharacters);
    QVERIFY(start.count(u'\n') < ElidedLabel::toolTipRows);

    const QSize smallScreen(1366, 768);
    for (QWidget* hovered : {static_cast<QWidget*>(label), static_cast<QWidget*>(rich)}) {
        // The event that asks for a tooltip is sent directly, which saves waiting for a pointer to
        // rest on the widget.
        QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), hovered->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(hovered, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        // Only the plain label can be compared word for word. The other tooltip is set as rich
        // text, so its source differs from what is shown.
        if (hovered == label)
            QCOMPARE(QToolTip::text(), shown);
        QWidget* tip = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Qt shows tooltips in a private class of its own, which can only be recognised by its
            // name among the top-level widgets.
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = top;
        }
        QVERIFY(tip);
        QVERIFY2(tip->width() <= smallScreen.width() && tip->height() <= smallScreen.height(),
                 qPrintable(u"%1 by %2"_qs.arg(tip->width()).arg(tip->height())));
        QToolTip::hideText();
        // The first tooltip must be gone before the second widget is tried, or the wait for a
        // visible one would be met by the old one.
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

// A symbol painted at the time it is drawn matches the drawing rendered at the image's
// resolution; one made for the widget's own ratio of 1 and stretched would not.
void TestViewToolkit::symbolViewIsSharpInARatioTwoImage_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("side");
    QTest::newRow("note.text") << u"note.text"_qs << 16;
    QTest::newRow("globe") << u"globe"_qs << 14;
    QTest::newRow("exclamationmark.triangle") << u"exclamationmark.triangle"_qs << 13;
}

void TestViewToolkit::symbolViewIsSharpInARatioTwoImage() {
    QFETCH(QString, symbol);
    QFETCH(int, side);
    QWidget window;
    auto* view = new SymbolView(symbol, SystemColor::secondaryLabel, side, &window);
    window.resize(view->size());
    // The test means something only when the widget itself has a ratio of 1 and the image a ratio
    // of 2. On a screen with a higher ratio a symbol made in advance would look sharp too.
    QCOMPARE(window.devicePixelRatioF(), 1.0);

    const QImage drawn = grabAtRatioTwo(window);
    const QColor ink = Appearance::color(SystemColor::secondaryLabel, ColorScheme::light);
    const QImage expected = Symbols::pixmap(symbol, ink, side, 2.0)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(expected.size(), drawn.size());
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        // Only alpha is compared, as both drawings use one colour. A pixel counts when its alpha
        // is off by more than 24 of 255, which lets small differences in smoothing pass.
        for (int x = 0; x < drawn.width(); ++x)
            differing += qAbs(qAlpha(drawn.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 24;
    }
    // One pixel in a hundred may differ. For a side of 16 the image has 32 by 32 = 1,024 pixels,
    // so 10 may differ and 11 fail.
    QVERIFY2(differing <= drawn.width() * drawn.height() / 100,
             qPrintable(QString::number(differing) + u" pixels differ"_qs));
}

// The outline of a text field, a spin box and a check box stands 3:1 against every colour it
// sits on (the window, the text background, a form's box), in both palettes and every group.
void TestViewToolkit::fieldEdgesStandOut_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<int>("element"); // 0 text field, 1 spin box, 2 check box
    const struct {
        ColorScheme scheme;
        const char* name;
    } schemes[] = {{ColorScheme::light, "light"}, {ColorScheme::dark, "dark"}};
    const struct {
        QPalette::ColorGroup group;
        const char* name;
    } groups[] = {{QPalette::Active, "active"},
                  {QPalette::Inactive, "inactive"},
                  {QPalette::Disabled, "disabled"}};
    const char* elements[] = {"text field", "spin box", "check box"};
    for (const auto& scheme : schemes) {
        for (const auto& group : groups) {
            // The number stored in the table is also the index into elements, and the test below
            // chooses what to draw by it, so the three have to stay in step.
            for (int element = 0; element < 3; ++element) {
                QTest::addRow("%s %s %s", scheme.name, group.name, elements[element])
                    << scheme.scheme << group.group << element;
            }
        }
    }
}

void TestViewToolkit::fieldEdgesStandOut() {
    QFETCH(ColorScheme, scheme);
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(int, element);
    Appearance::apply(scheme);
    QStyle* style = QApplication::style();
    const QPalette palette = Appearance::palette(scheme);
    // The style is told the group through the state flags, as it would be by a widget: no flag for
    // disabled, enabled alone for a window in the background, enabled and active for the one in
    // use.
    const QStyle::State state = group == QPalette::Disabled ? QStyle::State_None
                                : group == QPalette::Active
                                    ? QStyle::State_Enabled | QStyle::State_Active
                                    : QStyle::State_Enabled;
    const QSize size = element == 2 ? QSize(16, 16) : QSize(120, 28);
    for (const SystemColor surround : {SystemColor::windowBackground, SystemColor::textBackground,
                                       SystemColor::groupedBackground}) {
        const QColor background = Appearance::color(surround, scheme);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QPainter painter(&image);
        if (element == 1) {
            QStyleOptionSpinBox option;
            option.rect = image.rect();
            option.palette = palette;
            option.state = state;
            option.frame = true;
            option.subControls = QStyle::SC_All;
            style->drawComplexControl(QStyle::CC_SpinBox, &option, &painter);
        } else {
            QStyleOption option;
            option.rect = image.rect();
            option.palette = palette;
            // State_Off draws the check box empty, so the contrast found is that of its outline
            // and not of a tick.
            option.state = state | QStyle::State_Off;
            style->drawPrimitive(element == 0 ? QStyle::PE_FrameLineEdit
                                              : QStyle::PE_IndicatorCheckBox,
                                 &option, &painter);
        }
        // The painter is ended before the image is read, so the drawing is finished when its
        // pixels are measured.
        painter.end();
        // Only the first three columns of the middle row are looked at. The outline has to lie
        // there, and a text cursor or an arrow further in cannot make up for a faint edge.
        const qreal strongest = edgeContrast(image, background, 3);
        QVERIFY2(strongest >= 3.0,
                 qPrintable(u"contrast %1 on %2"_qs.arg(strongest).arg(background.name())));
    }
}

void TestViewToolkit::quietStatesStandOut_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<QString>("part");
    QTest::addColumn<SystemColor>("behind");
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (SystemColor behind : {SystemColor::windowBackground, SystemColor::groupedBackground}) {
            const char* surface = behind == SystemColor::windowBackground ? "window" : "box";
            for (const char* part : {"switch off", "unknown state", "unsaved state"})
                QTest::addRow("%s, %s on the %s", qPrintable(schemeName(scheme)), part, surface)
                    << scheme << QString::fromLatin1(part) << behind;
        }
        // The menu edge is compared with the window colour only, which makes seven rows for each
        // scheme: three parts on two surfaces and this one.
        QTest::addRow("%s, menu edge", qPrintable(schemeName(scheme)))
            << scheme << u"menu edge"_qs << SystemColor::windowBackground;
    }
}

// What shows a quiet state (a switch that is off, a server whose state is unknown or not
// saved) and a menu's edge stand 3:1 from what is behind them.
void TestViewToolkit::quietStatesStandOut() {
    QFETCH(ColorScheme, scheme);
    QFETCH(QString, part);
    QFETCH(SystemColor, behind);
    Appearance::apply(scheme);
    const QColor background = Appearance::color(behind, scheme);
    qreal strongest = 1;
    if (part == u"menu edge") {
        QMenu menu;
        menu.addAction(u"Remove…"_qs);
        menu.resize(menu.sizeHint());
        const QImage image = menu.grab().toImage();
        // The leftmost pixel at half height lies on the menu's edge, away from its corners.
        strongest = test::contrast(image.pixelColor(0, image.height() / 2), background);
    } else if (part == u"switch off") {
        SwitchButton toggle;
        toggle.resize(toggle.sizeHint());
        QImage image(toggle.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        // Without DrawWindowBackground the fill behind the switch stays as set, so the track is
        // judged against the chosen surface and not the switch's own window colour.
        toggle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The track beside the knob, which sits at the left while off.
        const QColor track =
            image.pixelColor(image.width() - image.height() / 2, image.height() / 2);
        // The pixel is half the height in from the right end. In a switch of 36 by 20 that is x =
        // 26, y = 10, the centre of the rounded end that the knob leaves free.
        strongest = test::contrast(track, background);
    } else {
        const ServerRunState state =
            part == u"unknown state" ? ServerRunState::unknown() : ServerRunState::unsaved();
        const QSize side = StatusIndicator::sizeFor(state);
        QImage image(side * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(background);
        {
            // The painter lives in a block of its own so that it is finished before the loops read
            // the image.
            QPainter painter(&image);
            StatusIndicator::paint(&painter, QRect(QPoint(), side), state,
                                   Appearance::palette(scheme));
        }
        // An indicator can have any shape, so the whole image is searched. One pixel with enough
        // contrast passes, which a thin outline drawn at ratio 2 can give.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                strongest = qMax(strongest, test::contrast(image.pixelColor(x, y), background));
    }
    QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
}

void TestViewToolkit::fieldTextStandsInsideItsFrame_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"line edit", "spin box", "combo box", "editable combo box"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The text of every kind of field starts 6 points inside the frame and sits in the middle of
// its height.
void TestViewToolkit::fieldTextStandsInsideItsFrame() {
    QFETCH(QString, kind);
    std::unique_ptr<QWidget> field;
    if (kind == u"line edit") {
        field = std::make_unique<QLineEdit>(u"HHHH"_qs);
    } else if (kind == u"spin box") {
        auto* spin = new QSpinBox;
        spin->setValue(8);
        field.reset(spin);
    } else {
        auto* combo = new QComboBox;
        combo->setEditable(kind.startsWith(u"editable"));
        combo->addItem(u"HHHH"_qs);
        field.reset(combo);
    }
    // The 40 pixels of extra width leave room beside the text, so that a combo box's or spin box's
    // arrows stay out of the left half that is searched.
    field->resize(field->sizeHint().width() + 40, field->sizeHint().height());
    field->show();
    QVERIFY(QTest::qWaitForWindowExposed(field.get()));
    const QImage image = field->grab().toImage();
    // Ink: pixels that stand out from what is inside the frame, on the same row.
    int left = image.width();
    int top = image.height();
    int bottom = -1;
    for (int y = 3; y < image.height() - 3; ++y) {
        // The third pixel of the row lies inside the frame but before the text, so it gives the
        // field's background. Taking it for each row allows for a background that changes from top
        // to bottom.
        const QColor inside = image.pixelColor(2, y);
        // Stops at the middle of the field: arrows on the right would otherwise be taken for text
        // and spoil the top and bottom.
        for (int x = 2; x < image.width() / 2; ++x) {
            if (test::contrast(image.pixelColor(x, y), inside) < 2)
                continue;
            left = qMin(left, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    // bottom keeps its -1 when no ink was found. Without this check a blank field would pass the
    // next one, as left would still be the whole width.
    QVERIFY2(bottom >= 0, "no text drawn");
    QVERIFY2(left >= qRound(ViewStyle::scaled(6)), qPrintable(QString::number(left)));
    // In a field 28 pixels high with ink from row 9 to row 18 there are 9 rows above and 28 - 1 -
    // 18 = 9 below. The two may differ by 2 for rounding and the shape of the letters.
    QVERIFY2(qAbs(top - (image.height() - 1 - bottom)) <= 2,
             qPrintable(u"%1 above, %2 below"_qs.arg(top).arg(image.height() - 1 - bottom)));
}

// A field the program fills shows where its text starts, as long as the user is not in it.
void TestViewToolkit::fieldShowsTheStartOfTextItWasGiven() {
    const QString path = u"/home/someone/servers/node_modules/.bin/mcp-server-memory"_qs;
    QWidget window;
    // One field gets its text when it is made and the other after the window is shown, so both
    // ways for a program to fill a field are covered.
    auto* given = new QLineEdit(path, &window);
    auto* later = new QLineEdit(&window);
    later->move(0, 40);
    // At 120 pixels the path is far too long for the field, so the place of the cursor decides
    // which part can be seen.
    for (QLineEdit* field : {given, later})
        field->setFixedWidth(120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    later->setText(path);
    for (QLineEdit* field : {given, later})
        QCOMPARE(field->cursorPosition(), 0);
    // Typing is the user's: the cursor stays where they put it.
    QVERIFY(test::activate(&window));
    later->setFocus();
    // Moves the cursor to the end without selecting, so that the typed letter is added to the path
    // instead of replacing it.
    later->end(false);
    QTest::keyClicks(later, u"x"_qs);
    QCOMPARE(later->cursorPosition(), path.size() + 1);

    // Another window taking the keyboard is no leaving: back, the cursor is where it was.
    QWidget other;
    QVERIFY(test::activate(&other));
    QCOMPARE(later->cursorPosition(), path.size() + 1);
    QVERIFY(test::activate(&window));
    // Focus has to return to the same field with its cursor untouched. Sending the cursor to the
    // start on each loss of focus would lose the user's place whenever they switched windows.
    QCOMPARE(QApplication::focusWidget(), later);

    // Leaving by Tab shows the start again, not the end Tab's selection scrolled to.
    QTest::keyClick(later, Qt::Key_Tab);
    // The window has only these two fields, so Tab from the second goes round to the first.
    QTRY_COMPARE(QApplication::focusWidget(), given);
    QCOMPARE(later->cursorPosition(), 0);
    QTest::keyClick(given, Qt::Key_Backtab);
    QTRY_COMPARE(QApplication::focusWidget(), later);
    // The other field is left by Backtab, so the rule is checked for both directions.
    QCOMPARE(given->cursorPosition(), 0);
}

// Tab from a control outside a form (a tool bar's button) into the form scrolls the control
// that takes the focus into view; the form's own scrolling only follows Tab within it.
void TestViewToolkit::tabIntoAFormBringsTheControlIntoView() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QPushButton(u"Refresh"_qs);
    auto* form = new GroupedForm;
    layout->addWidget(outside);
    layout->addWidget(form);
    FormSection* section = form->addSection(u"Connect"_qs);
    auto* first = new QPushButton(u"Copy"_qs);
    section->addRow(u"URL"_qs, first);
    // Plain labels take no focus, so these rows only make the form taller than the window. The
    // button in the first row stays the only stop for Tab inside the section.
    for (int row = 0; row < 30; ++row)
        section->addRow(u"Row %1"_qs.arg(row), new QLabel(u"text"_qs));
    window.resize(400, 300);
    QVERIFY(test::activate(&window));
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    // Makes sure that the form really is scrolled and the first row out of view. In a form that
    // fits, the test would pass without any scrolling.
    QVERIFY(form->verticalScrollBar()->value() > 0);
    outside->setFocus(Qt::TabFocusReason);

    QTest::keyClick(outside, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    // The button's corner is translated into the coordinates of the viewport, the part of the form
    // that can be seen. The whole button must lie inside it, not just a strip.
    const QRect place(first->mapTo(form->viewport(), QPoint(0, 0)), first->size());
    QVERIFY2(form->viewport()->rect().contains(place),
             qPrintable(u"at %1, %2"_qs.arg(place.top()).arg(place.bottom())));
}

void TestViewToolkit::thisComputerCapsuleStandsOut_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::newRow("light") << ColorScheme::light;
    QTest::newRow("dark") << ColorScheme::dark;
}

void TestViewToolkit::thisComputerCapsuleStandsOut() {
    QFETCH(ColorScheme, scheme);
    Appearance::apply(scheme);
    AccountMachine machine;
    machine.machine = u"mini"_qs;
    MachineRow row(
        machine, true, [] {}, QDateTime::currentDateTimeUtc());
    // The row gets at least 400 by 40 pixels, or more if it asks for more, so the capsule is not
    // squeezed while it is measured.
    row.resize(row.sizeHint().expandedTo(QSize(400, 40)));
    row.show();
    QLabel* capsule = row.badge();
    QVERIFY(capsule);
    QTRY_VERIFY(capsule->isVisible());
    const QColor section = Appearance::color(SystemColor::groupedBackground, scheme);
    // At twice the resolution, as the snapshot and a high-density screen draw it: at one pixel
    // a curve's outline is spread over two.
    QImage image(capsule->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // The image is filled with the colour of a form's box, on which the row normally sits, since
    // the capsule is drawn here apart from its row.
    image.fill(section);
    QPainter painter(&image);
    capsule->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    // The left end of the capsule, before its text begins.
    const qreal strongest = edgeContrast(image, section, 2 * capsule->contentsMargins().left());
    // The columns searched are counted in image pixels, so the left margin is doubled: a margin of
    // 8 gives 16 columns. Going further would reach the text, whose contrast would hide a faint
    // outline.
    QVERIFY2(strongest >= 3.0, qPrintable(QString::number(strongest)));
}

// Bordered and prominent buttons of one size stand as tall as each other, with the same room
// beside their text; a text-only button is as wide as its text.
void TestViewToolkit::buttonsShareOnePaddingAndHeight_data() {
    QTest::addColumn<ControlSize>("size");
    QTest::newRow("small") << ControlSize::small;
    QTest::newRow("regular") << ControlSize::regular;
    QTest::newRow("large") << ControlSize::large;
}

void TestViewToolkit::buttonsShareOnePaddingAndHeight() {
    QFETCH(ControlSize, size);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    QList<QPushButton*> bordered;
    // Two kinds with two texts each give four buttons. The short "OK" would show a height or
    // padding that depends on the length of the text.
    for (const ButtonKind kind : {ButtonKind::standard, ButtonKind::prominent}) {
        for (const QString& text : {u"Open Settings…"_qs, u"OK"_qs}) {
            auto* button = new QPushButton(text, &window);
            ViewStyle::styleButton(button, kind, size);
            layout->addWidget(button);
            bordered.append(button);
        }
    }
    auto* plain = new QPushButton(u"Turn All Off"_qs, &window);
    ViewStyle::styleButton(plain, ButtonKind::borderless, size);
    layout->addWidget(plain);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (QPushButton* button : std::as_const(bordered)) {
        QCOMPARE(button->height(), ViewStyle::buttonHeight(size));
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // Width is a lower bound and height an exact one, because the layout may stretch a button
        // sideways when there is room to spare.
        QVERIFY2(button->width() >= text + 2 * ViewStyle::buttonPadding(size),
                 qPrintable(button->text()));
    }
    // Text widths are rounded to whole pixels.
    QVERIFY(qAbs(plain->sizeHint().width() -
                 plain->fontMetrics().horizontalAdvance(plain->text())) <= 1);
}

// A form's stretching fields start at one x in every section, whatever each label's length.
void TestViewToolkit::formSectionsShareOneLabelColumn() {
    GroupedForm form;
    auto* shortField = new QLineEdit;
    auto* longField = new QLineEdit;
    auto* later = new QLineEdit;
    // An expanding field fills the space right of its label, so its left edge shows where the
    // label column ends.
    for (QLineEdit* field : {shortField, longField, later})
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form.addSection()->addRow(u"Name"_qs, shortField);
    // A section built before it joins the form, as the settings tabs build theirs.
    auto* built = new FormSection(u"Node"_qs);
    // This label is the longest, so it sets the width of the column. The section gets it before it
    // joins the form, and the form has to take over rows that are already there.
    built->addRow(u"Name of this computer"_qs, longField);
    form.addSection(built);
    // Added after the longest label, this section must take on a column width that was settled
    // before it came.
    form.addSection(u"Backend"_qs)->addRow(u"URL"_qs, later);
    form.resize(640, 480);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Gives the left edge in the form's own coordinates. The fields have different parents, so
    // their own x() values could not be compared.
    const auto start = [&form](QWidget* field) { return field->mapTo(&form, QPoint()).x(); };
    // The first comparison waits, as the shared column may need another round of layout after the
    // form is shown. Once it holds, the last field can be checked directly.
    QTRY_COMPARE(start(shortField), start(longField));
    QCOMPARE(start(later), start(longField));
}

// Prose is wrapped between words and, when it does not fit, cut at the end of its last shown
// line with "…"; what is shown is the text's beginning.
void TestViewToolkit::elidedLabelCutsProseAtItsLastLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("widthInChars");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits") << u"Finds notes."_qs << 40 << 2 << false;
    QTest::newRow("two lines that fit")
        << u"Finds notes whose title or text matches."_qs << 24 << 2 << false;
    QTest::newRow("long description")
        << u"Finds notes whose title or text contains the query, searching every folder "
           "unless one is named, newest first."_qs
        << 30 << 2 << true;
    QTest::newRow("one line badge")
        << u"Offline (getaddrinfo ENOTFOUND relay.example)"_qs << 20 << 1 << true;
    // "Second" is short enough to leave room on the last line, but a third line follows, so the
    // mark is due although the width was not used up.
    QTest::newRow("newline ends the last line")
        << u"First line\nSecond\nThird line"_qs << 30 << 2 << true;
    QTest::newRow("a word wider than the line")
        << u"Offline (ECONNREFUSEDECONNREFUSED)"_qs << 12 << 2 << true;
    QTest::newRow("200 KB of prose")
        << u"Finds notes whose title or text contains the query. "_qs.repeated(4'000) << 30 << 2
        << true;
    QTest::newRow("200 KB in one word") << QString(200'000, u'n') << 30 << 2 << true;
    // The text is cut because of what follows the second line, and that is 100,000 line breaks
    // before the next word. The layout has to get past them without showing an empty line as the
    // last.
    QTest::newRow("many empty lines after the last shown")
        << u"First line\nSecond"_qs + QString(100'000, u'\n') + u"Third"_qs << 30 << 2 << true;
}

void TestViewToolkit::elidedLabelCutsProseAtItsLastLine() {
    QFETCH(QString, text);
    QFETCH(int, widthInChars);
    QFETCH(int, maxLines);
    QFETCH(bool, cut);
    const QFontMetrics metrics(ViewStyle::font(TextStyle::callout));
    const int width = widthInChars * metrics.averageCharWidth();

    const QString shown =
        ElidedLabel::layOut(text, metrics, width, maxLines, ElidedLabel::Cut::end);
    const QStringList lines = shown.split(u'\n');
    QVERIFY(lines.size() <= maxLines);
    // Holds for the last line with its mark too, so the layout has to leave room for the "…" and
    // not just hang it on. A word wider than the line must be broken to meet this.
    for (const QString& line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
    QCOMPARE(lines.last().endsWith(u'\u2026'), cut);
    QCOMPARE(shown.count(u'\u2026'), cut ? 1 : 0);
    // Wrapping turns some blanks into line breaks, so the texts are compared without either and
    // without the mark. "Finds notes." becomes "Findsnotes." both as given and as laid out.
    const auto words = [](QString value) {
        value.remove(u'\u2026');
        return value.simplified().remove(u' ');
    };
    // What is shown must be the beginning of the text with nothing left out in the middle. This
    // alone would accept a layout that shows too little, so texts that fit are compared in full
    // below.
    QVERIFY2(words(text).startsWith(words(shown)), qPrintable(shown));
    if (!cut)
        QCOMPARE(words(shown), words(text));
}

// Creates the QApplication the widgets need and runs the tests in one process, which is why
// palette and style carry over from one test to the next.
QTEST_MAIN(TestViewToolkit)
#include "tst_viewtoolkit.moc"
