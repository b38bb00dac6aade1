#include "http_client.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QTimerEvent>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

using namespace std::chrono;

namespace {

// One QNetworkAccessManager opens at most this many connections to a host and
// queues the rest, so a manager never gets more than this many requests.
constexpr int kConnectionsPerManager = 6;

// How much later than the request's own deadline Qt's transfer timeout ends it.
constexpr milliseconds kTransferTimeoutLag(1000);

// How far Qt's network thread may read a body ahead of the worker.
constexpr qint64 kReadAheadBytes = 1 << 20;

// Browsers' bounds on the cookies of one host: their number, and the size of
// one Set-Cookie value with its attributes.
constexpr int kMaxCookiesPerHost = 50;
constexpr int kMaxCookieBytes = 4096;

// The errors with which QNetworkReply reports a complete answer with a 4xx or 5xx status.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// Qt reports a body it could not decompress (or that decompressed beyond the
// safety threshold) with the same error as a 422 or another uncommon 4xx
// status; only the message tells them apart. Qt builds that message from this
// template in its own translation context, so it is matched the same way.
bool decompressionFailed(const QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::UnknownContentError)
        return false;
    QString prefix = QCoreApplication::translate("QHttp", "Decompression failed: %1")
                         .section(QStringLiteral("%1"), 0, 0);
    if (prefix.isEmpty())
        prefix = QStringLiteral("Decompression failed: ");
    return reply->errorString().startsWith(prefix);
}

[[nodiscard]] int statusOf(const QNetworkReply *reply)
{
    bool valid = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&valid);
    return valid ? status : 0;
}

// A complete and final HTTP response, whatever its status. An informational
// (1xx) status ends a QNetworkReply in Qt 6.4 although the real answer is still
// to come, so it is never taken for one.
[[nodiscard]] bool isAnswered(const QNetworkReply *reply)
{
    const int status = statusOf(reply);
    if (status < 200)
        return false;
    if (reply->error() == QNetworkReply::NoError)
        return true;
    return status >= 400 && isHttpStatusError(reply->error()) && !decompressionFailed(reply);
}

[[nodiscard]] bool isInformational(const QNetworkReply *reply)
{
    const int status = statusOf(reply);
    return status >= 100 && status < 200;
}

// Keeps the relay's session cookies for every manager of the pool, in memory
// only, within browsers' bounds, so that no relay can make each request carry more.
class BoundedCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        QList<QNetworkCookie> bounded;
        for (const QNetworkCookie &cookie : cookies) {
            if (cookie.toRawForm().size() <= kMaxCookieBytes)
                bounded.append(cookie);
        }
        const bool added = QNetworkCookieJar::setCookiesFromUrl(bounded, url);
        if (added)
            dropOldestBeyondBound();
        return added;
    }

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        // The cookies of several domains may match one host; no more than one host's worth goes.
        QList<QNetworkCookie> cookies = QNetworkCookieJar::cookiesForUrl(url);
        if (cookies.size() > kMaxCookiesPerHost)
            cookies.resize(kMaxCookiesPerHost);
        return cookies;
    }

private:
    // Drops expired cookies, and the oldest beyond the bound of each host. The
    // jar keeps cookies in the order they were set (a replaced one counts as new).
    void dropOldestBeyondBound()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<QNetworkCookie> all = allCookies();
        all.removeIf([&now](const QNetworkCookie &cookie) {
            return !cookie.isSessionCookie() && cookie.expirationDate() < now;
        });
        QHash<QString, int> excess;
        for (const QNetworkCookie &cookie : all)
            ++excess[cookie.domain()];
        for (int &count : excess)
            count -= kMaxCookiesPerHost;
        QList<QNetworkCookie> kept;
        for (const QNetworkCookie &cookie : all) {
            int &over = excess[cookie.domain()];
            if (over > 0)
                --over;
            else
                kept.append(cookie);
        }
        if (kept.size() != allCookies().size())
            setAllCookies(kept);
    }
};

// Unread bytes from which a connection whose answer has not begun counts as
// held by Qt's head parser (see shutDownStuckConnections).
constexpr int kStuckUnreadBytes = 1024;
// Time between two looks at such a connection, and the most looks taken.
constexpr milliseconds kStuckRecheck(100);
constexpr int kStuckLooks = 20;

// A socket, told apart from a later one with the same descriptor.
struct SocketId
{
    int fd = -1;
    quint64 inode = 0;
    bool operator==(const SocketId &) const = default;
};

