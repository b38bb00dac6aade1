/*
 * A loopback TCP server plays back a scripted response for each request path, broken ones
 * included. The public methods store a plan per path. accept() wraps an incoming socket in a
 * Connection, which collects a full request, logs it, waits out any handling delay and then copies
 * the plan the path has at that moment. start() writes the head and pump() feeds the body as the
 * socket drains, while a trickled body is driven by a timer instead. Connections write straight
 * into the relay's counters and logs, so everything depends on one thread with a running event
 * loop.
 */
#include "misbehaving_relay.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>

namespace {

// Enough queued bytes to keep loopback busy without holding a huge body in memory.
constexpr qint64 kWriteAhead = 1 << 20;

// Statuses other than 200 and 404 share a filler phrase, so 500 goes out as "500 Status".
QByteArray reasonPhrase(int status)
{
    return status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
}

// The bytes [from, from + length) of a generated body.
QByteArray slice(const MisbehavingRelay::Body &body, qint64 from, qint64 length)
{
    QByteArray out;
    out.reserve(length);
    const qint64 fillStart = body.prefix.size();
    const qint64 fillEnd = fillStart + body.filler.size() * body.repeat;
    // Clamping to the body's size makes a range past the end shorter, or empty, instead of reading
    // beyond the suffix. With a 2-byte prefix, a 3-byte filler repeated twice and a 1-byte suffix,
    // slice(body, 4, 10) has end 9. It takes 1 byte from filler offset 2, then a whole filler of
    // 3, then the suffix: 5 bytes.
    const qint64 end = std::min(from + length, body.size());
    qint64 pos = from;
    while (pos < end) {
        if (pos < fillStart) {
            const qint64 take = std::min(end, fillStart) - pos;
            out.append(body.prefix.constData() + pos, take);
            pos += take;
        } else if (pos < fillEnd) {
            // An empty filler never gets here, because fillEnd then equals fillStart, so the
            // modulo cannot divide by zero. Each pass copies at most to the end of the current
            // repetition.
            const qint64 inFiller = (pos - fillStart) % body.filler.size();
            const qint64 take = std::min({end, fillEnd, pos + body.filler.size() - inFiller}) - pos;
            out.append(body.filler.constData() + inFiller, take);
            pos += take;
        } else {
            const qint64 take = end - pos;
            out.append(body.suffix.constData() + (pos - fillEnd), take);
            pos += take;
        }
    }
    return out;
}

} // namespace

