// How the tray host watcher learns of a StatusNotifierItem host: against a
// private session bus started here, with a fake StatusNotifierWatcher that
// comes and goes on a second connection, so that the watcher under test sees
// real name owner changes and real signals.
//
// The XEmbed half (the owner of the X tray selection) is not tested here: the
// offscreen platform has no X connection, so the watcher's X11 look answers
// "no tray" and only the bus decides.

#include "support/fake_tray_watcher.h"
#include "ui/tray_host_watcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kService = "org.kde.StatusNotifierWatcher";
constexpr auto kPath = "/StatusNotifierWatcher";
constexpr auto kInterface = "org.kde.StatusNotifierWatcher";
// Qt's name for the session bus connection; looking it up does not connect.
constexpr auto kQtSessionBusName = "qt_default_session_bus";
// Long enough that no poll comes during a test: what happens is the signals' doing.
constexpr auto kNoPolls = 1h;

} // namespace

// Hears a bus signal, for a QSignalSpy.
class Listener : public QObject
{
    Q_OBJECT

signals:
    void heard();
};

class TrayHostWatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void hostPresent_data();
    void hostPresent();
    void appearsWhenTheWatcherComesUp_data();
    void appearsWhenTheWatcherComesUp();
    void appearsWhenAHostRegisters_data();
    void appearsWhenAHostRegisters();
    void appearsOnlyOnce();
    void aHostRegisteringDuringAQuestionIsNotMissed();

private:
    // Waits until the session bus connection has handled everything sent to it
    // before now, and the answers to its questions are back.
    void settle();

    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<FakeWatcherService> m_service;
};