// The stream sockets connected to the origin of `url` that hold at least
// kStuckUnreadBytes unread.
QList<SocketId> loadedConnectionsTo(const QUrl &url)
{
    QList<SocketId> loaded;
#ifdef Q_OS_LINUX
    const QHostAddress host(url.host());
    const int port = url.port(url.scheme() == u"https" ? 443 : 80);
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool isNumber = false;
        const int fd = name.toInt(&isNumber);
        struct stat status = {};
        if (!isNumber || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage peer = {};
        socklen_t peerSize = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        int peerPort = -1;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        const QHostAddress peerAddress(reinterpret_cast<const sockaddr *>(&peer));
        if (peerPort != port ||
            (!host.isNull() && !peerAddress.isEqual(host, QHostAddress::TolerantConversion)))
            continue;
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) == 0 && unread >= kStuckUnreadBytes)
            loaded.append({fd, quint64(status.st_ino)});
    }
#else
    Q_UNUSED(url);
#endif
    return loaded;
}

// Qt 6.4 reads an answer's status line and headers a byte at a time, in a loop
// that ends only when the socket runs dry. A relay that sends an endless head
// faster than that keeps the manager's network thread in the loop, where no
// abort reaches it, and the head read so far grows without end. Shutting down
// reading on that socket ends the loop: Qt sees the end of the stream and drops
// the connection. Called when a request reached its deadline before any answer
// began; a socket to the relay that holds unread bytes in two looks in a row is
// taken for the stuck one. On a busy machine the relay may not keep the socket
// loaded at every look, so it is looked for up to kStuckLooks times.
void shutDownStuckConnections(const QUrl &url, QObject *context, int looksLeft = kStuckLooks,
                              const QList<SocketId> &before = {})
{
#ifdef Q_OS_LINUX
    const QList<SocketId> now = loadedConnectionsTo(url);
    bool shut = false;
    for (const SocketId &socket : now) {
        if (before.contains(socket)) {
            ::shutdown(socket.fd, SHUT_RD);
            shut = true;
        }
    }
    if (shut || looksLeft <= 1)
        return;
    QTimer::singleShot(kStuckRecheck, context, [url, context, looksLeft, now] {
        shutDownStuckConnections(url, context, looksLeft - 1, now);
    });
#else
    Q_UNUSED(url);
    Q_UNUSED(context);
    Q_UNUSED(looksLeft);
    Q_UNUSED(before);
#endif
}

class BodyReader;

// The readers of one client's thread, oldest first, and the bytes of the bodies
// they hold together. Shared with the readers, which may outlive the worker.
struct ReceivingBodies
{
    QList<BodyReader *> readers;
    qint64 held = 0;
};

// Reads the body of one reply as it arrives, and ends the reply as no answer
// when the body grows beyond the limit, when it is the latest of the bodies
// that together would, or when the deadline passes first. Dies with its reply.
class BodyReader : public QObject
{
public:
    // `context` outlives the reply: what the deadline leaves to do runs there.
    BodyReader(QNetworkReply *reply, milliseconds deadline, bool keepBody, QObject *context,
               std::shared_ptr<ReceivingBodies> receiving)
        : QObject(reply), m_reply(reply), m_context(context), m_keepBody(keepBody),
          m_receiving(std::move(receiving))
    {
        m_receiving->readers.append(this);
        connect(reply, &QNetworkReply::readyRead, this, &BodyReader::read);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { m_answerBegun = true; });
        connect(reply, &QNetworkReply::redirected, this, [this] { m_answerBegun = false; });
        // A timer of the reader's own rather than a QTimer: one object and one
        // connection fewer for every request.
        m_deadline.start(int(deadline.count()), Qt::CoarseTimer, this);
    }

    // Call once the reply has finished: takes in what is left, and tells
    // whether the body arrived within the bounds.
    [[nodiscard]] bool finish()
    {
        read();
        m_deadline.stop();
        return !m_cut;
    }

    // Whether the deadline passed before any answer began: the manager's network
    // thread may then be held by the relay until its socket is shut down.
    [[nodiscard]] bool stuck() const { return m_stuck; }

    [[nodiscard]] QByteArray takeBody()
    {
        release();
        return std::exchange(m_body, {});
    }

    ~BodyReader() override
    {
        release();
        m_receiving->readers.removeOne(this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_deadline.timerId())
            return QObject::timerEvent(event);
        m_deadline.stop();
        const QUrl url = m_reply->url();
        m_stuck = !m_answerBegun;
        cutShort();
        if (m_stuck)
            shutDownStuckConnections(url, m_context);
    }

