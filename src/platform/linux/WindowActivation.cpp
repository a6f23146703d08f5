#include "platform/linux/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace tw {

namespace {

bool onWayland() {
    return QGuiApplication::platformName().startsWith(u"wayland");
}

// Qt's own connection to the compositor is not reachable from outside Qt: a short one of our
// own lists what the compositor offers.
bool compositorOffersActivation() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "xdg_activation_v1") == 0)
                *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

// A value in a startup-notification message: quoted when it holds a blank, a quote or a
// backslash, with those escaped.
QByteArray startupValue(const QByteArray& value) {
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\'))
        return value;
    QByteArray quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return root;
}

// Tells the launcher that the start it announced is complete, so that its busy feedback ends:
// the start that carried the id handed over and ended without a window of its own.
void endStartupNotification(QWindow& window, const QByteArray& startupId) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || startupId.isEmpty())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto sender = xcb_window_t(window.winId());
    const xcb_window_t root = rootOf(connection, sender);
    const xcb_atom_t first = atomNamed(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t next = atomNamed(connection, "_NET_STARTUP_INFO");
    if (root == XCB_WINDOW_NONE || first == XCB_ATOM_NONE || next == XCB_ATOM_NONE)
        return;
    // Sent in pieces of 20 bytes, the first under its own type; the terminating NUL ends it.
    const QByteArray message = "remove: ID=" + startupValue(startupId) + '\0';
    for (qsizetype sent = 0; sent < message.size(); sent += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = sent == 0 ? first : next;
        std::memcpy(event.data.data8, message.constData() + sent,
                    size_t(std::min<qsizetype>(20, message.size() - sent)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

} // namespace

ActivationToken ActivationToken::fromEnvironment() {
    ActivationToken token;
    const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
    const QByteArray x11 = qgetenv("DESKTOP_STARTUP_ID");
    if (isWellFormed(wayland))
        token.xdgActivationToken = wayland;
    if (isWellFormed(x11))
        token.desktopStartupId = x11;
    return token;
}

bool ActivationToken::isWellFormed(const QByteArray& value) {
    constexpr qsizetype longest = 4096;
    if (value.isEmpty() || value.size() > longest)
        return false;
    if (value.front() == ' ' || value.back() == ' ')
        return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c < 0x7f; });
}

QByteArray ActivationToken::waylandToken() const {
    return xdgActivationToken.isEmpty() ? desktopStartupId : xdgActivationToken;
}

bool WindowActivation::restoresMinimized() {
    if (!onWayland())
        return true;
    static const bool offered = compositorOffersActivation();
    return offered;
}

void WindowActivation::activate(QWindow& window, const ActivationToken& token) {
    if (onWayland() && !token.waylandToken().isEmpty() && restoresMinimized()) {
        // Qt's Wayland support takes the token from its environment as it asks; it must not
        // stay there for the children started later.
        qputenv("XDG_ACTIVATION_TOKEN", token.waylandToken());
        window.requestActivate();
        qunsetenv("XDG_ACTIVATION_TOKEN");
        return;
    }
    endStartupNotification(window, token.desktopStartupId);
    window.requestActivate();
}

} // namespace tw
