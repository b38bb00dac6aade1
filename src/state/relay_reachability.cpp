#include "relay_reachability.h"

#include "api/http_client.h"
#include "relay_view_model.h"

#include <algorithm>

using namespace std::chrono;

namespace {

// GETs ended without an answer, in a row since the last answer, that make the relay count as gone.
constexpr int kFailuresInARow = 2;
// A GET still listed this long after it was sent has lost its end somewhere.
constexpr auto kForgetAfter = 2 * HttpClient::kDeadline;

[[nodiscard]] bool isGet(const QByteArray &method)
{
    return method == "GET";
}

} // namespace

RelayReachability::RelayReachability(HttpClient &client, QObject *parent)
    : QObject(parent), m_pollInterval(RelayViewModel::kTickIntervalMs), m_changedAt(Clock::now())
{
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_silenceTimer, &QTimer::timeout, this, &RelayReachability::reconsider);
    // Issued on the main thread, in order; finished on the client's thread, so
    // queued here, and always after the issue of the same request.
    connect(&client, &HttpClient::requestIssued, this, &RelayReachability::requestIssued);
    connect(&client, &HttpClient::requestFinished, this, &RelayReachability::requestFinished,
            Qt::QueuedConnection);
}

void RelayReachability::setTimingForTesting(milliseconds silence, milliseconds pollInterval)
{
    m_silence = silence;
    m_pollInterval = pollInterval;
    reconsider();
}

void RelayReachability::requestIssued(const QByteArray &method, const QUrl &url)
{
    if (!isGet(method))
        return;
    // Every GET ends by the client's deadline; one whose end never came is
    // dropped well after that, so that the list stays bounded whatever happens.
    const Clock::time_point now = Clock::now();
    while (!m_waiting.empty() && now - m_waiting.front().sent > kForgetAfter)
        m_waiting.pop_front();
    m_waiting.push_back({url, now, true});
    reconsider();
}

void RelayReachability::requestFinished(const QByteArray &method, const QUrl &url, bool answered)
{
    if (!isGet(method))
        return;
    const auto sent = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&url](const Waiting &w) { return w.url == url; });
    // None: it was sent before this object was made, or given up on.
    const bool counts = sent != m_waiting.end() && sent->sinceAnswer;
    if (sent != m_waiting.end())
        m_waiting.erase(sent);
    if (answered) {
        m_lastAnswerAt = Clock::now();
        m_lastAnswerTime = QDateTime::currentDateTime();
        for (Waiting &waiting : m_waiting)
            waiting.sinceAnswer = false;
        m_failures = 0;
        setAnswering(true);
    } else if (counts) {
        m_failures = std::min(m_failures + 1, kFailuresInARow);
    }
    reconsider();
}

void RelayReachability::reconsider()
{
    m_silenceTimer.stop();
    // Only an answer brings the relay back.
    if (!m_answering)
        return;
    if (m_failures >= kFailuresInARow) {
        setAnswering(false);
        return;
    }
    // Those sent before the last answer, which come first, wait in no silence.
    const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                      [](const Waiting &w) { return w.sinceAnswer; });
    if (waiting == m_waiting.end())
        return;
    Clock::time_point from = waiting->sent - m_pollInterval;
    if (m_lastAnswerAt)
        from = std::max(from, *m_lastAnswerAt);
    const Clock::time_point silentAt = from + m_silence;
    const Clock::time_point now = Clock::now();
    if (now >= silentAt)
        setAnswering(false);
    else
        m_silenceTimer.start(ceil<milliseconds>(silentAt - now));
}

void RelayReachability::setAnswering(bool answering)
{
    if (answering == m_answering)
        return;
    m_answering = answering;
    m_changedAt = Clock::now();
    if (answering) {
        m_notice.clear();
    } else if (m_lastAnswerTime.isValid()) {
        // The figures' rule holds here too: digits are never localised.
        const QTime at = m_lastAnswerTime.time();
        m_notice = tr("No answer from the relay since %1")
                       .arg(QString::asprintf("%02d:%02d", at.hour(), at.minute()));
    } else {
        m_notice = tr("No answer from the relay");
    }
    emit noticeChanged();
}
