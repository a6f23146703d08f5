#pragma once

#include <QByteArray>

class QWindow;

namespace tw {

// What a launcher gives a program it starts so that the program's window may come to the
// front: a Wayland activation token, an X11 startup-notification id, or both. A later start of
// the application passes its own on to the running one, whose window then comes forward.
struct ActivationToken {
    QByteArray xdgActivationToken; // XDG_ACTIVATION_TOKEN
    QByteArray desktopStartupId;   // DESKTOP_STARTUP_ID

    // This process's, as its launcher set them.
    static ActivationToken fromEnvironment();
    // Whether a value can travel on a line of its own: printable ASCII, blanks only inside. A
    // desktop shell's own launch id holds blanks ("gnome-shell/Tarn Wick/25797-0-...").
    static bool isWellFormed(const QByteArray& value);

    // The token to ask a Wayland compositor with. GLib's launchers hand it in
    // DESKTOP_STARTUP_ID alone, the variable's X11 name, on Wayland too.
    QByteArray waylandToken() const;
};

// Bringing a window of this process to the front, on X11 and on Wayland.
namespace WindowActivation {

// Whether asking for a window's activation brings it back when the user has minimized it. X11
// window managers do; on Wayland only a compositor with the activation protocol does (weston
// 10, for one, has none), and the client is never told that its window is minimized.
bool restoresMinimized();

// Asks the desktop to make `window` the active one, with `token` as the proof that the user
// asked for it. On X11 it also ends the startup notification that the token's launch began.
void activate(QWindow& window, const ActivationToken& token);

} // namespace WindowActivation

} // namespace tw
