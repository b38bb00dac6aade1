/*
 * Serves canned HTTP answers to tests from a table keyed by method and path. handleRequest()
 * records each request first, then looks up its answer and either writes it or parks the responder
 * in m_unanswered. answerUnanswered() later releases the parked ones. Tests set the answers up
 * beforehand and read the recorded requests afterwards.
 */
#include "fake_relay.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpServer>

namespace {

// The method must be spelled as methodName() gives it, in capitals: "get" would never match a
// request. Methods without a case there share the key word "OTHER".
QString answerKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + u' ' + path;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}

} // namespace

// Names match in any case, so "content-type" finds "Content-Type". The first match wins, and an
// absent header gives an empty value.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FakeRelay::FakeRelay()
{
    // Port 0 lets the system pick a free port; listen() returns the one it got, which baseUrl()
    // needs.
    m_port = listen(QHostAddress::LocalHost, 0);
}

FakeRelay::~FakeRelay() = default;

QString FakeRelay::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Replaces whatever was set for this key, a hang included. Requests already parked stay parked
// until answerUnanswered().
void FakeRelay::respond(const QByteArray &method, const QString &path, int status,
                        const QByteArray &body)
{
    m_answers.insert(answerKey(method, path), Answer{status, body, false});
}

void FakeRelay::hang(const QByteArray &method, const QString &path)
{
    m_answers.insert(answerKey(method, path), Answer{0, {}, true});
}

void FakeRelay::answerUnanswered(int status, const QByteArray &body)
{
    for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
        if (it->hang)
            *it = Answer{status, body, false};
    }
    for (QHttpServerResponder &responder : m_unanswered)
        responder.write(body, "application/json", QHttpServerResponder::StatusCode(status));
    // Each responder has given its one answer and must not be written to again.
    m_unanswered.clear();
}

QList<RecordedRequest> FakeRelay::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

QString FakeRelay::refusingBaseUrl()
{
    // Binding the probe finds a port that is free, and closing it leaves that port without a
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

bool FakeRelay::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // url().path() drops the query, so "/list?page=2" is recorded and answered as "/list".
    RecordedRequest recorded{methodName(request.method()), request.url().path(), request.headers(),
                             request.body(), std::chrono::steady_clock::now()};
    m_requests.append(recorded);

    // An unknown key yields a default Answer, which is where the 404 with an empty body comes
    // from.
    const Answer answer = m_answers.value(answerKey(recorded.method, recorded.path));
    QHttpServerResponder responder = makeResponder(request, socket);
    if (answer.hang) {
        m_unanswered.push_back(std::move(responder));
        // True tells the server that the request is taken care of, though its answer is still to
        // come.
        return true;
    }
    responder.write(answer.body, "application/json",
                    QHttpServerResponder::StatusCode(answer.status));
    return true;
}
