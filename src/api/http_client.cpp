#include "http_client.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>

#include <curl/curl.h>
#include <zlib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace std::chrono;

namespace {

using Clock = steady_clock;

// Browsers' bounds on the cookies of one host: their number, and the size of
// one cookie's name and value.
constexpr int kMaxCookiesPerHost = 50;
constexpr qsizetype kMaxCookieBytes = 4096;

// Easy handles kept for reuse once their request has ended.
constexpr size_t kSpareHandles = 8;

// URLs whose encoding is kept for the next request to them; more than the
// program asks for, so that the cache is emptied only by an unusual mix.
constexpr qsizetype kEncodedUrlsKept = 32;

// The encodings offered, all of them decoded here (see Inflater).
constexpr char kAcceptedEncodings[] = "gzip, deflate";

// Decodes a gzip or zlib body as it arrives, and tells whether its stream ended:
// a compressed body cut short, even with a matching Content-Length, is no answer.
class Inflater
{
public:
    Inflater() { m_valid = inflateInit2(&m_stream, 15 + 32) == Z_OK; }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Feeds `size` bytes in and hands what they decode to `sink`, which returns
    // false to stop. False when the stream is corrupt or the sink stopped.
    template<typename Sink> bool feed(const char *data, size_t size, Sink sink)
    {
        if (!m_valid)
            return false;
        // Bytes after the end of the stream are ignored, as browsers do.
        if (m_ended)
            return true;
        m_fed = m_fed || size > 0;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(size);
        char out[1 << 14];
        while (m_stream.avail_in > 0 || m_stream.avail_out == 0) {
            m_stream.next_out = reinterpret_cast<Bytef *>(out);
            m_stream.avail_out = sizeof out;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return false;
            const size_t produced = sizeof out - m_stream.avail_out;
            if (produced > 0 && !sink(out, produced))
                return false;
            if (result == Z_STREAM_END) {
                m_ended = true;
                return true;
            }
            if (result == Z_BUF_ERROR)
                break;
        }
        return true;
    }

    // Whether the stream ended; a body of no bytes at all is empty rather than cut.
    [[nodiscard]] bool complete() const { return m_ended || !m_fed; }

private:
    z_stream m_stream{};
    bool m_valid = false;
    bool m_ended = false;
    bool m_fed = false;
};

[[nodiscard]] bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme() == u"https" ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

[[nodiscard]] bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header names and codings are compared in place: the head of every answer passes here.
[[nodiscard]] bool sameText(QByteArrayView text, QByteArrayView expected)
{
    return text.trimmed().compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace

// Lives on the client's thread and owns the multi handle, its connections and
// the cookies. Curl tells it which sockets to watch and when to call back
// (CURLMOPT_SOCKETFUNCTION, CURLMOPT_TIMERFUNCTION); socket notifiers and one
// timer of this thread's event loop hand those events back to curl. POSTs wait
// in one queue per URL.
class HttpWorker : public QObject
{
public:
    explicit HttpWorker(HttpClient *client) : m_client(client) {}

    ~HttpWorker() override
    {
        if (!m_multi)
            return;
        for (auto &[id, transfer] : m_transfers) {
            curl_multi_remove_handle(m_multi, transfer->easy);
            curl_easy_cleanup(transfer->easy);
        }
        for (CURL *easy : m_spare)
            curl_easy_cleanup(easy);
        // Nothing is watched any more; the notifiers go with this object.
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_cleanup(m_multi);
        curl_share_cleanup(m_share);
        curl_slist_free_all(m_postHeaders);
    }

    void startGet(const QUrl &url, Clock::time_point handedOver, HttpClient::BodyHandler onBody)
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->url = url;
        transfer->onBody = std::move(onBody);
        transfer->keepBody = true;
        transfer->done = [this, url](bool answered) {
            emit m_client->requestFinished(QByteArrayLiteral("GET"), url, answered);
        };
        start(std::move(transfer), handedOver);
        kick();
    }

    void enqueuePost(const QUrl &url, const QByteArray &jsonBody, quint64 sentId)
    {
        PostLane &lane = m_postLanes[url];
        lane.waiting.append({jsonBody, sentId});
        if (lane.turn == 0)
            sendNextPost(url);
        kick();
    }

    [[nodiscard]] int cookieCount()
    {
        if (!ensureMulti())
            return 0;
        CURL *easy = takeHandle();
        if (!easy)
            return 0;
        curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
        curl_slist *list = nullptr;
        curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
        int count = 0;
        for (const curl_slist *item = list; item; item = item->next)
            ++count;
        curl_slist_free_all(list);
        giveBack(easy, false);
        return count;
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == m_curlTimer.timerId()) {
            m_curlTimer.stop();
            m_due = false;
            int running = 0;
            curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
            takeDone();
            kick();
            return;
        }
        if (event->timerId() != m_deadlineTimer.timerId())
            return QObject::timerEvent(event);
        // The requests whose deadline has come end here, whatever curl is waiting for.
        m_deadlineTimer.stop();
        const Clock::time_point now = Clock::now();
        std::vector<quint64> expired;
        for (const auto &[id, transfer] : m_transfers) {
            if (transfer->deadline <= now)
                expired.push_back(id);
        }
        for (const quint64 id : expired) {
            if (Transfer *transfer = find(id)) {
                curl_multi_remove_handle(m_multi, transfer->easy);
                end(id, false);
            }
        }
        armDeadline();
        kick();
    }

private:
    struct Transfer
    {
        HttpWorker *worker = nullptr;
        quint64 id = 0;
        CURL *easy = nullptr;
        QUrl url; // as handed over; redirects change only what curl asks for
        bool post = false;
        bool sendsBody = false; // false once a redirect turned the POST into a GET
        QByteArray postBody;
        HttpClient::BodyHandler onBody;
        std::function<void(bool answered)> done;
        bool keepBody = false;
        Clock::time_point deadline;
        int redirects = 0;

