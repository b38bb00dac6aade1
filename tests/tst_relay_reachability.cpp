// Whether the relay answers, as told from how the program's requests end:
// refused, silent, lost and answered GETs against relays on loopback, what
// POSTs do (nothing), the notice's words, and when the state changes.

#include "api/http_client.h"
#include "state/relay_reachability.h"
#include "support/fake_relay.h"
#include "support/misbehaving_relay.h"
#include "support/request_log.h"

#include <QScopeGuard>
#include <QTest>

#include <chrono>

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// What the relay does with one request.
enum class Step : char
{
    Answer = 'A',      // answers at once
    Refused = 'R',     // nothing listens
    Lost = 'L',        // takes the request and closes the connection unanswered
    Silent = 'S',      // takes the request and says nothing; the client's deadline ends it
    PostRefused = 'P', // a POST that nothing takes
};

// The client's deadline while a test runs, so that a silent relay's GETs end soon.
constexpr milliseconds kShortDeadline(300);

using Clock = RelayReachability::Clock;

// The notice for a relay that last answered at `lastAnswer` (invalid: never).
QString noticeFor(const QDateTime &lastAnswer)
{
    if (!lastAnswer.isValid())
        return u"No answer from the relay"_s;
    return u"No answer from the relay since "_s + lastAnswer.time().toString(u"HH:mm"_s);
}

} // namespace

class RelayReachabilityTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsHowRequestsEnd_data();
    void followsHowRequestsEnd();
    void aFailureOfAGetSentBeforeTheLastAnswerDoesNotCount();
    void anOldGetEndingLeavesANewOneToTheSameUrlWaiting();
    void silenceWhileAGetWaits_data();
    void silenceWhileAGetWaits();

private:
    // Sends one request as `step` says, and waits until it has ended.
    bool run(Step step);

    MisbehavingRelay *m_relay = nullptr;
    RelayReachability *m_reachability = nullptr;
    RequestLog *m_log = nullptr;
};

void RelayReachabilityTest::init()
{
    HttpClient::shared().setDeadlineForTesting(kShortDeadline);
    m_relay = new MisbehavingRelay;
    m_relay->answer(u"/ok"_s, "{}");
    m_relay->closeUnanswered(u"/lost"_s);
    m_relay->silent(u"/silent"_s);
    // Before the log: both are queued the same finish, the state object first.
    m_reachability = new RelayReachability(HttpClient::shared());
    m_log = new RequestLog;
}

void RelayReachabilityTest::cleanup()
{
    delete m_log;
    delete m_reachability;
    // Ends whatever is still waiting on it.
    delete m_relay;
    HttpClient::shared().setDeadlineForTesting(HttpClient::kDeadline);
}

bool RelayReachabilityTest::run(Step step)
{
    const qsizetype before = m_log->finishedCount();
    const auto url = [this](const QString &path) { return QUrl(m_relay->baseUrl() + path); };
    HttpClient &client = HttpClient::shared();
    switch (step) {
    case Step::Answer:
        client.get(url(u"/ok"_s), [](const QByteArray &) {});
        break;
    case Step::Refused:
        client.get(QUrl(FakeRelay::refusingBaseUrl() + u"/stats"_s), [](const QByteArray &) {});
        break;
    case Step::Lost:
        client.get(url(u"/lost"_s), [](const QByteArray &) {});
        break;
    case Step::Silent:
        client.get(url(u"/silent"_s), [](const QByteArray &) {});
        break;
    case Step::PostRefused:
        client.post(QUrl(FakeRelay::refusingBaseUrl() + u"/me/feature"_s), "{}");
        break;
    }
    return QTest::qWaitFor([&] { return m_log->finishedCount() > before; }, 10000);
}

