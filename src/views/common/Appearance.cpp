/*
 * Turns a colour scheme into a QPalette, puts it in place for the whole application, and keeps it
 * in step with the desktop's colour scheme setting, read over D-Bus. Both followDesktop() and
 * force() end in set(), which records the scheme, has apply() install style and palette, and then
 * signals a change. The portal's first answer and its later signals reach set() through
 * schemeFromPortal(), and count only while m_following is true. The static functions need no
 * Appearance object: they draw on two constant colour tables, which also serve the named colours
 * that no palette role holds.
 */
#include "views/common/Appearance.h"

#include "views/common/ApplicationStyle.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStyle>

namespace tw {

namespace {

// These names address the portal and also filter its signals in onSettingChanged(), so the request
// and the filter cannot drift apart.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The colours of one scheme; the palette's roles and the named colours are drawn from it.
struct Colors {
    QColor window, base, alternateBase, text, button, light, midlight, mid, dark, shadow;
    // The accent is the highlight of the Active group only; an inactive window gets the paler
    // pair, and accentText also serves as BrightText in all groups.
    QColor accent, accentText, inactiveHighlight, inactiveHighlightText, link, linkVisited;
    QColor toolTipBase, placeholder;
    // Used in place of their counterparts above when setGroup() fills the Disabled group.
    QColor disabledText, disabledButton, disabledBase, disabledHighlight, disabledPlaceholder;
    // None of these enters the palette: they are reached only through color().
    QColor green, orange, red, secondary, tertiary, separator, underPage, grouped, quaternaryFill;
};

// Both tables are built once, on the first call, and live until the program ends, so the returned
// reference may be kept. The initializers must follow the order of the members, and a member left
// out would be an invalid QColor.
const Colors& colors(ColorScheme scheme) {
    static const Colors light{
        .window = QColor(0xF2, 0xF2, 0xF4),
        .base = QColor(0xFF, 0xFF, 0xFF),
        .alternateBase = QColor(0xF5, 0xF5, 0xF7),
        .text = QColor(0x1D, 0x1D, 0x1F),
        .button = QColor(0xFB, 0xFB, 0xFC),
        .light = QColor(0xFF, 0xFF, 0xFF),
        .midlight = QColor(0xF4, 0xF4, 0xF6),
        .mid = QColor(0xC4, 0xC4, 0xCA),
        .dark = QColor(0x9C, 0x9C, 0xA3),
        .shadow = QColor(0x6E, 0x6E, 0x73),
        .accent = QColor(0x2B, 0x68, 0xD4),
        .accentText = QColor(0xFF, 0xFF, 0xFF),
        .inactiveHighlight = QColor(0xD5, 0xDC, 0xE8),
        .inactiveHighlightText = QColor(0x1D, 0x1D, 0x1F),
        .link = QColor(0x1F, 0x5F, 0xC8),
        .linkVisited = QColor(0x6A, 0x45, 0xB8),
        .toolTipBase = QColor(0xFF, 0xFF, 0xFF),
        .placeholder = QColor(0x8A, 0x8A, 0x90),
        .disabledText = QColor(0xA3, 0xA3, 0xA9),
        .disabledButton = QColor(0xF4, 0xF4, 0xF6),
        .disabledBase = QColor(0xF8, 0xF8, 0xF9),
        .disabledHighlight = QColor(0xC9, 0xD3, 0xE6),
        .disabledPlaceholder = QColor(0xBE, 0xBE, 0xC3),
        .green = QColor(0x23, 0x9A, 0x48),
        .orange = QColor(0xDE, 0x7C, 0x0A),
        .red = QColor(0xCC, 0x2F, 0x2A),
        .secondary = QColor(0x6B, 0x6B, 0x71),
        .tertiary = QColor(0xA8, 0xA8, 0xAE),
        .separator = QColor(0xD9, 0xD9, 0xDE),
        .underPage = QColor(0xE3, 0xE3, 0xE7),
        .grouped = QColor(0xFF, 0xFF, 0xFF),
        .quaternaryFill = QColor(0xE7, 0xE7, 0xEB),
    };
    // The window colour has to stay darker than the middle of the range, since schemeOf()
    // recognises the dark palette by it alone.
    static const Colors dark{
        .window = QColor(0x24, 0x24, 0x27),
        .base = QColor(0x1B, 0x1B, 0x1E),
        .alternateBase = QColor(0x29, 0x29, 0x2C),
        .text = QColor(0xEC, 0xEC, 0xEF),
        .button = QColor(0x38, 0x38, 0x3C),
        .light = QColor(0x4A, 0x4A, 0x4F),
        .midlight = QColor(0x3E, 0x3E, 0x43),
        .mid = QColor(0x2C, 0x2C, 0x30),
        .dark = QColor(0x16, 0x16, 0x18),
        .shadow = QColor(0x00, 0x00, 0x00),
        .accent = QColor(0x3A, 0x7D, 0xEB),
        .accentText = QColor(0xFF, 0xFF, 0xFF),
        .inactiveHighlight = QColor(0x3A, 0x3F, 0x4A),
        .inactiveHighlightText = QColor(0xEC, 0xEC, 0xEF),
        .link = QColor(0x62, 0xA0, 0xFF),
        .linkVisited = QColor(0xB0, 0x93, 0xF5),
        .toolTipBase = QColor(0x38, 0x38, 0x3C),
        .placeholder = QColor(0x80, 0x80, 0x87),
        .disabledText = QColor(0x6B, 0x6B, 0x71),
        .disabledButton = QColor(0x2E, 0x2E, 0x32),
        .disabledBase = QColor(0x1F, 0x1F, 0x22),
        .disabledHighlight = QColor(0x33, 0x42, 0x5E),
        .disabledPlaceholder = QColor(0x58, 0x58, 0x5E),
        .green = QColor(0x3D, 0xC2, 0x62),
        .orange = QColor(0xF2, 0xA1, 0x3C),
        .red = QColor(0xF2, 0x6A, 0x62),
        .secondary = QColor(0xA2, 0xA2, 0xA9),
        .tertiary = QColor(0x6E, 0x6E, 0x75),
        .separator = QColor(0x3C, 0x3C, 0x41),
        .underPage = QColor(0x1A, 0x1A, 0x1C),
        .grouped = QColor(0x2E, 0x2E, 0x32),
        .quaternaryFill = QColor(0x31, 0x31, 0x35),
    };
    return scheme == ColorScheme::dark ? dark : light;
}

// Fills one group and leaves the other two as they are. Inactive differs from Active only in the
// highlight and the text on it; Disabled also swaps texts, links, base, button and placeholder.
void setGroup(QPalette& palette, QPalette::ColorGroup group, const Colors& c) {
    const bool disabled = group == QPalette::Disabled;
    const bool inactive = group == QPalette::Inactive;
    const QColor text = disabled ? c.disabledText : c.text;
    auto set = [&](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(group, role, color);
    };
    set(QPalette::Window, c.window);
    set(QPalette::WindowText, text);
    set(QPalette::Base, disabled ? c.disabledBase : c.base);
    set(QPalette::AlternateBase, c.alternateBase);
    set(QPalette::Text, text);
    set(QPalette::Button, disabled ? c.disabledButton : c.button);
    set(QPalette::ButtonText, text);
    set(QPalette::BrightText, c.accentText);
    // Fusion draws disabled menu text over a copy in Light, one pixel off: the background's
    // colour keeps the menu's information rows (state, a server that is off) crisp.
    set(QPalette::Light, disabled ? c.window : c.light);
    set(QPalette::Midlight, c.midlight);
    set(QPalette::Mid, c.mid);
    set(QPalette::Dark, c.dark);
    set(QPalette::Shadow, c.shadow);
    set(QPalette::Highlight, disabled   ? c.disabledHighlight
                             : inactive ? c.inactiveHighlight
                                        : c.accent);
    set(QPalette::HighlightedText, disabled   ? c.disabledText
                                   : inactive ? c.inactiveHighlightText
                                              : c.accentText);
    set(QPalette::Link, disabled ? c.disabledText : c.link);
    set(QPalette::LinkVisited, disabled ? c.disabledText : c.linkVisited);
    set(QPalette::ToolTipBase, c.toolTipBase);
    set(QPalette::ToolTipText, c.text);
    set(QPalette::PlaceholderText, disabled ? c.disabledPlaceholder : c.placeholder);
}

} // namespace

Appearance::Appearance(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {}

// Calling this again goes back to light until the portal answers anew. Without a bus the scheme
// stays light, though m_following is set.
void Appearance::followDesktop() {
    m_following = true;
    set(ColorScheme::light);
    if (!m_bus.isConnected())
        return;
    // One subscription serves the object's whole life, force() included, as the slot checks
    // m_following itself. A failed attempt leaves the flag false, so the next call tries again.
    if (!m_listening) {
        m_listening = m_bus.connect(portalService, portalPath, settingsInterface,
                                    QStringLiteral("SettingChanged"), this,
                                    SLOT(onSettingChanged(QDBusMessage)));
    }
    // The value is asked for after subscribing, so that a change between the two steps is still
    // heard. The call does not block: the window can show in light meanwhile.
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    // With this object as parent and context, neither watcher nor lambda outlives it. m_following
    // is tested when the answer comes, not when it was asked for, because force() may have been
    // called in between.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // Without a portal, or with one that does not know the key, light stays.
        if (m_following && !reply.isError())
            set(schemeFromPortal(reply.value().variant()));
    });
}

