#include "tindravel_app.h"

#include "app_state.h"
#include "icon_provider.h"
#include "quick_setup.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

TindravelApp::TindravelApp()
    : m_vm(RelayViewModel::create()), m_state(std::make_unique<AppState>(m_vm)),
      m_engine(std::make_unique<QQmlApplicationEngine>())
{
    AppState::setInstance(m_state.get());
    connect(m_state.get(), &AppState::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    // Only compositing platforms can show what lies behind the panel.
    const QString platform = QGuiApplication::platformName();
    m_state->setTranslucent(platform == u"wayland" || platform == u"cocoa" ||
                            platform == u"windows");
    prepareEngine(*m_engine);
}

TindravelApp::~TindravelApp()
{
    // The window and its bindings go before the state they read.
    m_tray.reset();
    m_engine.reset();
    AppState::setInstance(nullptr);
}

bool TindravelApp::start()
{
    bool failed = false;
    connect(m_engine.get(), &QQmlApplicationEngine::objectCreationFailed, this,
            [&failed] { failed = true; });
    m_engine->load(QUrl(QString::fromLatin1(kMainQmlUrl)));
    const QList<QObject *> roots = m_engine->rootObjects();
    m_panel = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (failed || !m_panel)
        return false;
    if (m_state->translucent())
        m_panel->setColor(Qt::transparent);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QApplication::setQuitOnLastWindowClosed(false);
        m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setUpTray();
    } else {
        // No tray to open it from: the panel becomes the app's main window.
        m_panel->setFlags(Qt::Window);
        m_panel->setTitle(tr("Tindravel"));
        QApplication::setQuitOnLastWindowClosed(true);
        showPanel();
    }
    return true;
}

void TindravelApp::setUpTray()
{
    m_tray = std::make_unique<QSystemTrayIcon>(
        QIcon(IconProvider::iconPath(QStringLiteral("pawprint"))));
    m_tray->setToolTip(tr("Tindravel"));
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(tr("Open Tindravel"), this, &TindravelApp::showPanel);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("Quit"), qApp, &QCoreApplication::quit);
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    togglePanel();
            });
    m_tray->show();
}

void TindravelApp::togglePanel()
{
    if (m_panel && m_panel->isVisible())
        hidePanel();
    else
        showPanel();
}

void TindravelApp::showPanel()
{
    if (!m_panel)
        return;
    if (m_tray)
        placePanel();
    // The Stats tab reloads itself when the panel comes on screen (StatsView).
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void TindravelApp::hidePanel()
{
    if (m_panel)
        m_panel->hide();
}

void TindravelApp::placePanel()
{
    // Below or above the icon, kept inside the screen that holds it.
    const QRect icon = m_tray->geometry();
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_panel->size();
    const bool below = anchor.y() < area.center().y();
    int x = anchor.x() - size.width() / 2;
    int y = below ? (icon.isValid() ? icon.bottom() + 1 : anchor.y())
                  : (icon.isValid() ? icon.top() : anchor.y()) - size.height();
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    m_panel->setScreen(screen);
    m_panel->setPosition(x, y);
}
