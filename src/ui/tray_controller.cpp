#include "tray_controller.h"

#include "panel_placement.h"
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
    : QObject(parent), m_panel(panel), m_icon(icon), m_focusWatch(panel)
{
    m_icon.setToolTip(tr("Tindravel"));
    m_menu.addAction(tr("Open Tindravel"), this, &TrayController::showPanel);
    m_menu.addSeparator();
    m_menu.addAction(tr("Quit"), this, &TrayController::quitRequested);
    m_icon.setContextMenu(&m_menu);
    // Hosts that draw the menu themselves send no Context activation, only this.
    connect(&m_menu, &QMenu::aboutToShow, this, &TrayController::recordClick);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayController::handleActivation);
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
    m_icon.show();
}

void TrayController::setRelayAnswering(bool answering)
{
    m_icon.setToolTip(answering ? tr("Tindravel") : tr("Tindravel — no answer from the relay"));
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
    // The cursor is on the icon when it is clicked; the menu's "Open Tindravel" and a
    // second launch come later, with the cursor elsewhere, and open the panel here too.
    m_lastClick = QCursor::pos();
}

void TrayController::onPanelActiveChanged()
{
    // On X11 a deactivation before the window manager has given the panel the focus is
    // left over from another window's focus loss: the focus is still on its way here.
    if (m_shownHere && m_focusGranted && m_panel && m_panel->isVisible() &&
        !m_panel->isActive()) {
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
    m_panel->requestActivate();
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
    PlacementInput input{m_panel->size(), m_icon.geometry(), m_lastClick, QCursor::pos(), {}};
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