private:
    void read()
    {
        if (m_cut)
            return;
        const QByteArray chunk = m_reply->readAll();
        m_size += chunk.size();
        if (m_size > HttpClient::kMaxBodyBytes) {
            cutShort();
            return;
        }
        if (!m_keepBody)
            return;
        while (m_receiving->held + chunk.size() > HttpClient::kMaxBufferedBytes) {
            BodyReader *latest = latestHolderAfterThis();
            if (!latest) {
                cutShort();
                return;
            }
            latest->cutShort();
        }
        m_body += chunk;
        m_held += chunk.size();
        m_receiving->held += chunk.size();
    }

    // The reader begun last after this one that still holds part of a body.
    [[nodiscard]] BodyReader *latestHolderAfterThis() const
    {
        const QList<BodyReader *> &readers = m_receiving->readers;
        for (qsizetype i = readers.size() - 1; i >= 0 && readers.at(i) != this; --i) {
            if (readers.at(i)->m_held > 0)
                return readers.at(i);
        }
        return nullptr;
    }

    // Takes this body out of what the readers hold together.
    void release()
    {
        m_receiving->held -= m_held;
        m_held = 0;
    }

    void cutShort()
    {
        m_cut = true;
        release();
        m_body = QByteArray();
        // Emits finished() at once, unless the reply has already finished.
        m_reply->abort();
    }

    QNetworkReply *m_reply;
    QObject *m_context;
    const bool m_keepBody;
    bool m_answerBegun = false;
    bool m_stuck = false;
    bool m_cut = false;
    qint64 m_size = 0;
    QByteArray m_body;
    std::shared_ptr<ReceivingBodies> m_receiving;
    qint64 m_held = 0; // bytes of m_body counted in m_receiving->held
    QBasicTimer m_deadline;
};

} // namespace

// Lives on the client's thread and owns the managers and the cookie jar. A
// request goes to a manager with a free connection; when every manager is full,
// a new one is added, and extra managers are dropped again once they fall idle.
// POSTs wait in one queue per URL.
class HttpWorker : public QObject
{
public:
    explicit HttpWorker(HttpClient *client)
        : m_client(client), m_cookies(new BoundedCookieJar(this))
    {}

    void startGet(const QUrl &url, HttpClient::BodyHandler onBody)
    {
        send(url, std::nullopt,
             [this, url, onBody = std::move(onBody)](bool answered, const QByteArray &body) {
                 if (answered)
                     onBody(body);
                 emit m_client->requestFinished(QByteArrayLiteral("GET"), url, answered);
             });
    }

    void enqueuePost(const QUrl &url, const QByteArray &jsonBody, quint64 sentId)
    {
        PostLane &lane = m_postLanes[url];
        lane.waiting.append({jsonBody, sentId});
        if (lane.turn == 0)
            sendNextPost(url);
    }

private:
    struct Manager
    {
        QNetworkAccessManager *manager = nullptr;
        int outstanding = 0;
        // Takes no new requests: see retire().
        bool retired = false;
        bool lingers = false;
    };

    struct WaitingPost
    {
        QByteArray body;
        quint64 sentId = 0;
    };

    // The POSTs to one URL: the one whose turn it is, and those waiting behind it.
    struct PostLane
    {
        QList<WaitingPost> waiting;
        // The turn of the POST under way and within its hold; 0 when there is none.
        quint64 turn = 0;
    };

    using Done = std::function<void(bool answered, const QByteArray &body)>;