void RelayReachabilityTest::followsHowRequestsEnd_data()
{
    // One request per step, one at a time; after each, "+" the relay counts as
    // answering, "-" as not.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("answering");

    QTest::newRow("answers") << "AA"
                             << "++";
    QTest::newRow("refused from the start") << "RR"
                                            << "+-";
    QTest::newRow("refused after answers") << "ARR"
                                           << "++-";
    QTest::newRow("silent, ended by the deadline") << "ASS"
                                                   << "++-";
    QTest::newRow("lost after answers") << "ALL"
                                        << "++-";
    QTest::newRow("one lost poll among good ones") << "ALALA"
                                                   << "+++++";
    QTest::newRow("one refused poll among good ones") << "ARARA"
                                                      << "+++++";
    QTest::newRow("back with the next answer") << "ARRA"
                                               << "++-+";
    QTest::newRow("back after a silence") << "ASSA"
                                          << "++-+";
    QTest::newRow("only an answer brings it back") << "ARRRLS"
                                                   << "++----";
    QTest::newRow("POSTs do not count") << "APPPP"
                                        << "+++++";
    QTest::newRow("a POST does not end a row of failures") << "ARPR"
                                                           << "+++-";
}

void RelayReachabilityTest::followsHowRequestsEnd()
{
    QFETCH(QString, steps);
    QFETCH(QString, answering);
    QCOMPARE(steps.size(), answering.size());

    bool was = true;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Clock::time_point sent = Clock::now();
        QVERIFY(run(Step(steps.at(i).toLatin1())));
        const Clock::time_point ended = Clock::now();
        const bool expected = answering.at(i) == u'+';
        const QString where = u"step %1 (%2)"_s.arg(i).arg(steps.at(i));
        QVERIFY2(m_reachability->isAnswering() == expected, qPrintable(where));
        if (expected) {
            QVERIFY(m_reachability->notice().isEmpty());
        } else {
            QCOMPARE(m_reachability->notice(), noticeFor(m_reachability->lastAnswer()));
        }
        // A change happens as the request that caused it ends, and only then.
        if (expected != was) {
            QVERIFY2(m_reachability->changedAt() >= sent && m_reachability->changedAt() <= ended,
                     qPrintable(where));
        } else {
            QVERIFY2(m_reachability->changedAt() < sent, qPrintable(where));
        }
        was = expected;
    }
    QCOMPARE(m_reachability->lastAnswer().isValid(), steps.contains(u'A'));
}

void RelayReachabilityTest::aFailureOfAGetSentBeforeTheLastAnswerDoesNotCount()
{
    // Two polls hang, the relay then answers a third: when the two hit their
    // deadline afterwards, that says nothing about the relay now.
    const QUrl silent(m_relay->baseUrl() + u"/silent"_s);
    HttpClient::shared().get(silent, [](const QByteArray &) {});
    HttpClient::shared().get(silent, [](const QByteArray &) {});
    QVERIFY(run(Step::Answer));
    QVERIFY(QTest::qWaitFor([&] { return m_log->finishedCount() == 3; }, 10000));
    QCOMPARE(m_log->finished("GET", silent).size(), 2);
    QVERIFY(m_reachability->isAnswering());

    // Failures of GETs sent since then still count.
    QVERIFY(run(Step::Refused));
    QVERIFY(run(Step::Refused));
    QVERIFY(!m_reachability->isAnswering());
}