// One accepted connection: reads a request, then carries out the plan of its path.
class MisbehavingRelay::Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, MisbehavingRelay *relay) : m_socket(socket), m_relay(relay)
    {
        // The connection owns its socket, so deleting the connection after the disconnected signal
        // frees both and clears the relay's QPointer to it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readRequest);
        connect(socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(&m_trickle, &QTimer::timeout, this, &Connection::trickleOne);
        m_pause.setSingleShot(true);
        connect(&m_pause, &QTimer::timeout, this, &Connection::nextPiece);
    }

    // Drops unsent bytes and closes at once. The disconnected signal that follows schedules this
    // object's deletion.
    void close() { m_socket->abort(); }

private:
    void readRequest()
    {
        // A request may arrive in several reads, so bytes pile up in m_in until the blank line and
        // the announced body length are both there.
        m_in += m_socket->readAll();
        if (m_started)
            return; // a later request on a kept-alive connection waits its turn
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = m_in.left(end + 4);
        const qsizetype bodySize = contentLength(head);
        if (m_in.size() < head.size() + bodySize)
            return;
        // "GET /stats HTTP/1.1" gives method "GET" and path "/stats". The path is kept as sent,
        // query string included, and plans are looked up by exactly that text.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        request.head = head;
        request.body = m_in.mid(head.size(), bodySize);
        request.arrival = std::chrono::steady_clock::now();
        // Only this request's bytes are removed. Whatever follows stays in m_in for the next round
        // on a kept-alive connection.
        m_in.remove(0, head.size() + bodySize);
        // Set before any delay, so that data arriving while the request waits cannot start a
        // second one.
        m_started = true;
        ++m_relay->m_counts[request.path];
        m_relay->m_received.append(request);

        const auto delay =
            m_relay->m_handlingDelay ? m_relay->m_handlingDelay() : std::chrono::milliseconds(0);
        if (delay.count() <= 0) {
            handle(request);
            return;
        }
        // With this object as context, the timer's call is dropped if the connection is deleted
        // during the wait.
        QTimer::singleShot(delay, this, [this, request] { handle(request); });
    }

    // The header name is matched in any case, and trimming removes the CR left by splitting at LF.
    // A missing or unparsable length counts as 0, so the request then ends at its blank line.
    static qsizetype contentLength(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                return line.mid(colon + 1).trimmed().toLongLong();
        }
        return 0;
    }

    void handle(const Request &request)
    {
        // Logged after the delay, so with varying delays this order can differ from m_received.
        // The plan is also looked up only now, and a path without one gets a 404 with
        // Content-Length 0.
        m_relay->m_handled.append(request);
        start(m_relay->m_plans.value(request.path, Plan{Fault::Answer, 404}));
    }

    void start(const Plan &plan)
    {
        // The progress fields are reset because a kept-alive connection comes through here once
        // per request.
        m_plan = plan;
        m_done = false;
        m_sent = 0;
        m_piece = 0;
        // A negative `sent` means the whole body, and a larger one is capped: 50 of a 20-byte body
        // gives 20.
        m_limit = plan.sent < 0 ? plan.body.size() : std::min(plan.sent, plan.body.size());
        switch (plan.fault) {
        case Fault::Silent:
            return;
        case Fault::CloseUnanswered:
            m_socket->disconnectFromHost();
            return;
        case Fault::ResetUnanswered:
            resetConnection();
            return;
        case Fault::Raw:
            m_limit = plan.pieces.value(0).size();
            pump();
            return;
        default:
            break;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(plan.status) + ' ' +
                          reasonPhrase(plan.status) + "\r\nContent-Type: application/json\r\n";
        // The announced length is that of the full body, not m_limit, which is what makes a
        // cut-off answer fall short. A chunked body must already contain its own chunk framing.
        if (plan.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(plan.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        if (plan.fault == Fault::Trickle)
            m_trickle.start(plan.interval);
        else
            pump();
    }

    // The body, or the raw piece, being sent.
    [[nodiscard]] const Body &current() const
    {
        return m_plan.fault == Fault::Raw ? m_plan.pieces.at(m_piece) : m_plan.body;
    }

    // Keeps the socket fed until the planned bytes are out, then ends as planned.
    void pump()
    {
        // bytesWritten calls this for any write, the head and trickled bytes included. The guards
        // keep such calls from sending early during a pause or from ending the plan twice.
        if (!m_started || m_plan.fault == Fault::Trickle || m_done || m_pause.isActive())
            return;
        // Holds only for an empty piece list, which current() must not index.
        if (m_plan.fault == Fault::Raw && m_piece >= m_plan.pieces.size())
            return;
        // Tops up the queue in slices of at most 1 MiB while less than that is waiting, so under 2
        // MiB is ever queued. Each bytesWritten signal resumes the loop from m_sent.
        while (m_sent < m_limit && m_socket->bytesToWrite() < kWriteAhead) {
            const QByteArray piece =
                slice(current(), m_sent, std::min(kWriteAhead, m_limit - m_sent));
            m_socket->write(piece);
            m_sent += piece.size();
        }
        // The ending waits until Qt's write buffer is empty, since the abort of a reset would
        // discard what is still in it.
        if (m_sent < m_limit || m_socket->bytesToWrite() > 0)
            return;
        if (m_plan.fault == Fault::Raw && m_piece + 1 < m_plan.pieces.size()) {
            m_pause.start(m_plan.interval);
            return;
        }
        m_done = true;
        if (m_plan.fault == Fault::Reset) {
            resetConnection();
        } else if (m_plan.fault == Fault::Raw && m_plan.keepAlive) {
            // The next request may already be complete in m_in, and no further readyRead would
            // announce it, so it is read here directly.
            m_started = false;
            readRequest();
        } else {
            m_socket->disconnectFromHost();
        }
    }

    void nextPiece()
    {
        ++m_piece;
        m_sent = 0;
        m_limit = m_plan.pieces.at(m_piece).size();
        pump();
    }

    void resetConnection()
    {
        // SO_LINGER with a zero timeout makes close() send RST instead of FIN.
        const linger hard{1, 0};
        // The option has to be set before abort(), after which the descriptor is gone.
        setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_socket->abort();
        deleteLater();
    }

    void trickleOne()
    {
        // The close takes a tick of its own: 3 bytes at 10 ms go out at 10, 20 and 30 ms, and the
        // connection closes at 40 ms.
        if (m_sent >= m_limit) {
            m_trickle.stop();
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(slice(m_plan.body, m_sent, 1));
        ++m_sent;
    }

    QTcpSocket *m_socket;
    MisbehavingRelay *m_relay;
    QByteArray m_in;
    bool m_started = false;
    bool m_done = false;
    Plan m_plan;
    qsizetype m_piece = 0;
    // How many bytes of the current body or piece to send. m_sent counts up to it and leaves out
    // the generated head.
    qint64 m_limit = 0;
    qint64 m_sent = 0;
    QTimer m_trickle;
    QTimer m_pause;
};

MisbehavingRelay::MisbehavingRelay(quint16 port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MisbehavingRelay::accept);
    m_server.listen(QHostAddress::LocalHost, port);
}

// Connections are aborted here while the relay's members still exist. The objects themselves are
// children and go with the QObject base.
MisbehavingRelay::~MisbehavingRelay()
{
    closeAll();
}

QString MisbehavingRelay::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

// Storing a plan replaces the path's earlier one. A connection that has already started keeps its
// own copy.
void MisbehavingRelay::answer(const QString &path, const Body &body, int status)
{
    m_plans.insert(path, Plan{Fault::Answer, status, body, false, -1});
}

void MisbehavingRelay::silent(const QString &path)
{
    m_plans.insert(path, Plan{Fault::Silent, 0, {}, false, -1});
}

void MisbehavingRelay::closeUnanswered(const QString &path)
{
    m_plans.insert(path, Plan{Fault::CloseUnanswered, 0, {}, false, -1});
}

void MisbehavingRelay::resetUnanswered(const QString &path)
{
    m_plans.insert(path, Plan{Fault::ResetUnanswered, 0, {}, false, -1});
}

void MisbehavingRelay::trickle(const QString &path, const Body &body,
                               std::chrono::milliseconds interval)
{
    m_plans.insert(path, Plan{Fault::Trickle, 200, body, false, -1, interval});
}

void MisbehavingRelay::cutOff(const QString &path, const Body &body, qint64 sent)
{
    m_plans.insert(path, Plan{Fault::CutOff, 200, body, false, sent});
}

void MisbehavingRelay::reset(const QString &path, const Body &body, qint64 sent)
{
    m_plans.insert(path, Plan{Fault::Reset, 200, body, false, sent});
}

// `sent` counts framing too. A 26-byte body becomes "1a" and CRLF, the data, then 7 closing bytes,
// 37 in all, so sent = 10 delivers 6 body bytes.
void MisbehavingRelay::cutOffChunked(const QString &path, const QByteArray &body, qint64 sent)
{
    // One chunk announced for the whole body, and the stream stops inside it.
    const QByteArray stream = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    m_plans.insert(path, Plan{Fault::CutOff, 200, Body(stream), true, sent});
}

int MisbehavingRelay::openConnections() const
{
    // Deletion is deferred to the event loop, so a connection that has just closed still counts
    // until the loop has run.
    return int(std::count_if(m_connections.begin(), m_connections.end(),
                             [](const QPointer<Connection> &c) { return !c.isNull(); }));
}

void MisbehavingRelay::closeAll()
{
    for (const QPointer<Connection> &connection : std::as_const(m_connections)) {
        if (connection)
            connection->close();
    }
}

void MisbehavingRelay::raw(const QString &path, const QList<Body> &pieces,
                           std::chrono::milliseconds pause, bool keepAlive)
{
    Plan plan{Fault::Raw, 0, {}, false, -1, pause};
    plan.pieces = pieces;
    plan.keepAlive = keepAlive;
    m_plans.insert(path, plan);
}

// Builds the whole response as a single raw piece, so the length and close headers are added here
// and not by start().
void MisbehavingRelay::respond(const QString &path, int status, const QByteArray &headers,
                               const QByteArray &body)
{
    raw(path, {Body("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n" +
                    headers + "Content-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body)});
}

QList<MisbehavingRelay::Request> MisbehavingRelay::received(const QByteArray &method,
                                                            const QString &path) const
{
    QList<Request> out;
    for (const Request &request : m_received) {
        if (request.method == method && request.path == path)
            out.append(request);
    }
    return out;
}

void MisbehavingRelay::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto *connection = new Connection(socket, this);
        connection->setParent(this);
        // Entries of deleted connections are dropped here, so the list does not grow with every
        // connection ever made.
        m_connections.removeIf([](const QPointer<Connection> &c) { return c.isNull(); });
        m_connections.append(connection);
    }
}