// The flag is cleared first and stays so until followDesktop(): an answer still under way or a
// later signal then changes nothing.
void Appearance::force(ColorScheme scheme) {
    m_following = false;
    set(scheme);
}

// Taking the whole message lets the slot see the arguments whatever their types; the count is
// checked before they are indexed.
void Appearance::onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (!m_following || arguments.size() != 3)
        return;
    // The signal is sent for other settings too; only the one that was read above matters here.
    if (arguments[0].toString() == appearanceGroup && arguments[1].toString() == colorSchemeKey)
        set(schemeFromPortal(arguments[2]));
}

// Applies even an unchanged scheme: m_scheme starts as light, so the first followDesktop() must
// still install style and palette, yet emits nothing. If the portal then answers 1, dark differs
// from light and schemeChanged follows, with the new palette already in place.
void Appearance::set(ColorScheme scheme) {
    const bool changed = scheme != m_scheme;
    m_scheme = scheme;
    apply(scheme);
    if (changed)
        Q_EMIT schemeChanged(scheme);
}

ColorScheme Appearance::schemeFromPortal(const QVariant& value) {
    // Read answers the value wrapped in one more variant than SettingChanged carries.
    QVariant unwrapped = value;
    // Unwraps to any depth, so both sources can share this function: a QDBusVariant holding 1
    // takes one turn and gives dark.
    while (unwrapped.userType() == qMetaTypeId<QDBusVariant>())
        unwrapped = unwrapped.value<QDBusVariant>().variant();
    // A value that is no number, or an empty variant, leaves ok false and so counts as light.
    bool ok = false;
    const uint preference = unwrapped.toUInt(&ok);
    return ok && preference == 1 ? ColorScheme::dark : ColorScheme::light;
}

