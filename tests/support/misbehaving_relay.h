#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>

class QTcpSocket;

// A relay that breaks HTTP on purpose, on 127.0.0.1 with an ephemeral port.
// It speaks raw TCP, so it can do what a well-behaved HTTP server cannot:
// stay silent, answer a byte at a time, cut a body short or reset the
// connection. Each path has its own plan; unplanned paths get 404 and an
// empty body. One request per connection, unless a plan keeps it alive. Runs
// on the thread that created it.
class MisbehavingRelay : public QObject
{
public:
    // A body made of `prefix`, then `filler` `repeat` times, then `suffix`. It
    // is generated while it is sent, so a huge body costs this process nothing.
    struct Body
    {
        QByteArray prefix;
        QByteArray filler;
        qint64 repeat = 0;
        QByteArray suffix;

        Body() = default;
        Body(const char *text) : prefix(text) {}
        Body(QByteArray text) : prefix(std::move(text)) {}
        Body(QByteArray head, QByteArray fill, qint64 times, QByteArray tail)
            : prefix(std::move(head)), filler(std::move(fill)), repeat(times),
              suffix(std::move(tail))
        {}

        [[nodiscard]] qint64 size() const
        {
            return prefix.size() + filler.size() * repeat + suffix.size();
        }
    };

    // Listens on `port`, or on an ephemeral one when it is 0.
    explicit MisbehavingRelay(quint16 port = 0);
    ~MisbehavingRelay() override;

    [[nodiscard]] QString baseUrl() const;

    // A complete answer with Content-Length, then the connection closes.
    void answer(const QString &path, const Body &body, int status = 200);
    // The request is read, and then nothing is ever sent.
    void silent(const QString &path);
    // The connection is closed as soon as the request has been read.
    void closeUnanswered(const QString &path);
    // Headers at once, then the body one byte per `interval`.
    void trickle(const QString &path, const Body &body, std::chrono::milliseconds interval);
    // Headers announce the whole body; only its first `sent` bytes go out
    // before the connection closes normally.
    void cutOff(const QString &path, const Body &body, qint64 sent);
    // Like cutOff, but the connection is reset (RST) instead of closed.
    void reset(const QString &path, const Body &body, qint64 sent);
    // The connection is reset as soon as the request has been read.
    void resetUnanswered(const QString &path);
    // The headers say "chunked", and the stream stops inside a chunk.
    void cutOffChunked(const QString &path, const QByteArray &body, qint64 sent);

    // Sends `pieces` as they are, status line and headers included, `pause`
    // apart. Then the connection closes, or with `keepAlive` it serves the next
    // request that comes on it.
    void raw(const QString &path, const QList<Body> &pieces,
             std::chrono::milliseconds pause = std::chrono::milliseconds(0),
             bool keepAlive = false);
    // A response of `status` with `headers` (each ending in CRLF) and `body`, then close.
    void respond(const QString &path, int status, const QByteArray &headers,
                 const QByteArray &body);
    // Each request waits this long, asked anew for each one, before its plan is carried out.
    void setHandlingDelay(std::function<std::chrono::milliseconds()> delay)
    {
        m_handlingDelay = std::move(delay);
    }

    // One request as it was read, head and body.
    struct Request
    {
        QByteArray method;
        QString path;
        QByteArray head;
        QByteArray body;
        std::chrono::steady_clock::time_point arrival;
    };
    // Requests in the order they were read, and in the order their plans were carried out.
    [[nodiscard]] const QList<Request> &received() const { return m_received; }
    [[nodiscard]] const QList<Request> &handled() const { return m_handled; }
    [[nodiscard]] QList<Request> received(const QByteArray &method, const QString &path) const;

    // Requests read so far for `path`.
    [[nodiscard]] int count(const QString &path) const { return m_counts.value(path); }
    // Connections accepted so far.
    [[nodiscard]] int accepted() const { return m_accepted; }
    // Connections still open, silent ones included.
    [[nodiscard]] int openConnections() const;
    // Closes every open connection, silent ones included.
    void closeAll();

private:
    enum class Fault
    {
        Answer,
        Silent,
        CloseUnanswered,
        ResetUnanswered,
        Trickle,
        CutOff,
        Reset,
        Raw,
    };

    struct Plan
    {
        Fault fault = Fault::Answer;
        int status = 404;
        Body body = {};
        bool chunked = false;
        qint64 sent = -1; // body bytes sent before CutOff or Reset; -1 is all
        std::chrono::milliseconds interval{0}; // Trickle: per byte; Raw: between pieces
        QList<Body> pieces = {};               // Raw
        bool keepAlive = false;                // Raw
    };

    class Connection;

    void accept();

    QTcpServer m_server;
    QHash<QString, Plan> m_plans;
    QHash<QString, int> m_counts;
    QList<QPointer<Connection>> m_connections;
    std::function<std::chrono::milliseconds()> m_handlingDelay;
    QList<Request> m_received;
    QList<Request> m_handled;
    int m_accepted = 0;
};
