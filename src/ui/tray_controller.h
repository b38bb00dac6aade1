#pragma once

#include "x11_window_state.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <optional>

// The tray icon and the panel that hangs off it. A click toggles the panel, a
// double click leaves it open (whether the host reports it as a DoubleClick or as
// two Triggers), and the panel hides when it loses focus, like a menu (on X11, once the
// window manager has given it the focus). The context menu offers
// "Open Tindravel" first (some hosts open the menu on a left click) and "Quit" last.
class TrayController : public QObject
{
    Q_OBJECT

public:
    // `panel` is the frameless panel window; it stays owned by the caller. A window
    // that is already on screen (a titled window) is left as it is until it hides.
    TrayController(QWindow *panel, const QIcon &icon, QObject *parent = nullptr);

    // Shows the panel at the icon and gives it focus.
    void showPanel();
    void hidePanel();
    void togglePanel();

    // What a click on the icon does: a click toggles, a double click shows.
    // Measures the double click from the click that opened the panel.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    // The icon's tooltip says whether the relay answers; the icon itself stays as it is.
    void setRelayAnswering(bool answering);
    [[nodiscard]] QString toolTip() const { return m_icon.toolTip(); }

signals:
    // The panel came on screen.
    void panelShown();
    void quitRequested();

private:
    void onPanelActiveChanged();
    void positionPanel();
    void recordClick();

    QPointer<QWindow> m_panel;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    // Time since the panel last hid because it lost focus: a click on the icon
    // right after that is the click that took the focus away, and must not reopen it.
    QElapsedTimer m_sinceFocusHide;
    // The panel on screen was shown from here, as the tray's panel: it hides on focus loss.
    bool m_shownHere = false;
    // The window system gave the panel the focus since it was shown: only a focus loss
    // after that is the user's (see X11FocusWatch).
    X11FocusWatch m_focusWatch;
    bool m_focusGranted = false;
    // Time since a click opened the panel: a click within the double-click interval
    // after it is the second half of a double click.
    QElapsedTimer m_sinceOpenClick;
    // Where the cursor was at the last click on the icon or the opening of its menu.
    std::optional<QPoint> m_lastClick;
};
