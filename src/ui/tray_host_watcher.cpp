/*
 * Looks for a tray host and announces each kind once. present() takes a single blocking look,
 * while watch() lets bus signals and timer polls drive the search. For StatusNotifierItem, an
 * asynchronous property query leads to appearStatusNotifier(); for XEmbed, where the bus is
 * watched too, an owned selection first has to outlast a grace period before appearXEmbed(). The
 * two seen flags tie these paths together: they keep signals from repeating, let a
 * StatusNotifierItem host suppress a later XEmbed tray, and make hostAppeared() go out with
 * whichever kind comes first.
 */
#include "tray_host_watcher.h"

#include "x11_window_state.h"

#include <QSystemTrayIcon>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define TINDRAVEL_WATCH_TRAY_HOSTS 1
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

namespace {

// Quick polls while a panel is most likely to come up (the login race), slow ones after.
constexpr int kPollMs = 500;
constexpr int kSlowPollMs = 5000;
// At 500 ms apart, that is about 60 quick polls.
constexpr int kQuickPollsForMs = 30000;
constexpr int kXEmbedGraceMs = 2000;
constexpr int kDBusTimeoutMs = 1000;

#ifdef TINDRAVEL_WATCH_TRAY_HOSTS
constexpr auto kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr auto kWatcherPath = "/StatusNotifierWatcher";
constexpr auto kWatcherInterface = "org.kde.StatusNotifierWatcher";

QDBusMessage hostRegisteredQuery()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(kWatcherInterface)
         << QStringLiteral("IsStatusNotifierHostRegistered");
    return call;
}

bool readHostRegistered(const QDBusMessage &reply)
{
    // An error reply, such as the one for a timeout or for a watcher that is not running, counts
    // as no host.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps its result in a variant, so the bool sits one level inside the first
    // argument.
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}
#endif

} // namespace

TrayHostWatcher::TrayHostWatcher(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayHostWatcher::poll);
    m_xembedGrace.setSingleShot(true);
    m_xembedGrace.setInterval(kXEmbedGraceMs);
    connect(&m_xembedGrace, &QTimer::timeout, this, [this] {
        // The owner may have gone during the wait. If so, nothing is reported, and a later poll
        // can start a new grace period.
        if (xembedTrayOwned())
            appearXEmbed();
    });
}

TrayHosts TrayHostWatcher::present()
{
#ifdef TINDRAVEL_WATCH_TRAY_HOSTS
    return {statusNotifierHostRegistered(), xembedTrayOwned()};
#else
    // Qt's own tray is the only kind there.
    return {false, QSystemTrayIcon::isSystemTrayAvailable()};
#endif
}

void TrayHostWatcher::watch()
{
#ifdef TINDRAVEL_WATCH_TRAY_HOSTS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto *services = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                                 QDBusServiceWatcher::WatchForRegistration, this);
        connect(services, &QDBusServiceWatcher::serviceRegistered, this,
                &TrayHostWatcher::checkStatusNotifierHost);
        bus.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                    QString::fromLatin1(kWatcherInterface),
                    QStringLiteral("StatusNotifierHostRegistered"), this,
                    SLOT(checkStatusNotifierHost()));
        // A watcher may have come up between the first look and now.
        checkStatusNotifierHost();
    }
#endif
    // The first poll comes one interval later, so with the default interval an XEmbed tray already
    // there is reported after about 500 + 2000 ms.
    m_poll.start();
    // This also replaces an interval set through setPollInterval(); it does not restart a poll
    // that has stopped.
    QTimer::singleShot(kQuickPollsForMs, this, [this] { m_poll.setInterval(kSlowPollMs); });
}

void TrayHostWatcher::setPollInterval(std::chrono::milliseconds interval)
{
    m_poll.setInterval(interval);
}

bool TrayHostWatcher::statusNotifierHostRegistered() const
{
#ifdef TINDRAVEL_WATCH_TRAY_HOSTS
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           readHostRegistered(bus.call(hostRegisteredQuery(), QDBus::Block, kDBusTimeoutMs));
#else
    return false;
#endif
}

void TrayHostWatcher::checkStatusNotifierHost()
{
#ifdef TINDRAVEL_WATCH_TRAY_HOSTS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_statusNotifierSeen || !bus.isConnected())
        return;
    if (m_asking) {
        // The answer under way may be older than the news that brought us here.
        m_askAgain = true;
        return;
    }
    m_asking = true;
    m_askAgain = false;
    auto *pending =
        new QDBusPendingCallWatcher(bus.asyncCall(hostRegisteredQuery(), kDBusTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        // Cleared before asking again, or the call below would find a question under way and send
        // nothing.
        m_asking = false;
        if (readHostRegistered(pending->reply()))
            appearStatusNotifier();
        else if (m_askAgain)
            checkStatusNotifierHost();
    });
#endif
}

bool TrayHostWatcher::xembedTrayOwned() const
{
    return x11ScreenSelectionOwned("_NET_SYSTEM_TRAY_S");
}

void TrayHostWatcher::poll()
{
#ifdef TINDRAVEL_WATCH_TRAY_HOSTS
    // The bus's signals alone could miss a host that registered before we listened.
    checkStatusNotifierHost();
    // Without the isActive() check, each quick poll would restart the 2000 ms timer after 500 ms,
    // and it could not run out.
    if (!m_xembedSeen && !m_xembedGrace.isActive() && xembedTrayOwned())
        m_xembedGrace.start();
#else
    if (QSystemTrayIcon::isSystemTrayAvailable())
        appearXEmbed();
#endif
}

void TrayHostWatcher::appearStatusNotifier()
{
    if (m_statusNotifierSeen)
        return;
    m_statusNotifierSeen = true;
    m_poll.stop();
    m_xembedGrace.stop();
    // If an XEmbed tray was reported earlier, hostAppeared() has already gone out and only the
    // specific signal follows.
    const bool first = !m_xembedSeen;
    emit statusNotifierHostAppeared();
    if (first)
        emit hostAppeared();
}

void TrayHostWatcher::appearXEmbed()
{
    // Past this check neither kind has been reported, so hostAppeared() below needs no condition
    // of its own.
    if (m_xembedSeen || m_statusNotifierSeen)
        return;
    m_xembedSeen = true;
#ifndef TINDRAVEL_WATCH_TRAY_HOSTS
    // Nothing else to wait for.
    m_poll.stop();
#endif
    emit xembedTrayAppeared();
    emit hostAppeared();
}
