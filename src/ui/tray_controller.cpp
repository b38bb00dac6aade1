#include "tray_controller.h"

#include "panel_placement.h"
#include "status_notifier_item.h"
#include "x11_window_state.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

namespace {

constexpr int kReopenGuardMs = 300;

bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace

TrayController::TrayController(QWindow *panel, const QIcon &icon, QObject *parent)
    : QObject(parent), m_panel(panel), m_iconImage(icon), m_toolTip(tr("Tindravel")),
      m_focusWatch(panel)
{
    m_menu.addAction(tr("Open Tindravel"), this, &TrayController::showPanel);
    m_menu.addSeparator();
    m_menu.addAction(tr("Quit"), this, &TrayController::quitRequested);
    connect(panel, &QWindow::activeChanged, this, &TrayController::onPanelActiveChanged);
    connect(&m_focusWatch, &X11FocusWatch::focusReceived, this, [this] { m_focusGranted = true; });
    connect(panel, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            m_shownHere = false;
    });
    // The panel grows while it shows a notice: placed anew, it stays clear of the bar.
    connect(panel, &QWindow::heightChanged, this, [this] {
        if (m_shownHere && m_panel && m_panel->isVisible())
            positionPanel();
    });
}

TrayController::~TrayController() = default;

void TrayController::showInStatusNotifierTray()
{
    if (m_item)
        return;
    m_item = std::make_unique<StatusNotifierItem>();
    m_item->setTitle(tr("Tindravel"));
    m_item->setToolTip(m_toolTip);
    m_item->setIcon(m_iconName, m_iconThemePath, m_iconImage);
    DBusMenu *menu = m_item->menu();
    const int open = menu->addAction(tr("Open Tindravel"));
    menu->addSeparator();
    const int quit = menu->addAction(tr("Quit"));
    connect(menu, &DBusMenu::clicked, this, [this, open, quit](int id) {
        if (id == open)
            showPanel();
        else if (id == quit)
            emit quitRequested();
    });
    // GNOME's tray opens this menu on a click of the icon and tells the item nothing
    // else, so its opening is that click: the panel closes, as a click on the icon does
    // in other trays.
    connect(menu, &DBusMenu::opened, this, &TrayController::hidePanel);
    connect(m_item.get(), &StatusNotifierItem::activated, this,
            &TrayController::handleHostActivation);
    // A middle click marks where the icon is and does nothing else.
    connect(m_item.get(), &StatusNotifierItem::secondaryActivated, this, [this](QPoint at) {
        if (const std::optional<QPoint> point = fromHostPoint(at))
            m_lastClick = point;
    });
    connect(m_item.get(), &StatusNotifierItem::contextMenuRequested, this,
            &TrayController::popUpMenu);
    connect(m_item.get(), &StatusNotifierItem::activationTokenProvided, this,
            [this](const QString &token) { m_activationToken = token; });
    // The tray has the item now: Qt's icon, shown while there was none, would be a second.
    connect(m_item.get(), &StatusNotifierItem::registered, this, [this] { m_icon.reset(); });
    m_item->publish();
}

void TrayController::showInXEmbedTray()
{
    if (m_icon || (m_item && m_item->isRegistered()))
        return;
    m_icon = std::make_unique<QSystemTrayIcon>(m_iconImage);
    m_icon->setToolTip(m_toolTip);
    m_icon->setContextMenu(&m_menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TrayController::handleActivation);
    m_icon->show();
}

void TrayController::setIconName(const QString &name, const QString &themePath)
{
    m_iconName = name;
    m_iconThemePath = themePath;
    if (m_item)
        m_item->setIcon(name, themePath, m_iconImage);
}

void TrayController::setToolTip(const QString &text)
{
    m_toolTip = text;
    if (m_item)
        m_item->setToolTip(text);
    if (m_icon)
        m_icon->setToolTip(text);
}

std::optional<QPoint> TrayController::fromHostPoint(QPoint at) const
{
    // Trays that know no point send (0, 0).
    if (at.isNull())
        return std::nullopt;
    // Under X11 the tray counts in the X server's pixels, which Qt scales by the
    // device pixel ratio; elsewhere it counts in logical pixels, as Qt does.
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    QList<ScreenArea> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry(),
                        x11 ? screen->devicePixelRatio() : 1.0});
    return fromNativePixels(at, screens);
}