        // The response under way; a redirect or an interim answer starts another.
        QByteArray body;
        qint64 size = 0;
        qint64 held = 0; // bytes of `body` counted in the worker's m_held
        bool cut = false;
        bool unreadable = false;
        bool setsCookies = false;
        std::unique_ptr<Inflater> inflater;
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

    // The notifiers of one socket, kept for the next connection that gets its
    // number. A notifier that curl no longer wants stays enabled until it fires
    // or its socket closes: a connection kept alive between requests is then
    // watched without a word to the event loop on each request.
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        int wanted = CURL_POLL_NONE;
    };

    bool ensureMulti()
    {
        if (m_multi)
            return true;
        m_multi = curl_multi_init();
        m_share = curl_share_init();
        if (!m_multi || !m_share)
            return false;
        // One cookie store for every request; only this thread touches it, so no locks.
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &HttpWorker::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &HttpWorker::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        // Only the POST sets headers: its type, and no "Expect: 100-continue" wait.
        m_postHeaders = curl_slist_append(nullptr, "Content-Type: application/json");
        m_postHeaders = curl_slist_append(m_postHeaders, "Expect:");
        return true;
    }

    // An easy handle with the options every request shares.
    CURL *takeHandle()
    {
        if (!m_spare.empty()) {
            CURL *easy = m_spare.back();
            m_spare.pop_back();
            return easy;
        }
        CURL *easy = curl_easy_init();
        if (!easy)
            return nullptr;
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, within the origin (see afterResponse).
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Never through a proxy, whatever the environment says.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
        curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpWorker::onBodyBytes);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpWorker::onHeader);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &HttpWorker::onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &HttpWorker::onCloseSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        return easy;
    }

    // Keeps a handle for the next GET. A POST's handle has options no GET
    // wants, so it is not kept.
    void giveBack(CURL *easy, bool posted)
    {
        if (!posted && m_spare.size() < kSpareHandles)
            m_spare.push_back(easy);
        else
            curl_easy_cleanup(easy);
    }

    // The deadline timer runs for the earliest deadline of the transfers under way.
    void armDeadline()
    {
        if (m_transfers.empty())
            return;
        const auto earliest = std::min_element(
            m_transfers.begin(), m_transfers.end(), [](const auto &a, const auto &b) {
                return a.second->deadline < b.second->deadline;
            });
        armDeadline(earliest->second->deadline);
    }

    void armDeadline(Clock::time_point deadline)
    {
        if (m_deadlineTimer.isActive() && m_armedFor <= deadline)
            return;
        m_armedFor = deadline;
        // A millisecond late rather than early, so that the deadline has passed when it fires.
        const qint64 left = duration_cast<milliseconds>(deadline - Clock::now()).count() + 1;
        m_deadlineTimer.start(int(std::clamp<qint64>(left, 0, INT_MAX)), Qt::PreciseTimer, this);
    }

    [[nodiscard]] Transfer *find(quint64 id)
    {
        const auto it = std::find_if(m_transfers.begin(), m_transfers.end(),
                                     [id](const auto &entry) { return entry.first == id; });
        return it != m_transfers.end() ? it->second.get() : nullptr;
    }

    void start(std::unique_ptr<Transfer> transfer, Clock::time_point handedOver)
    {
        const quint64 id = transfer->id = ++m_lastId;
        transfer->worker = this;
        transfer->deadline = handedOver + m_client->deadline();
        if (!ensureMulti() || !(transfer->easy = takeHandle())) {
            m_transfers.emplace_back(id, std::move(transfer));
            end(id, false);
            return;
        }
        Transfer &t = *transfer;
        CURL *easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        if (t.post) {
            t.sendsBody = true;
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_postHeaders);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.postBody.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.postBody.constData());
        }
        armDeadline(t.deadline);
        m_transfers.emplace_back(id, std::move(transfer));
        if (!send(t))
            end(id, false);
    }

    // Hands the request to curl for `t.url`'s next hop. False when it cannot go.
    bool send(Transfer &t, const QUrl &location = {})
    {
        const milliseconds left = duration_cast<milliseconds>(t.deadline - Clock::now());
        if (left <= 0ms)
            return false;
        const QByteArray url = location.isEmpty() ? encoded(t.url) : location.toEncoded();
        curl_easy_setopt(t.easy, CURLOPT_URL, url.constData());
        // Each hop gets only what is left of the whole request's time.
        curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, long(left.count()));
        return curl_multi_add_handle(m_multi, t.easy) == CURLM_OK;
    }

    // The URL as curl takes it. Polls ask for the same few URLs again and again,
    // and encoding one costs more than the rest of handing it to curl.
    [[nodiscard]] QByteArray encoded(const QUrl &url)
    {
        if (const auto it = m_encodedUrls.constFind(url); it != m_encodedUrls.cend())
            return *it;
        if (m_encodedUrls.size() >= kEncodedUrlsKept)
            m_encodedUrls.clear();
        return *m_encodedUrls.insert(url, url.toEncoded());
    }

    // Ends transfer `id`, already taken out of the multi handle.
    void end(quint64 id, bool answered)
    {
        const auto it = std::find_if(m_transfers.begin(), m_transfers.end(),
                                     [id](const auto &entry) { return entry.first == id; });
        if (it == m_transfers.end())
            return;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        m_transfers.erase(it);
        if (transfer->easy)
            giveBack(transfer->easy, transfer->post);
        transfer->easy = nullptr;
        if (answered && transfer->onBody)
            transfer->onBody(transfer->body);
        // Nothing of the body is left once the end is told.
        release(*transfer);
        transfer->body = QByteArray();
        transfer->inflater.reset();
        transfer->done(answered);
    }

    // Every transfer curl has finished since the last look.
    void takeDone()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer *t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(m_multi, message->easy_handle);
            if (t)
                afterResponse(*t, result);
        }
    }

    // One hop has ended: the request is answered, or follows a redirect, or ends unanswered.
    void afterResponse(Transfer &t, CURLcode result)
    {
        if (t.setsCookies)
            pruneCookies(t.easy);
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        const bool complete = result == CURLE_OK && !t.cut && !t.unreadable && status >= 200 &&
                              (!t.inflater || t.inflater->complete());
        if (!complete)
            return end(t.id, false);
        const char *location = nullptr;
        if (isRedirect(status))
            curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
        if (!location)
            return end(t.id, true);

        const QUrl target(QString::fromUtf8(location), QUrl::StrictMode);
        if (!target.isValid() || !sameOrigin(target, t.url) || ++t.redirects > HttpClient::kMaxRedirects)
            return end(t.id, false);
        // 307 and 308 keep the method and body; the others make a POST a GET, as browsers do.
        if (t.sendsBody && status != 307 && status != 308) {
            t.sendsBody = false;
            curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, nullptr);
        }
        release(t);
        t.body.clear();
        t.size = 0;
        t.inflater.reset();
        t.setsCookies = false;
        if (!send(t, target))
            end(t.id, false);
    }

    // Takes a piece of body in: counts it against the bounds and keeps it when
    // the body is wanted. False when the body breaks a bound.
    bool take(Transfer &t, const char *data, size_t size)
    {
        t.size += qint64(size);
        if (t.size > HttpClient::kMaxBodyBytes)
            return false;
        if (!t.keepBody)
            return true;
        while (m_held + qint64(size) > HttpClient::kMaxBufferedBytes) {
            Transfer *latest = latestHolderAfter(t);
            if (!latest)
                return false;
            cutShort(*latest);
        }
        t.body.append(data, qsizetype(size));
        t.held += qint64(size);
        m_held += qint64(size);
        return true;
    }

    // The transfer begun last after `t` that still holds part of a body.
    [[nodiscard]] Transfer *latestHolderAfter(const Transfer &t) const
    {
        for (auto it = m_transfers.rbegin(); it != m_transfers.rend() && it->first != t.id; ++it) {
            if (it->second->held > 0)
                return it->second.get();
        }
        return nullptr;
    }

    // Ends another transfer's body as no answer. Called from within curl, where
    // no transfer may be taken out, so the rest happens from the event loop.
    void cutShort(Transfer &t)
    {
        t.cut = true;
        release(t);
        t.body = QByteArray();
        QMetaObject::invokeMethod(
            this,
            [this, id = t.id] {
                if (Transfer *cut = find(id)) {
                    curl_multi_remove_handle(m_multi, cut->easy);
                    end(id, false);
                }
                kick();
            },
            Qt::QueuedConnection);
    }

    void release(Transfer &t)
    {
        m_held -= t.held;
        t.held = 0;
    }

    // Keeps at most kMaxCookiesPerHost cookies per host, the newest, each at
    // most kMaxCookieBytes. Curl bounds only the cookies of one answer.
    void pruneCookies(CURL *easy)
    {
        curl_slist *list = nullptr;
        curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list);
        struct Cookie
        {
            const char *line;
            QByteArray host;
            quint64 age;
        };
        std::vector<Cookie> cookies;
        QHash<QByteArray, Stamp> seen;
        QHash<QByteArray, int> perHost;
        bool dropped = false;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const curl_slist *item = list; item; item = item->next) {
            // Netscape's format: domain, tail match, path, secure, expiry, name, value.
            const QList<QByteArray> fields = QByteArray(item->data).split('\t');
            if (fields.size() < 7) {
                dropped = true;
                continue;
            }
            QByteArray host = fields.at(0);
            if (host.startsWith("#HttpOnly_"))
                host.remove(0, 10);
            if (host.startsWith('.'))
                host.remove(0, 1);
            const qint64 expiry = fields.at(4).toLongLong();
            if (fields.at(5).size() + fields.at(6).size() > kMaxCookieBytes ||
                (expiry != 0 && expiry < now)) {
                dropped = true;
                continue;
            }
            // A cookie counts as new when it first comes and whenever it changes.
            const QByteArray key = fields.at(0) + '\t' + fields.at(2) + '\t' + fields.at(5);
            const QByteArray value = fields.at(4) + '\t' + fields.at(6);
            Stamp stamp = m_cookieStamps.value(key);
            if (stamp.age == 0 || stamp.value != value)
                stamp = {value, ++m_lastCookieAge};
            seen.insert(key, stamp);
            cookies.push_back({item->data, host, stamp.age});
            ++perHost[host];
        }
        m_cookieStamps = seen;
        for (const int count : std::as_const(perHost))
            dropped = dropped || count > kMaxCookiesPerHost;
        if (dropped) {
            std::stable_sort(cookies.begin(), cookies.end(),
                             [](const Cookie &a, const Cookie &b) { return a.age > b.age; });
            QHash<QByteArray, int> kept;
            std::vector<QByteArray> lines;
            for (const Cookie &cookie : cookies) {
                if (++kept[cookie.host] <= kMaxCookiesPerHost)
                    lines.emplace_back(cookie.line);
            }
            curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
            for (const QByteArray &line : lines)
                curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.constData());
        }
        curl_slist_free_all(list);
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
        if (post.sentId != 0) {
            QMetaObject::invokeMethod(
                m_client, [client = m_client, id = post.sentId] { client->postSent(id); },
                Qt::QueuedConnection);
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->url = url;
        transfer->post = true;
        transfer->postBody = post.body;
        transfer->done = [this, url, turn](bool answered) {
            endTurn(url, turn);
            emit m_client->requestFinished(QByteArrayLiteral("POST"), url, answered);
            QMetaObject::invokeMethod(
                m_client, [client = m_client, url] { client->postEnded(url); },
                Qt::QueuedConnection);
        };
        // A held POST's deadline counts from when it leaves, so that no change is dropped unsent.
        start(std::move(transfer), Clock::now());
    }

    void endTurn(const QUrl &url, quint64 turn)
    {
        const auto lane = m_postLanes.find(url);
        if (lane == m_postLanes.end() || lane->turn != turn)
            return;
        lane->turn = 0;
        sendNextPost(url);
    }

    void watch(curl_socket_t socket, int what)
    {
        Watch &watch = m_watches[socket];
        watch.wanted = what == CURL_POLL_REMOVE ? CURL_POLL_NONE : what;
        // Only a connection's close is told (onCloseSocket); other sockets, such
        // as the one the resolver's thread signals on, are let go of at once.
        if (what == CURL_POLL_REMOVE && !m_connections.contains(socket)) {
            for (QSocketNotifier *notifier : {watch.read, watch.write}) {
                if (notifier)
                    notifier->setEnabled(false);
            }
            return;
        }
        const auto notifier = [this, socket](QSocketNotifier *&slot, QSocketNotifier::Type type,
                                             int event, bool wanted) {
            if (!slot) {
                if (!wanted)
                    return;
                slot = new QSocketNotifier(socket, type, this);
                connect(slot, &QSocketNotifier::activated, this,
                        [this, socket, event] { socketReady(socket, event); });
            }
            if (wanted && !slot->isEnabled())
                slot->setEnabled(true);
        };
        notifier(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN,
                 watch.wanted == CURL_POLL_IN || watch.wanted == CURL_POLL_INOUT);
        notifier(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT,
                 watch.wanted == CURL_POLL_OUT || watch.wanted == CURL_POLL_INOUT);
    }

    // The socket is about to close: nothing may watch its number any more.
    void unwatch(curl_socket_t socket)
    {
        const auto watch = m_watches.find(socket);
        if (watch == m_watches.end())
            return;
        for (QSocketNotifier *notifier : {watch->read, watch->write}) {
            if (notifier)
                notifier->setEnabled(false);
        }
        watch->wanted = CURL_POLL_NONE;
    }

    static curl_socket_t onOpenSocket(void *worker, curlsocktype, curl_sockaddr *address)
    {
        const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
        if (socket != CURL_SOCKET_BAD)
            static_cast<HttpWorker *>(worker)->m_connections.insert(socket);
        return socket;
    }

    void socketReady(curl_socket_t socket, int event)
    {
        const Watch watch = m_watches.value(socket);
        const bool wanted = event == CURL_CSELECT_IN
                                ? watch.wanted == CURL_POLL_IN || watch.wanted == CURL_POLL_INOUT
                                : watch.wanted == CURL_POLL_OUT || watch.wanted == CURL_POLL_INOUT;
        if (!wanted) {
            // Left enabled after curl let go of it (see Watch).
            if (QSocketNotifier *notifier = event == CURL_CSELECT_IN ? watch.read : watch.write)
                notifier->setEnabled(false);
            return;
        }
        int running = 0;
        curl_multi_socket_action(m_multi, socket, event, &running);
        takeDone();
        kick();
    }

    // Runs what curl asked to run at once (a timeout of 0) without a pass of the
    // event loop in between; the timer stays as the fallback.
    void kick()
    {
        while (m_due) {
            m_due = false;
            m_curlTimer.stop();
            int running = 0;
            curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
            takeDone();
        }
    }

    static int onCloseSocket(void *worker, curl_socket_t socket)
    {
        auto *self = static_cast<HttpWorker *>(worker);
        self->unwatch(socket);
        self->m_connections.remove(socket);
        return ::close(socket);
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *worker, void *)
    {
        static_cast<HttpWorker *>(worker)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *data)
    {
        auto *worker = static_cast<HttpWorker *>(data);
        worker->m_due = timeoutMs == 0;
        if (timeoutMs < 0)
            worker->m_curlTimer.stop();
        else
            worker->m_curlTimer.start(int(std::min<long>(timeoutMs, INT_MAX)), Qt::PreciseTimer,
                                      worker);
        return 0;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *transfer)
    {
        auto &t = *static_cast<Transfer *>(transfer);
        const QByteArrayView line(data, qsizetype(size * count));
        if (line.startsWith("HTTP/")) {
            // The head of another response: an interim one came first.
            t.inflater.reset();
            t.unreadable = false;
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            const QByteArrayView name = line.first(colon);
            if (sameText(name, "set-cookie")) {
                t.setsCookies = true;
            } else if (sameText(name, "content-encoding")) {
                const QByteArrayView coding = line.sliced(colon + 1).trimmed();
                if (sameText(coding, "gzip") || sameText(coding, "x-gzip") ||
                    sameText(coding, "deflate")) {
                    // Twice compressed is not among what was offered.
                    if (t.inflater)
                        t.unreadable = true;
                    else
                        t.inflater = std::make_unique<Inflater>();
                } else if (!coding.isEmpty() && !sameText(coding, "identity")) {
                    t.unreadable = true;
                }
            }
        }
        return size * count;
    }

    static size_t onBodyBytes(char *data, size_t size, size_t count, void *transfer)
    {
        auto &t = *static_cast<Transfer *>(transfer);
        const size_t bytes = size * count;
        if (t.cut || t.unreadable)
            return 0;
        HttpWorker &worker = *t.worker;
        const bool taken =
            t.inflater ? t.inflater->feed(data, bytes,
                                          [&](const char *out, size_t n) {
                                              return worker.take(t, out, n);
                                          })
                       : worker.take(t, data, bytes);
        if (taken)
            return bytes;
        // Short: curl ends the transfer with an error.
        t.cut = true;
        worker.release(t);
        t.body = QByteArray();
        return 0;
    }

    struct Stamp
    {
        QByteArray value;
        quint64 age = 0;
    };

    HttpClient *m_client;
    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr;
    curl_slist *m_postHeaders = nullptr;
    std::vector<CURL *> m_spare;
    // Transfers under way, oldest first.
    std::vector<std::pair<quint64, std::unique_ptr<Transfer>>> m_transfers;
    quint64 m_lastId = 0;
    QBasicTimer m_deadlineTimer;
    Clock::time_point m_armedFor;
    // Bytes of the bodies held together.
    qint64 m_held = 0;
    QBasicTimer m_curlTimer;
    bool m_due = false; // curl asked for a call at once
    QHash<curl_socket_t, Watch> m_watches;
    // The connections' sockets, opened and closed through curl's callbacks.
    QSet<curl_socket_t> m_connections;
    QHash<QUrl, PostLane> m_postLanes;
    QHash<QUrl, QByteArray> m_encodedUrls;
    quint64 m_lastTurn = 0;
    // When each cookie came or last changed, by domain, path and name.
    QHash<QByteArray, Stamp> m_cookieStamps;
    quint64 m_lastCookieAge = 0;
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

