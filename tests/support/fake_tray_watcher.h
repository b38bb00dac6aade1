#pragma once

// A private session bus for a test, and a fake StatusNotifierWatcher that comes and
// goes on a connection of its own, in a thread of its own: the app's blocking
// questions (is a host registered?) are answered while the test's main thread waits.

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// Starts a dbus-daemon of its own and points this process's session bus at it. Call
// before anything connects to the session bus. Empty address (with `error` set) when
// the daemon cannot be had.
QString startPrivateSessionBus(QProcess &daemon, QString *error);

// The desktop's StatusNotifierWatcher as far as the app asks it.
class FakeStatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    bool isHostRegistered();

    // Each registration as "sender service", in order.
    QStringList registrations() const;
    void clearRegistrations();

    std::atomic<bool> registered = false;
    std::atomic<int> questions = 0;
    // While set, each answer waits for a gate.release() from the test.
    std::atomic<bool> holdAnswers = false;
    QSemaphore gate;

public slots:
    // The item's registration: the name or path it gave, and the bus name it came from.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierItemRegistered(const QString &service);

private:
    mutable QMutex m_mutex;
    QStringList m_registrations;
};

// The fake's own connection to the bus, which owns the watcher's name while up.
class FakeWatcherService
{
public:
    explicit FakeWatcherService(QString address);
    ~FakeWatcherService();

    FakeWatcherService(const FakeWatcherService &) = delete;
    FakeWatcherService &operator=(const FakeWatcherService &) = delete;

    FakeStatusNotifierWatcher &fake() { return *m_fake; }

    // Lets a held question through and holds no more.
    void releaseAnswers();

    // Connects, exports the fake and takes the name: an owner change on the bus.
    [[nodiscard]] bool up(bool registered);
    void down();

    // A host registers. The signal goes out as a message of the fake's connection
    // rather than through Qt's relay, which needs the fake's thread, and that a
    // held question keeps busy.
    bool announceHost();

private:
    static inline int s_connections = 0;
    QString m_address;
    QString m_name;
    QThread m_thread;
    FakeStatusNotifierWatcher *m_fake = new FakeStatusNotifierWatcher;
};
