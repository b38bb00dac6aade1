#pragma once

#include "x11_window_state.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <memory>
#include <optional>

class StatusNotifierItem;

// The tray icon and the panel that hangs off it. The icon is the app's own
// StatusNotifierItem where the desktop has such a tray, and Qt's tray icon only
// where it has an XEmbed tray alone: never both. A click toggles the panel, a
// double click leaves it open (whether the host reports it as a DoubleClick or as
// two Triggers), and the panel hides when it loses focus, like a menu (on X11, once
// the window manager has given it the focus). The menu offers "Open Tindravel"
// first (some hosts open the menu on a left click) and "Quit" last.
class TrayController : public QObject
{
    Q_OBJECT

public:
    // `panel` is the frameless panel window; it stays owned by the caller. A window
    // that is already on screen (a titled window) is left as it is until it hides.
    // `icon` is drawn by Qt's tray icon and sent as pixmaps by the app's own item.
    // Shows no icon yet: see showInStatusNotifierTray() and showInXEmbedTray().
    TrayController(QWindow *panel, const QIcon &icon, QObject *parent = nullptr);
    ~TrayController() override;

    // Puts the app's own item in the StatusNotifierItem tray. An XEmbed icon shown
    // before goes once the tray has taken the item.
    void showInStatusNotifierTray();
    // Shows Qt's tray icon for an XEmbed tray, unless the item is in a
    // StatusNotifierItem tray. Qt decides once per process whether its icon is an
    // item of its own on the session bus: call this only where no such tray is there.
    void showInXEmbedTray();

    // The item's icon by name, for trays that look it up in the icon theme (and in
    // `themePath`, a folder of icon themes, when not empty).
    void setIconName(const QString &name, const QString &themePath);
    // The icon's tooltip, in either kind of tray.
    void setToolTip(const QString &text);

    [[nodiscard]] bool showsXEmbedIcon() const { return m_icon != nullptr; }
    [[nodiscard]] StatusNotifierItem *statusNotifierItem() const { return m_item.get(); }

    // Shows the panel at the icon and gives it focus.
    void showPanel();
    void hidePanel();
    void togglePanel();

    // What a click on the icon does: a click toggles, a double click shows.
    // Measures the double click from the click that opened the panel.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    // A click that a StatusNotifierItem tray reports at `at`, in the window system's
    // pixels: a Trigger whose panel goes to that point.
    void handleHostActivation(QPoint at);

signals:
    // The panel came on screen.
    void panelShown();
    void quitRequested();

private:
    void onPanelActiveChanged();
    void positionPanel();
    void recordClick();
    void popUpMenu(QPoint at);
    [[nodiscard]] std::optional<QPoint> fromHostPoint(QPoint at) const;

    QPointer<QWindow> m_panel;
    QIcon m_iconImage;
    QString m_iconName;
    QString m_iconThemePath;
    QString m_toolTip;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<QSystemTrayIcon> m_icon;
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
    // Where the icon was at the last click on it or the opening of its menu: the
    // tray's point, else the cursor's.
    std::optional<QPoint> m_lastClick;
    // The click being handled now came from a StatusNotifierItem tray, with this point.
    bool m_hostActivation = false;
    std::optional<QPoint> m_hostPoint;
    // The tray's token for activating the window it asked for next (native Wayland).
    QString m_activationToken;
};
