#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWindow;

// Whether the X selection named `prefix` followed by the display's screen number has
// an owner: "_NET_SYSTEM_TRAY_S" for an XEmbed tray, "_NET_WM_CM_S" for a compositing
// manager. False on other platforms. Main thread only.
[[nodiscard]] bool x11ScreenSelectionOwned(const char *prefix);

// Keeps the tray's panel out of the taskbar and the pager on X11, as a menu is
// kept out of them: _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER.
// Qt's xcb plugin has no flag for these, and window managers drop the state
// when a window is unmapped, so call this before every show. A shown window
// gets the state through the window manager. Does nothing on other platforms.
// Main thread only.
void keepOutOfTaskbar(QWindow *window);

// Reports when the X server gives `window` the input focus. Qt's xcb plugin counts a
// window active as soon as it asks the window manager for the focus, and a focus loss
// the app had shortly before (the titled window's, as it goes into the tray) can still
// deactivate it after that, ahead of the window manager's answer: only the server's
// FocusIn says the window has the focus. available() is false on other platforms,
// where nothing is reported. Main thread only.
class X11FocusWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11FocusWatch(QWindow *window, QObject *parent = nullptr);
    ~X11FocusWatch() override;

    [[nodiscard]] bool available() const { return m_available; }

    // Asks the window manager to give the window the focus, once it is mapped, for a
    // click the app did not receive itself (on a StatusNotifierItem tray, in a menu the
    // tray drew). Qt's own request carries the time of the last X event the app saw,
    // which a window manager that prevents focus stealing (GNOME's, under XWayland)
    // refuses as older than that click.
    void activateFromTray();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void focusReceived();

private:
    QPointer<QWindow> m_window;
    bool m_available = false;
    bool m_mapped = false;
    bool m_activateOnMap = false;
};
