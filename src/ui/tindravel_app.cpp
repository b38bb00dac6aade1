#include "tindravel_app.h"

#include "app_state.h"
#include "icon_provider.h"
#include "quick_setup.h"
#include "tray_controller.h"
#include "tray_host_watcher.h"
#include "x11_window_state.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

TindravelApp::TindravelApp()
    : m_vm(RelayViewModel::create()), m_state(std::make_unique<AppState>(m_vm)),
      m_engine(std::make_unique<QQmlApplicationEngine>())
{
    AppState::setInstance(m_state.get());
    // The full-colour paw for every window (the titled window, task switchers, any
    // task button); the tray keeps its monochrome one.
    QGuiApplication::setWindowIcon(windowIcon());
    connect(m_state.get(), &AppState::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    // Only compositing platforms can show what lies behind the panel: under X11 (also
    // XWayland) only while a compositing manager runs.
    const QString platform = QGuiApplication::platformName();
    m_state->setTranslucent(platform.startsWith(u"wayland") || platform == u"cocoa" ||
                            platform == u"windows" ||
                            (platform == u"xcb" && x11ScreenSelectionOwned("_NET_WM_CM_S")));
    prepareEngine(*m_engine);
}

TindravelApp::~TindravelApp()
{
    // The window and its bindings go before the state they read.
    m_tray.reset();
    m_trayHosts.reset();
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
    if (m_state->translucent()) {
        // Under X11 a window sees through only with an alpha channel, which picks its
        // visual: before the native window is made.
        QSurfaceFormat format = m_panel->requestedFormat();
        format.setAlphaBufferSize(8);
        m_panel->setFormat(format);
        m_panel->setColor(Qt::transparent);
    }

    // Escape closes the tray's panel as a click outside it does.
    connect(m_state.get(), &AppState::closeRequested, this, [this] {
        if (m_asPanel)
            hidePanel();
    });
    // A titled window that the user closes once a tray is there becomes the tray's panel.
    connect(m_panel, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible && m_tray && !m_asPanel)
            becomePanel();
    });

    m_trayHosts = std::make_unique<TrayHostWatcher>();
    // A StatusNotifierItem tray that comes up later takes the icon from an XEmbed one.
    connect(m_trayHosts.get(), &TrayHostWatcher::statusNotifierHostAppeared, this,
            [this] { adoptTray(TrayKind::StatusNotifier); });
    connect(m_trayHosts.get(), &TrayHostWatcher::xembedTrayAppeared, this,
            [this] { adoptTray(TrayKind::XEmbed); });
    const TrayHosts hosts = m_trayHosts->present();
    if (hosts.any()) {
        becomePanel();
        startTray(hosts.statusNotifier ? TrayKind::StatusNotifier : TrayKind::XEmbed);
        if (!hosts.statusNotifier)
            m_trayHosts->watch();
    } else {
        // No tray to open it from (yet): the panel becomes the app's main window, which
        // Escape leaves open (hiding it would leave nothing on screen to reopen it from).
        m_panel->setFlags(Qt::Window);
        m_panel->setTitle(tr("Tindravel"));
        QApplication::setQuitOnLastWindowClosed(true);
        m_panel->installEventFilter(this);
        showPanel();
        m_trayHosts->watch();
    }
    return true;
}

void TindravelApp::adoptTray(TrayKind kind)
{
    if (!m_panel)
        return;
    if (m_tray) {
        showIn(kind);
        return;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // A window nobody has used yet goes into the tray; one in use stays until it is
    // closed, which from now on only hides it.
    if (!m_titledWindowUsed || !m_panel->isVisible()) {
        m_panel->hide();
        becomePanel();
    }
    startTray(kind);
}

void TindravelApp::becomePanel()
{
    // Window managers ignore a change of type on a mapped window: only while hidden.
    Q_ASSERT(!m_panel->isVisible());
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // A native window made for the titled window would be made anew at the next show,
    // dropping the states written into it before (keepOutOfTaskbar): drop it now.
    m_panel->destroy();
    m_asPanel = true;
}

void TindravelApp::startTray(TrayKind kind)
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_tray = std::make_unique<TrayController>(m_panel, trayIcon());
    m_tray->setIconName(QStringLiteral("tindravel-symbolic"), iconThemePath());
    connect(m_tray.get(), &TrayController::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    showIn(kind);
}

void TindravelApp::showIn(TrayKind kind)
{
    if (kind == TrayKind::StatusNotifier)
        m_tray->showInStatusNotifierTray();
    else
        m_tray->showInXEmbedTray();
}

QString TindravelApp::iconThemePath()
{
    // Installed, the icon is in the system's themes; from the build folder it is beside
    // the program, where the tray must be told to look.
    const QString themes =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    const bool here =
        QFileInfo::exists(themes + QStringLiteral("/hicolor/scalable/apps/tindravel-symbolic.svg"));
    return here ? themes : QString();
}

bool TindravelApp::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (watched == m_panel)
            m_titledWindowUsed = true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QIcon TindravelApp::windowIcon()
{
    return QIcon(IconProvider::iconPath(QStringLiteral("pawprint")));
}

QIcon TindravelApp::trayIcon()
{
    // For trays that draw pixmaps (the named symbolic icon follows the bar's colours):
    // a monochrome paw that reads on light and dark panel bars; on macOS a template
    // image, which the menu bar tints itself.
    QIcon icon(IconProvider::iconPath(QStringLiteral("pawprint-mono")));
#if defined(Q_OS_MACOS)
    icon.setIsMask(true);
#endif
    return icon;
}

void TindravelApp::togglePanel()
{
    if (m_tray)
        m_tray->togglePanel();
    else
        showPanel();
}

void TindravelApp::showPanel()
{
    // The Stats tab reloads itself when the panel comes on screen (StatsView).
    if (m_tray && m_asPanel) {
        m_tray->showPanel();
    } else if (m_panel) {
        m_panel->show();
        m_panel->raise();
        m_panel->requestActivate();
    }
}

void TindravelApp::hidePanel()
{
    if (m_tray)
        m_tray->hidePanel();
    else if (m_panel)
        m_panel->hide();
}
