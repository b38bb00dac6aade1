#include "relay_reachability.h"

#include "api/http_client.h"
#include "relay_view_model.h"

#include <algorithm>

using namespace std::chrono;

namespace {

// GETs ended without an answer, in a row since the last answer, that make the relay count as gone.
constexpr int kFailuresInARow = 2;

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
    m_waiting.push_back({url, Clock::now()});
    reconsider();
}

void RelayReachability::requestFinished(const QByteArray &method, const QUrl &url, bool answered)
{
    if (!isGet(method))
        return;
    if (answered) {
        m_lastAnswerAt = Clock::now();
        m_lastAnswerTime = QDateTime::currentDateTime();
        m_waiting.clear();
        m_failures = 0;
        m_silenceTimer.stop();
        setAnswering(true);
        return;
    }
    const auto sent = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&url](const Waiting &w) { return w.url == url; });
    // None: it was sent before the last answer (or before this object), and says nothing new.
    if (sent != m_waiting.end()) {
        m_waiting.erase(sent);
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
    if (m_waiting.empty())
        return;
    Clock::time_point from = m_waiting.front().sent - m_pollInterval;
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