HttpClient::HttpClient()
{
    // Before any thread of ours uses curl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_worker = new HttpWorker(this);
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
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, url, handedOver = Clock::now(),
                                         onBody = std::move(onBody)]() mutable {
        worker->startGet(url, handedOver, std::move(onBody));
    });
}

void HttpClient::post(const QUrl &url, const QByteArray &jsonBody, SentHandler onSent)
{
    emit requestIssued(QByteArrayLiteral("POST"), url);
    // No earlier POST to the URL is under way, so the worker sends this one as it comes.
    const bool leavesAtOnce = m_postsUnderWay[url]++ == 0;
    quint64 id = 0;
    if (onSent && !leavesAtOnce) {
        id = ++m_lastPostId;
        m_sentHandlers.insert(id, std::move(onSent));
    }
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, url, jsonBody, id] {
        worker->enqueuePost(url, jsonBody, id);
    });
    if (onSent && leavesAtOnce)
        onSent();
}

void HttpClient::postSent(quint64 id)
{
    if (SentHandler handler = m_sentHandlers.take(id))
        handler();
}

void HttpClient::postEnded(const QUrl &url)
{
    const auto it = m_postsUnderWay.find(url);
    if (it != m_postsUnderWay.end() && --*it <= 0)
        m_postsUnderWay.erase(it);
}

int HttpClient::cookieCountForTesting()
{
    int count = 0;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, &count] { count = worker->cookieCount(); },
        Qt::BlockingQueuedConnection);
    return count;
}
