#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHttpServerResponder>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <vector>

// One request as the relay received it.
struct RecordedRequest
{
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::steady_clock::time_point arrival;

    [[nodiscard]] QByteArray header(const QByteArray &name) const;
};

// A relay inside the test process, on 127.0.0.1 with an ephemeral port. It
// answers each "METHOD /path" with the status and body set for it (404 and an
// empty body otherwise), can leave chosen paths unanswered, and records every
// request. Runs on the thread that created it.
class FakeRelay : public QAbstractHttpServer
{
public:
    FakeRelay();
    ~FakeRelay() override;

    [[nodiscard]] QString baseUrl() const;

    void respond(const QByteArray &method, const QString &path, int status, const QByteArray &body);
    void respondGet(const QString &path, const QByteArray &body, int status = 200)
    {
        respond("GET", path, status, body);
    }
    // Requests to this path are read and recorded but never answered.
    void hang(const QByteArray &method, const QString &path);

    // Answers every request left unanswered so far, and stops leaving new ones unanswered.
    void answerUnanswered(int status, const QByteArray &body);

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray &method,
                                                  const QString &path) const;
    [[nodiscard]] int count(const QByteArray &method, const QString &path) const
    {
        return int(requests(method, path).size());
    }
    void clearRequests() { m_requests.clear(); }

    // A base URL on which nothing listens, so that connections are refused.
    [[nodiscard]] static QString refusingBaseUrl();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    struct Answer
    {
        int status = 404;
        QByteArray body;
        bool hang = false;
    };

    quint16 m_port = 0;
    QHash<QString, Answer> m_answers;
    QList<RecordedRequest> m_requests;
    std::vector<QHttpServerResponder> m_unanswered;
};