void RelayReachabilityTest::anOldGetEndingLeavesANewOneToTheSameUrlWaiting()
{
    // A poll hangs, the relay answers another GET, and the next poll to the same
    // URL hangs too. When the old one ends unanswered, the new one still waits:
    // the silence must still show, and the old failure must not count.
    HttpClient::shared().setDeadlineForTesting(30s);
    m_reachability->setTimingForTesting(1500ms, 300ms);
    // The relay holds the first request 500 ms, the second not at all, the
    // third longer than the test runs, and then closes each unanswered.
    const QList<milliseconds> holds{500ms, 0ms, 60s};
    const QUrl hung(m_relay->baseUrl() + u"/lost"_s);
    int handled = 0;
    m_relay->setHandlingDelay([&] { return holds.value(handled++, 0ms); });
    // Whatever fails below, nothing of this test may reach the next one.
    const auto tidy = qScopeGuard([&] {
        m_relay->setHandlingDelay({});
        m_relay->closeAll();
        (void)QTest::qWaitFor([&] { return m_log->finished("GET", hung).size() == 2; }, 10000);
    });

    const Clock::time_point oldSent = Clock::now();
    HttpClient::shared().get(hung, [](const QByteArray &) {});
    QTRY_COMPARE(handled, 1);
    QVERIFY(run(Step::Answer));
    const Clock::time_point answered = Clock::now();
    HttpClient::shared().get(hung, [](const QByteArray &) {});
    QVERIFY(QTest::qWaitFor([&] { return !m_log->finished("GET", hung).isEmpty(); }, 10000));
    // The old one ended well before the silence was due; else this shows nothing.
    QVERIFY(Clock::now() - oldSent < 1400ms);
    QVERIFY(m_reachability->isAnswering());

    // One failure of a GET sent since the answer is not yet two in a row.
    QVERIFY(run(Step::Refused));
    QVERIFY(m_reachability->isAnswering());

    QTRY_VERIFY_WITH_TIMEOUT(!m_reachability->isAnswering(), 10000);
    const auto after = duration_cast<milliseconds>(m_reachability->changedAt() - answered);
    QVERIFY2(after >= 1480ms, qPrintable(QString::number(after.count())));
    QCOMPARE(m_log->finished("GET", hung).size(), 1);
}

void RelayReachabilityTest::silenceWhileAGetWaits_data()
{
    // The silence limit is 800 ms here and the poll interval 300 ms; a GET
    // that waits is never ended by the client meanwhile.
    QTest::addColumn<bool>("answerFirst");
    QTest::addColumn<int>("lullMs");
    // When the line is due, after the last answer when there is one, else after
    // the GET that waits was sent.
    QTest::addColumn<int>("dueMs");
    QTest::addColumn<bool>("fromAnswer");

    // On a polled tab the next GET goes within a poll interval of the last
    // answer: the silence counts from that answer.
    QTest::newRow("right after an answer") << true << 0 << 800 << true;
    // Nothing was asked for a while: the silence counts from a poll interval
    // before the GET that waits, not from the old answer.
    QTest::newRow("after a lull") << true << 1500 << 500 << false;
    QTest::newRow("never answered") << false << 0 << 500 << false;
}

void RelayReachabilityTest::silenceWhileAGetWaits()
{
    QFETCH(bool, answerFirst);
    QFETCH(int, lullMs);
    QFETCH(int, dueMs);
    QFETCH(bool, fromAnswer);
    HttpClient::shared().setDeadlineForTesting(30s);
    m_reachability->setTimingForTesting(800ms, 300ms);

    Clock::time_point answered;
    if (answerFirst) {
        QVERIFY(run(Step::Answer));
        answered = Clock::now();
    }
    if (lullMs > 0)
        QTest::qWait(lullMs);
    const QUrl silent(m_relay->baseUrl() + u"/silent"_s);
    const Clock::time_point sent = Clock::now();
    HttpClient::shared().get(silent, [](const QByteArray &) {});
    QVERIFY(m_reachability->isAnswering());
    QTRY_VERIFY_WITH_TIMEOUT(!m_reachability->isAnswering(), 10000);

    // Never before it is due (but for the test's own polling of the answer);
    // the upper bound leaves room for a slow machine.
    const milliseconds due(dueMs);
    const Clock::time_point from = fromAnswer ? answered : sent;
    const auto after = duration_cast<milliseconds>(m_reachability->changedAt() - from);
    QVERIFY2(after >= due - 20ms && after < due + 1500ms,
             qPrintable(QString::number(after.count())));
    QCOMPARE(m_reachability->notice(), noticeFor(m_reachability->lastAnswer()));
    // The silent GET itself still waits: the line came from the silence alone.
    QVERIFY(m_log->finished("GET", silent).isEmpty());

    // The next answer ends it at once, though the silent GET still waits.
    const Clock::time_point asked = Clock::now();
    QVERIFY(run(Step::Answer));
    QVERIFY(m_reachability->isAnswering());
    QVERIFY(m_reachability->notice().isEmpty());
    QVERIFY(m_reachability->changedAt() >= asked);
}

QTEST_GUILESS_MAIN(RelayReachabilityTest)
#include "tst_relay_reachability.moc"