QPalette Appearance::palette(ColorScheme scheme) {
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        setGroup(palette, group, colors(scheme));
    return palette;
}

// Lightness is the mean of the largest and smallest channel: the light window colour F2 F2 F4
// gives 243, the dark one 24 24 27 about 37, so 128 parts them widely. A palette made elsewhere is
// sorted the same way.
ColorScheme Appearance::schemeOf(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                               : ColorScheme::light;
}

// The palette only decides between the tables; the colour itself is not taken from it, even where
// a role was changed.
QColor Appearance::color(SystemColor color, const QPalette& palette) {
    return Appearance::color(color, schemeOf(palette));
}

QColor Appearance::color(SystemColor color, ColorScheme scheme) {
    const Colors& c = colors(scheme);
    // There is no default case, so a compiler that checks switches over enums can point out a
    // colour added without a value here.
    switch (color) {
    case SystemColor::green:
        return c.green;
    case SystemColor::orange:
        return c.orange;
    case SystemColor::red:
        return c.red;
    case SystemColor::accent:
        return c.accent;
    case SystemColor::secondaryLabel:
        return c.secondary;
    case SystemColor::tertiaryLabel:
        return c.tertiary;
    case SystemColor::separator:
        return c.separator;
    case SystemColor::textBackground:
        return c.base;
    case SystemColor::windowBackground:
        return c.window;
    case SystemColor::underPageBackground:
        return c.underPage;
    case SystemColor::groupedBackground:
        return c.grouped;
    case SystemColor::quaternaryFill:
        return c.quaternaryFill;
    }
    // Reached only by a value that is none of the enumerators.
    return c.text;
}

// Being static, this neither updates an object's scheme() nor emits schemeChanged; set() does both
// around it.
void Appearance::apply(ColorScheme scheme) {
    // The style is installed once and then owned by QApplication; replacing it at each change
    // would polish all widgets again.
    if (!qobject_cast<ApplicationStyle*>(QApplication::style()))
        QApplication::setStyle(new ApplicationStyle);
    // Set after the style, so that the scheme's palette is the one that stands, and before the
    // signal, whose listeners read it.
    QApplication::setPalette(palette(scheme));
    Q_EMIT notifier()->applied();
}

// One instance for the process, created on first use; callers connect to it and must not delete
// it.
AppearanceNotifier* Appearance::notifier() {
    static AppearanceNotifier instance;
    return &instance;
}

} // namespace tw