    // Sends a GET, or a POST when there is a body, and calls `done` once it has ended.
    void send(const QUrl &url, const std::optional<QByteArray> &postBody, Done done)
    {
        const milliseconds deadline = m_client->deadline();
        QNetworkRequest request(url);
        // Qt's transfer timeout backs the reader's deadline up, a little later, so
        // that the reader's, which also finds a stuck socket, always ends first.
        request.setTransferTimeout(int((deadline + kTransferTimeoutLag).count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        request.setMaximumRedirectsAllowed(HttpClient::kMaxRedirects);
        request.setDecompressedSafetyCheckThreshold(HttpClient::kMaxBodyBytes);
        if (postBody)
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/json"));

        QNetworkAccessManager *manager = acquire();
        QNetworkReply *reply = postBody ? manager->post(request, *postBody) : manager->get(request);
        reply->setReadBufferSize(kReadAheadBytes);
        auto *reader = new BodyReader(reply, deadline, !postBody.has_value(), this, m_receiving);
        connect(reply, &QNetworkReply::finished, this,
                [this, manager, reply, reader, done = std::move(done)] {
                    const bool answered = reader->finish() && isAnswered(reply);
                    // What follows the interim answer is still on the connection.
                    if (isInformational(reply))
                        retire(manager);
                    // Its network thread may be held until the socket is shut down.
                    if (reader->stuck())
                        retire(manager, Linger::UntilStuckSocketsShut);
                    const QByteArray body = answered ? reader->takeBody() : QByteArray();
                    reply->deleteLater();
                    release(manager);
                    done(answered, body);
                });
    }

    // Sends the first waiting POST to `url`, if there is one.
    void sendNextPost(const QUrl &url)
    {
        const auto lane = m_postLanes.find(url);
        if (lane == m_postLanes.end())
            return;
        if (lane->waiting.isEmpty()) {
            m_postLanes.erase(lane);
            return;
        }
        const WaitingPost post = lane->waiting.takeFirst();
        const quint64 turn = lane->turn = ++m_lastTurn;
        // The next POST waits for this one to end, but never longer than the hold.
        QTimer::singleShot(HttpClient::kPostHold, this, [this, url, turn] { endTurn(url, turn); });
        send(url, post.body, [this, url, turn](bool answered, const QByteArray &) {
            endTurn(url, turn);
            emit m_client->requestFinished(QByteArrayLiteral("POST"), url, answered);
        });
        if (post.sentId != 0) {
            QMetaObject::invokeMethod(
                m_client, [client = m_client, id = post.sentId] { client->postSent(id); },
                Qt::QueuedConnection);
        }
    }

    void endTurn(const QUrl &url, quint64 turn)
    {
        const auto lane = m_postLanes.find(url);
        if (lane == m_postLanes.end() || lane->turn != turn)
            return;
        lane->turn = 0;
        sendNextPost(url);
    }

    QNetworkAccessManager *acquire()
    {
        const auto free = std::find_if(m_managers.begin(), m_managers.end(), [](const Manager &m) {
            return !m.retired && m.outstanding < kConnectionsPerManager;
        });
        Manager &slot = free != m_managers.end() ? *free : m_managers.emplace_back();
        if (!slot.manager) {
            slot.manager = new QNetworkAccessManager(this);
            // The manager takes the jar as its child; the jar outlives every manager.
            slot.manager->setCookieJar(m_cookies);
            m_cookies->setParent(this);
        }
        ++slot.outstanding;
        return slot.manager;
    }

    enum class Linger
    {
        No,
        UntilStuckSocketsShut,
    };

    // A manager that got an interim answer, or whose request found its network
    // thread held at the deadline, takes no new requests and goes once idle.
    // Deleting a manager waits for its network thread, up to seconds when that
    // thread is held, so such a manager lingers until its socket is shut down.
    void retire(QNetworkAccessManager *manager, Linger linger = Linger::No)
    {
        const auto slot = findManager(manager);
        if (slot == m_managers.end())
            return;
        slot->retired = true;
        if (linger == Linger::UntilStuckSocketsShut)
            slot->lingers = true;
    }

    // One manager is kept when idle: the first that takes requests.
    void release(QNetworkAccessManager *manager)
    {
        const auto slot = findManager(manager);
        if (slot == m_managers.end() || --slot->outstanding > 0)
            return;
        const auto kept = std::find_if(m_managers.begin(), m_managers.end(),
                                       [](const Manager &m) { return !m.retired; });
        if (slot == kept)
            return;
        const bool lingers = slot->lingers;
        m_managers.erase(slot);
        if (lingers)
            QTimer::singleShot(kStuckRecheck * (kStuckLooks + 1), manager, &QObject::deleteLater);
        else
            manager->deleteLater();
    }

    QList<Manager>::iterator findManager(QNetworkAccessManager *manager)
    {
        return std::find_if(m_managers.begin(), m_managers.end(),
                            [manager](const Manager &m) { return m.manager == manager; });
    }

    HttpClient *m_client;
    BoundedCookieJar *m_cookies;
    std::shared_ptr<ReceivingBodies> m_receiving = std::make_shared<ReceivingBodies>();
    QList<Manager> m_managers;
    QHash<QUrl, PostLane> m_postLanes;
    quint64 m_lastTurn = 0;
};

HttpClient &HttpClient::shared()
{
    static HttpClient *instance = [] {
        auto *client = new HttpClient;
        // Outstanding requests are abandoned when the application ends.
        qAddPostRoutine([] { delete instance; });
        return client;
    }();
    return *instance;
}

HttpClient::HttpClient() : m_worker(new HttpWorker(this))
{
    m_thread.setObjectName(QStringLiteral("HttpClient"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

HttpClient::~HttpClient()
{
    m_thread.quit();
    m_thread.wait();
}

void HttpClient::get(const QUrl &url, BodyHandler onBody)
{
    emit requestIssued(QByteArrayLiteral("GET"), url);
    QMetaObject::invokeMethod(m_worker,
                              [worker = m_worker, url, onBody = std::move(onBody)]() mutable {
                                  worker->startGet(url, std::move(onBody));
                              });
}

void HttpClient::post(const QUrl &url, const QByteArray &jsonBody, SentHandler onSent)
{
    emit requestIssued(QByteArrayLiteral("POST"), url);
    quint64 id = 0;
    if (onSent) {
        id = ++m_lastPostId;
        m_sentHandlers.insert(id, std::move(onSent));
    }
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, url, jsonBody, id] {
        worker->enqueuePost(url, jsonBody, id);
    });
}

void HttpClient::postSent(quint64 id)
{
    if (SentHandler handler = m_sentHandlers.take(id))
        handler();
}