void TrayHostWatcherTest::initTestCase()
{
    // A session bus that is not ours would make the test's outcome the desktop's.
    QVERIFY2(!QDBusConnection(QString::fromLatin1(kQtSessionBusName)).isConnected(),
             "the session bus was connected before the private one was up");
    QString error;
    m_address = startPrivateSessionBus(m_daemon, &error);
    if (m_address.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private session bus to test against: ") + error));

    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    // The look before the start is at the name Qt keeps its session bus under.
    QVERIFY(QDBusConnection(QString::fromLatin1(kQtSessionBusName)).isConnected());
    QVERIFY(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
    m_service = std::make_unique<FakeWatcherService>(m_address);
}

void TrayHostWatcherTest::cleanupTestCase()
{
    m_service.reset();
    if (m_daemon.state() != QProcess::NotRunning) {
        // By its pid, through QProcess: only the daemon started here.
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

void TrayHostWatcherTest::cleanup()
{
    if (!m_service)
        return;
    m_service->releaseAnswers();
    m_service->down();
    m_service->fake().gate.acquire(m_service->fake().gate.available());
    m_service->fake().questions = 0;
    // Nothing of one case's watcher name may reach the next.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(kService)));
}

void TrayHostWatcherTest::settle()
{
    // Events already posted (signals, answers) first; then a blocking round trip to
    // the fake (to the bus, while the fake is down), which answers in order, behind
    // any question asked before it; then the answers that came meanwhile.
    QCoreApplication::processEvents();
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ping << QString::fromLatin1(kInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
    QDBusConnection::sessionBus().call(ping);
    QCoreApplication::processEvents();
}

void TrayHostWatcherTest::hostPresent_data()
{
    QTest::addColumn<bool>("serviceUp");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("present");

    QTest::newRow("no watcher on the bus") << false << false << false;
    QTest::newRow("a watcher without a host") << true << false << false;
    QTest::newRow("a watcher with a host") << true << true << true;
}

void TrayHostWatcherTest::hostPresent()
{
    QFETCH(bool, serviceUp);
    QFETCH(bool, registered);
    QFETCH(bool, present);

    if (serviceUp)
        QVERIFY(m_service->up(registered));
    TrayHostWatcher watcher;
    const TrayHosts hosts = watcher.present();
    QCOMPARE(hosts.statusNotifier, present);
    // Offscreen: no X server, so no XEmbed tray.
    QVERIFY(!hosts.xembed);
    // It was the fake that answered, not a failed question.
    QCOMPARE(m_service->fake().questions.load(), serviceUp ? 1 : 0);
}

// Each with the default quick polls, and with none, where the bus's signals alone
// must bring the news.
static void addPollingRows()
{
    QTest::addColumn<bool>("polls");
    QTest::newRow("polling") << true;
    QTest::newRow("signals only") << false;
}

void TrayHostWatcherTest::appearsWhenTheWatcherComesUp_data()
{
    addPollingRows();
}

void TrayHostWatcherTest::appearsWhenTheWatcherComesUp()
{
    QFETCH(bool, polls);

    TrayHostWatcher watcher;
    if (!polls)
        watcher.setPollInterval(kNoPolls);
    QSignalSpy appeared(&watcher, &TrayHostWatcher::hostAppeared);
    QSignalSpy statusNotifier(&watcher, &TrayHostWatcher::statusNotifierHostAppeared);
    QSignalSpy xembed(&watcher, &TrayHostWatcher::xembedTrayAppeared);
    watcher.watch();
    settle();
    QCOMPARE(appeared.count(), 0);

    // The panel comes up with its host already registered, as one process does.
    QVERIFY(m_service->up(true));
    QVERIFY(appeared.wait());
    settle();
    QCOMPARE(appeared.count(), 1);
    // Told apart: it is a StatusNotifierItem host.
    QCOMPARE(statusNotifier.count(), 1);
    QCOMPARE(xembed.count(), 0);
}

void TrayHostWatcherTest::appearsWhenAHostRegisters_data()
{
    addPollingRows();
}

void TrayHostWatcherTest::appearsWhenAHostRegisters()
{
    QFETCH(bool, polls);

    QVERIFY(m_service->up(false));
    TrayHostWatcher watcher;
    if (!polls)
        watcher.setPollInterval(kNoPolls);
    QSignalSpy appeared(&watcher, &TrayHostWatcher::hostAppeared);
    watcher.watch();
    FakeStatusNotifierWatcher &fake = m_service->fake();
    if (polls) {
        // The first look, then polls; one question at a time, so a third means the
        // second's "no" is back too.
        QTRY_VERIFY(fake.questions >= 3);
    } else {
        QTRY_COMPARE(fake.questions.load(), 1);
    }
    settle();
    QCOMPARE(appeared.count(), 0);

    QVERIFY(m_service->announceHost());
    QVERIFY(appeared.wait());
    settle();
    QCOMPARE(appeared.count(), 1);
}

void TrayHostWatcherTest::appearsOnlyOnce()
{
    QVERIFY(m_service->up(true));
    TrayHostWatcher watcher;
    QSignalSpy appeared(&watcher, &TrayHostWatcher::hostAppeared);
    watcher.watch();
    QVERIFY(appeared.wait());
    const int asked = m_service->fake().questions;

    // The panel restarts: its watcher goes, comes back and a host registers anew.
    QDBusServiceWatcher services(QString::fromLatin1(kService), QDBusConnection::sessionBus(),
                                 QDBusServiceWatcher::WatchForOwnerChange);
    QSignalSpy owners(&services, &QDBusServiceWatcher::serviceOwnerChanged);
    m_service->down();
    QVERIFY(m_service->up(true));
    QTRY_COMPARE(owners.count(), 2);
    QVERIFY(m_service->announceHost());
    settle();

    QCOMPARE(appeared.count(), 1);
    // Once there, it asks no more: only settle()'s own question reached the fake.
    QCOMPARE(m_service->fake().questions.load(), asked + 1);
}

// A host that registers while a question is on its way: the answer, "no", is
// already stale when it comes, and the signal that came meanwhile must not be
// lost to the one-question-at-a-time rule.
void TrayHostWatcherTest::aHostRegisteringDuringAQuestionIsNotMissed()
{
    QVERIFY(m_service->up(false));
    FakeStatusNotifierWatcher &fake = m_service->fake();
    fake.holdAnswers = true;

    TrayHostWatcher watcher;
    watcher.setPollInterval(kNoPolls);
    QSignalSpy appeared(&watcher, &TrayHostWatcher::hostAppeared);
    watcher.watch();
    QTRY_COMPARE(fake.questions.load(), 1);

    // The same signal, seen here, has reached the watcher under test by the time it
    // is delivered here: both come from one message, before the held answer.
    Listener listener;
    QSignalSpy heard(&listener, &Listener::heard);
    QVERIFY(QDBusConnection::sessionBus().connect(
        QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QStringLiteral("StatusNotifierHostRegistered"),
        &listener, SIGNAL(heard())));
    QVERIFY(m_service->announceHost());
    QVERIFY(heard.wait());
    QCoreApplication::processEvents();

    m_service->releaseAnswers();
    QVERIFY(appeared.wait());
    QCOMPARE(appeared.count(), 1);
}

// The private bus's address must be in place before anything connects to the
// session bus; QTEST_MAIN's application connects to nothing on the offscreen
// platform, which initTestCase checks.
QTEST_MAIN(TrayHostWatcherTest)
#include "tst_tray_host_watcher.moc"