void TrayController::handleHostActivation(QPoint at)
{
    m_hostPoint = fromHostPoint(at);
    m_hostActivation = true;
    handleActivation(QSystemTrayIcon::Trigger);
    m_hostActivation = false;
    m_hostPoint.reset();
}

void TrayController::popUpMenu(QPoint at)
{
    const std::optional<QPoint> point = fromHostPoint(at);
    if (point)
        m_lastClick = point;
    // A menu of its own needs a place, which a Wayland client cannot choose.
    if (point && !compositorPlacesWindows())
        m_menu.popup(*point);
}

void TrayController::setRelayAnswering(bool answering)
{
    setToolTip(answering ? tr("Tindravel") : tr("Tindravel — no answer from the relay"));
}

void TrayController::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: {
        recordClick();
        // StatusNotifierItem hosts turn a double click into two Triggers: the second,
        // within the double-click interval of the one that opened the panel, leaves it
        // open (and shows it again should the first click's focus change have hidden it).
        const bool secondOfDouble =
            m_sinceOpenClick.isValid() &&
            m_sinceOpenClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
        m_sinceOpenClick.invalidate();
        if (secondOfDouble) {
            showPanel();
            return;
        }
        if (m_sinceFocusHide.isValid() && m_sinceFocusHide.elapsed() < kReopenGuardMs)
            return;
        const bool wasVisible = m_panel && m_panel->isVisible();
        togglePanel();
        if (!wasVisible && m_panel && m_panel->isVisible())
            m_sinceOpenClick.start();
        break;
    }
    case QSystemTrayIcon::DoubleClick:
        recordClick();
        // XEmbed trays send Trigger and then DoubleClick for one double click.
        showPanel();
        break;
    case QSystemTrayIcon::Context:
        recordClick();
        break;
    default:
        break;
    }
}

void TrayController::recordClick()
{
    // The tray's point, else the cursor, is on the icon when it is clicked; the menu's
    // "Open Tindravel" and a second launch come later, with the cursor elsewhere, and
    // open the panel here too.
    // A tray that sent no usable point leaves the last one: the cursor may be far
    // from the icon under XWayland, where it is wherever it last left an X window.
    if (m_hostActivation) {
        if (m_hostPoint)
            m_lastClick = m_hostPoint;
    } else {
        m_lastClick = QCursor::pos();
    }
}

void TrayController::onPanelActiveChanged()
{
    // On X11 a deactivation before the window manager has given the panel the focus is
    // left over from another window's focus loss: the focus is still on its way here.
    if (m_shownHere && m_focusGranted && m_panel && m_panel->isVisible() && !m_panel->isActive()) {
        m_sinceFocusHide.start();
        m_panel->hide();
    }
}

void TrayController::togglePanel()
{
    if (m_panel && m_panel->isVisible())
        hidePanel();
    else
        showPanel();
}

void TrayController::showPanel()
{
    if (!m_panel)
        return;
    const bool wasVisible = m_panel->isVisible();
    if (!wasVisible) {
        positionPanel();
        keepOutOfTaskbar(m_panel);
        m_shownHere = true;
        m_focusGranted = !m_focusWatch.available();
    }
    m_panel->show();
    m_panel->raise();
    // On Wayland only a token from the tray's click lets the compositor give the panel
    // the focus; Qt's xdg-shell plugin takes it from the environment, once.
    if (!m_activationToken.isEmpty() && compositorPlacesWindows())
        qputenv("XDG_ACTIVATION_TOKEN", m_activationToken.toUtf8());
    m_activationToken.clear();
    m_panel->requestActivate();
    // The StatusNotifierItem tray's clicks and menu never reach the app as X events.
    if (m_item && m_item->isRegistered())
        m_focusWatch.activateFromTray();
    if (!wasVisible)
        emit panelShown();
}

void TrayController::hidePanel()
{
    if (m_panel)
        m_panel->hide();
}

void TrayController::positionPanel()
{
    if (compositorPlacesWindows())
        return;
    PlacementInput input{
        m_panel->size(), m_icon ? m_icon->geometry() : QRect(), m_lastClick, QCursor::pos(), {},
        m_hostPoint};
    // The primary screen first: a bar found nowhere better is looked for there first.
    QList<QScreen *> screens = QGuiApplication::screens();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (const QScreen *screen : std::as_const(screens))
        input.screens.append({screen->geometry(), screen->availableGeometry()});
    const Placement placed = placePanel(input);
    if (placed.screen < 0)
        return;
    m_panel->setScreen(screens[placed.screen]);
    m_panel->setPosition(placed.geometry.topLeft());
}
