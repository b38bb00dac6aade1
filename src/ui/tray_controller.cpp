#include "tray_controller.h"

#include "panel_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kReopenGuardMs = 300;

bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace

TrayController::TrayController(QWindow *panel, const QIcon &icon, QObject *parent)
    : QObject(parent), m_panel(panel), m_icon(icon)
{
    m_icon.setToolTip(tr("Tindravel"));
    m_menu.addAction(tr("Open Tindravel"), this, &TrayController::showPanel);
    m_menu.addSeparator();
    m_menu.addAction(tr("Quit"), this, &TrayController::quitRequested);
    m_icon.setContextMenu(&m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayController::handleActivation);
    connect(panel, &QWindow::activeChanged, this, &TrayController::onPanelActiveChanged);
    m_icon.show();
}

void TrayController::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (m_sinceFocusHide.isValid() && m_sinceFocusHide.elapsed() < kReopenGuardMs)
            return;
        togglePanel();
        break;
    case QSystemTrayIcon::DoubleClick:
        // XEmbed trays send Trigger and then DoubleClick for one double click.
        showPanel();
        break;
    default:
        break;
    }
}

void TrayController::onPanelActiveChanged()
{
    if (m_panel && m_panel->isVisible() && !m_panel->isActive()) {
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
    if (!wasVisible)
        placePanel();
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

void TrayController::placePanel()
{
    if (compositorPlacesWindows())
        return;
    const QRect icon = m_icon.geometry();
    const QPoint cursor = QCursor::pos();
    const QPoint probe = icon.isValid() ? icon.center() : cursor;
    QScreen *screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect placed = panelGeometry(m_panel->size(), icon, cursor, screen->geometry(),
                                       screen->availableGeometry());
    m_panel->setScreen(screen);
    m_panel->setPosition(placed.topLeft());
}
