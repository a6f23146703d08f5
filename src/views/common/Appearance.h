#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPalette>
#include <QVariant>

namespace tw {

enum class ColorScheme { light, dark };

// The colours the views name by their role; each has a light and a dark value.
enum class SystemColor {
    green,
    orange,
    red,
    accent,
    secondaryLabel,
    tertiaryLabel,
    separator,
    textBackground,
    windowBackground,
    underPageBackground,
    groupedBackground, // the box behind a form section's rows
    quaternaryFill,    // the faint fill behind banners
};

// Tells styles that hold colours of the application palette that a new one is in place.
class AppearanceNotifier : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void applied();
};

// The application's two palettes on the Fusion style, and which of them is in use: the
// desktop's preferred colour scheme (read from the desktop portal, light when there is none),
// or a scheme forced by the caller.
class Appearance : public QObject {
    Q_OBJECT

public:
    explicit Appearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                        QObject* parent = nullptr);

    ColorScheme scheme() const { return m_scheme; }

    // Applies light at once, then the desktop's preference when the portal answers, and every
    // later change of it.
    void followDesktop();
    // Applies the scheme and stops following the desktop.
    void force(ColorScheme scheme);

    // Every colour role of every group (Active, Inactive, Disabled) is set.
    static QPalette palette(ColorScheme scheme);
    static ColorScheme schemeOf(const QPalette& palette);
    static QColor color(SystemColor color, const QPalette& palette);
    static QColor color(SystemColor color, ColorScheme scheme);
    // The Fusion style and the scheme's palette for the whole application; then `applied` of
    // notifier() fires, so that styles holding colours of the old palette renew them.
    static void apply(ColorScheme scheme);
    static AppearanceNotifier* notifier();

    // The portal's value: 1 prefers dark; 0 (no preference), 2 (light) and anything else light.
    static ColorScheme schemeFromPortal(const QVariant& value);

Q_SIGNALS:
    void schemeChanged(tw::ColorScheme scheme);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void set(ColorScheme scheme);

    QDBusConnection m_bus;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_following = false;
    bool m_listening = false;
};

} // namespace tw
