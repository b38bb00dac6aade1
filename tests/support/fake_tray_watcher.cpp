/*
 * Runs a private D-Bus session daemon and puts a fake tray watcher on it. The fake lives in the
 * service's thread, where D-Bus calls to it run, while tests steer it from their own thread
 * through atomics, a semaphore and a mutex-guarded list. Start the daemon first, since up()
 * connects to the address it is given; down() undoes up(), which may then be called again.
 */
#include "support/fake_tray_watcher.h"

#include <QDBusMessage>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

constexpr auto kService = "org.kde.StatusNotifierWatcher";
constexpr auto kPath = "/StatusNotifierWatcher";
constexpr auto kInterface = "org.kde.StatusNotifierWatcher";

} // namespace

QString startPrivateSessionBus(QProcess &daemon, QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        *error = QStringLiteral("dbus-daemon is not installed");
        return {};
    }
    daemon.setProgram(program);
    // Without a fork the daemon stays this QProcess's own child, and its address arrives on the
    // stdout pipe read below.
    daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start();
    if (!daemon.waitForStarted()) {
        *error = daemon.errorString();
        return {};
    }
    // Output may arrive in fragments, so this waits for a whole line; the ten seconds limit each
    // wait, not the total.
    while (!daemon.canReadLine()) {
        if (!daemon.waitForReadyRead(10000)) {
            *error = QStringLiteral("dbus-daemon printed no address");
            return {};
        }
    }
    const QString address = QString::fromLocal8Bit(daemon.readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
    return address;
}

bool FakeStatusNotifierWatcher::isHostRegistered()
{
    // The answer is taken before the gate, so that a held question answers as
    // things were when it was asked.
    const bool answer = registered;
    // Counted before the gate, so a test can see that a question has arrived while it is still
    // held.
    ++questions;
    if (holdAnswers)
        gate.acquire();
    return answer;
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service)
{
    {
        // The lock ends before the signal goes out, so a directly connected slot may call
        // registrations() without deadlock.
        QMutexLocker lock(&m_mutex);
        m_registrations.append(message().service() + u' ' + service);
    }
    emit StatusNotifierItemRegistered(service);
}

QStringList FakeStatusNotifierWatcher::registrations() const
{
    QMutexLocker lock(&m_mutex);
    return m_registrations;
}

void FakeStatusNotifierWatcher::clearRegistrations()
{
    QMutexLocker lock(&m_mutex);
    m_registrations.clear();
}

FakeWatcherService::FakeWatcherService(QString address) : m_address(std::move(address))
{
    m_fake->moveToThread(&m_thread);
    m_thread.start();
}

FakeWatcherService::~FakeWatcherService()
{
    // A held answer blocks the fake's thread, and the blocking calls here and in down() would then
    // wait forever.
    releaseAnswers();
    down();
    // Its exported signals may be sent only from its thread, destroyed() among them.
    QMetaObject::invokeMethod(
        m_fake, [this] { delete m_fake; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void FakeWatcherService::releaseAnswers()
{
    m_fake->holdAnswers = false;
    if (m_fake->questions > 0)
        m_fake->gate.release();
}

bool FakeWatcherService::up(bool registered)
{
    m_fake->registered = registered;
    // A new name each time (fake-watcher-1, then fake-watcher-2) keeps Qt from handing back an
    // earlier connection.
    m_name = QStringLiteral("fake-watcher-%1").arg(++s_connections);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_name);
    if (!bus.isConnected())
        return false;
    // Exporting gives the fake a child, which must be made in its own thread.
    bool exported = false;
    QMetaObject::invokeMethod(
        m_fake,
        [&] {
            exported = bus.registerObject(QString::fromLatin1(kPath), m_fake,
                                          QDBusConnection::ExportAllProperties |
                                              QDBusConnection::ExportAllSignals |
                                              QDBusConnection::ExportScriptableSlots);
        },
        Qt::BlockingQueuedConnection);
    // The name is claimed last, and only after a successful export, so whoever sees the new owner
    // finds the object in place.
    return exported && bus.registerService(QString::fromLatin1(kService));
}

void FakeWatcherService::down()
{
    if (m_name.isEmpty())
        return;
    QDBusConnection bus(m_name);
    bus.unregisterService(QString::fromLatin1(kService));
    QMetaObject::invokeMethod(
        m_fake, [&] { bus.unregisterObject(QString::fromLatin1(kPath)); },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(m_name);
    m_name.clear();
}

bool FakeWatcherService::announceHost()
{
    // Set before the signal, so a client that asks on hearing it gets true.
    m_fake->registered = true;
    return QDBusConnection(m_name).send(
        QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                   QStringLiteral("StatusNotifierHostRegistered")));
}
