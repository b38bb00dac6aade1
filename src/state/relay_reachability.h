#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>

class HttpClient;

// Whether the relay still answers, told from how the program's GETs end, and
// the one line the panel shows when it does not. POSTs do not count: their
// answers are never read. Nothing here touches the model or what it shows.
//
// The relay counts as not answering once
//  - two GETs sent since its last answer have ended without one, or
//  - a GET sent since its last answer is still waiting and kSilence has passed
//    since that answer. After a lull in which nothing was asked (a tab that does
//    not poll), the silence counts from one poll interval before the first GET
//    still waiting, since before that nobody asked.
// Any answer, whatever its status, makes it count as answering again at once;
// nothing else does.
// A GET sent before the last answer says nothing about the relay now, so its
// later failure is not counted, and its wait is not a silence.
//
// Fed by the client's signals; lives and runs on the main thread.
class RelayReachability : public QObject
{
    Q_OBJECT
    // Empty while the relay answers; otherwise "No answer from the relay since
    // HH:MM" (local time of the last answer) or "No answer from the relay".
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using Clock = std::chrono::steady_clock;

    // How long the relay may leave a GET unanswered before it counts as silent.
    static constexpr std::chrono::milliseconds kSilence = std::chrono::seconds(10);

    explicit RelayReachability(HttpClient &client, QObject *parent = nullptr);

    [[nodiscard]] bool isAnswering() const { return m_answering; }
    [[nodiscard]] const QString &notice() const { return m_notice; }
    // Local time of the last answer; invalid when there was none.
    [[nodiscard]] const QDateTime &lastAnswer() const { return m_lastAnswerTime; }
    // When isAnswering() last changed; the construction time until then.
    [[nodiscard]] Clock::time_point changedAt() const { return m_changedAt; }

    // Tests only: replaces kSilence and the poll interval the lull rule uses.
    void setTimingForTesting(std::chrono::milliseconds silence,
                             std::chrono::milliseconds pollInterval);

signals:
    void noticeChanged();

private:
    void requestIssued(const QByteArray &method, const QUrl &url);
    void requestFinished(const QByteArray &method, const QUrl &url, bool answered);
    // Decides the state from what is known now, and arms the silence timer.
    void reconsider();
    void setAnswering(bool answering);

    std::chrono::milliseconds m_silence = kSilence;
    std::chrono::milliseconds m_pollInterval;
    // The GETs that may still be waiting, oldest first. The signals name only
    // the URL, so an ending is paired with the oldest entry of its URL: the
    // client ends a request that gets no answer by one deadline for all, so the
    // oldest is the one most likely to end, and an answer makes every entry
    // then waiting one sent before it, so which of them goes does not matter.
    struct Waiting
    {
        QUrl url;
        Clock::time_point sent;
        // Sent since the last answer: its failure counts.
        bool sinceAnswer;
    };
    std::deque<Waiting> m_waiting;
    // GETs sent since the last answer that ended without one.
    int m_failures = 0;
    std::optional<Clock::time_point> m_lastAnswerAt;
    QDateTime m_lastAnswerTime;
    bool m_answering = true;
    Clock::time_point m_changedAt;
    QString m_notice;
    QTimer m_silenceTimer;
};
