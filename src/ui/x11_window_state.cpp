#include "x11_window_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#if defined(TINDRAVEL_HAVE_XCB) && QT_CONFIG(xcb)
#include <QList>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// The app's X connection; null on other platforms (offscreen, for one, may answer
// for X11 without a connection).
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// XCB_ATOM_NONE where the atom cannot be had, or with `onlyIfExists` does not exist yet.
xcb_atom_t atom(xcb_connection_t *connection, const char *name, bool onlyIfExists = false)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, onlyIfExists, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Asks for the root of the screen this window is on, which need not be the default screen. Gives
// XCB_WINDOW_NONE if the request fails.
xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t *reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return root;
}

// A request to the window manager about `window`: a client message to the root.
void askWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, false, rootOf(connection, window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

} // namespace

bool x11ScreenSelectionOwned(const char *prefix)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    // Per X screen: the one the display name picks, as Qt's own tray uses.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon);
    const int screen = colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = prefix + QByteArray::number(screen);
    const xcb_atom_t selection = atom(connection, name.constData(), true);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

void keepOutOfTaskbar(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE)
        return;

    if (window->isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        constexpr uint32_t kAdd = 1;
        constexpr uint32_t kFromApplication = 1;
        askWindowManager(connection, id, state, {kAdd, wanted[0], wanted[1], kFromApplication});
    } else {
        // Before mapping, the window says it itself; Qt merges its own states into
        // what it finds there when it shows the window.
        QList<xcb_atom_t> atoms;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, false, id, state, XCB_ATOM_ATOM, 0, 1024),
            nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            atoms = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        for (const xcb_atom_t value : wanted) {
            if (!atoms.contains(value))
                atoms.append(value);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.constData());
    }
    xcb_flush(connection);
}

namespace {

// See X11FocusWatch::activateFromTray.
void sendActivation(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || !window->handle())
        return;
    const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return;
    // As a pager asks, for the user: the click was on the tray, which the window manager
    // saw and this X connection did not, so the app has no timestamp of it (0: "now").
    constexpr uint32_t kFromPager = 2;
    const auto id = xcb_window_t(window->winId());
    askWindowManager(connection, id, active, {kFromPager, XCB_CURRENT_TIME});
    // GNOME's window manager answers that request for no window of the panel's type
    // (a utility window, which it also never focuses as it maps): the focus goes to
    // the window directly, which every window manager then follows.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

} // namespace

void X11FocusWatch::activateFromTray()
{
    if (!m_available || !m_window)
        return;
    // The window manager acts only on a window it manages: once it has mapped it.
    if (m_mapped)
        sendActivation(m_window);
    else
        m_activateOnMap = true;
}

X11FocusWatch::X11FocusWatch(QWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    m_available = x11Connection() != nullptr;
    if (m_available)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FocusWatch::~X11FocusWatch()
{
    // The application object may already be gone when the watch is destroyed, and then there is
    // nothing to remove the filter from.
    if (m_available && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11FocusWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // A window without its native window yet has had no focus (and winId() would make one).
    if (eventType != "xcb_generic_event_t" || !m_window || !m_window->handle())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const auto id = xcb_window_t(m_window->winId());
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == id) {
            m_mapped = true;
            if (std::exchange(m_activateOnMap, false))
                sendActivation(m_window);
        }
        return false;
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == id) {
            m_mapped = false;
            m_activateOnMap = false;
        }
        return false;
    case XCB_FOCUS_IN:
        break;
    default:
        return false;
    }
    const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
    // Detail "pointer": the focus is on the root and the pointer merely over the window.
    if (focus->event == id && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
        emit focusReceived();
    return false;
}

#else

bool x11ScreenSelectionOwned(const char *)
{
    return false;
}

void keepOutOfTaskbar(QWindow *) {}

X11FocusWatch::X11FocusWatch(QWindow *window, QObject *parent) : QObject(parent), m_window(window)
{}

X11FocusWatch::~X11FocusWatch() = default;

bool X11FocusWatch::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    return false;
}

void X11FocusWatch::activateFromTray() {}

#endif
