#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>

class HttpWorker;

// The one HTTP client of the program. Requests are handed to it from the main
// thread and run on its own worker thread, through libcurl's multi interface
// driven by that thread's event loop, over one cache of connections. GETs never
// wait for one another, however many are outstanding; POSTs to one URL are sent
// one after another, so that the relay applies them in the order they were made.
//
// The relay is outside input, so every request is bounded: its body may not
// exceed kMaxBodyBytes once decompressed, nor the bodies being received at once
// kMaxBufferedBytes together, it must end within kDeadline of being handed
// over, redirects are followed only within the relay's own origin, and cookies
// are kept in memory within browsers' limits. A request that breaks a bound
// ends as no answer. No proxy is ever used: the relay is on the user's own
// network, and the environment's proxy settings are meant for the Internet.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    // Runs on the client's worker thread with the body of a complete, final
    // HTTP response, whatever its status. Never called when no response arrived.
    using BodyHandler = std::function<void(const QByteArray &body)>;
    // Runs on the main thread when a POST leaves: see post().
    using SentHandler = std::function<void()>;

    // Longest a request may take from being handed over to the end of its body,
    // redirects and the wait for a connection included. A POST held behind an
    // earlier one to its URL counts from when it leaves.
    static constexpr std::chrono::milliseconds kDeadline = std::chrono::seconds(60);
    // Largest body accepted, counted after decompression. A /stats of a million
    // servers, about 180 bytes each, fits with room to spare.
    static constexpr qint64 kMaxBodyBytes = qint64(256) << 20;
    // Largest sum of the GET bodies being received at once. Polls overlap when a
    // body takes longer than the poll interval, so without it a relay trickling
    // a huge body to every poll would have twenty held together. Where they
    // would exceed it, the body that began last is ended as no answer, so the
    // oldest always gets through.
    static constexpr qint64 kMaxBufferedBytes = kMaxBodyBytes;
    // Longest a POST waits for the previous POST to its path to end before it is sent anyway.
    static constexpr std::chrono::milliseconds kPostHold = std::chrono::seconds(3);
    // Redirects followed per request, all within the origin of the request.
    static constexpr int kMaxRedirects = 5;

    // The shared instance; it lives until the application object is destroyed.
    static HttpClient &shared();

    // Starts a GET and returns at once. Call on the main thread.
    void get(const QUrl &url, BodyHandler onBody);

    // Hands over a POST of a JSON body and returns at once; the answer is never
    // read. When no earlier POST to the same URL is under way, the POST leaves at
    // once and `onSent`, when given, is called before post() returns. Otherwise it
    // is sent once the previous POST to the URL has ended, or has been under way
    // for kPostHold, and `onSent` is called then. Call on the main thread.
    void post(const QUrl &url, const QByteArray &jsonBody, SentHandler onSent = {});

    // The thread on which requests run and handlers are called.
    [[nodiscard]] QThread *workerThread() { return &m_thread; }

    // Tests only: replaces kDeadline for the requests sent from now on, so that
    // what the deadline ends can be seen ended without waiting a minute.
    void setDeadlineForTesting(std::chrono::milliseconds deadline)
    {
        m_deadlineMs = deadline.count();
    }
    [[nodiscard]] std::chrono::milliseconds deadline() const
    {
        return std::chrono::milliseconds(m_deadlineMs.load());
    }

    // Tests only: how many cookies the client keeps. Call on the main thread.
    [[nodiscard]] int cookieCountForTesting();

signals:
    // Emitted on the caller's thread as each request is handed over, in order of
    // issue. Lets tools and tests follow what the program sends.
    void requestIssued(const QByteArray &method, const QUrl &url);

    // Emitted on the worker thread once a request has ended, after its body
    // handler has run (and so after anything that handler posted to the main
    // thread). `answered` tells whether a complete, final HTTP response arrived.
    void requestFinished(const QByteArray &method, const QUrl &url, bool answered);

private:
    HttpClient();
    ~HttpClient() override;

    friend class HttpWorker;
    // Main thread: runs and forgets the SentHandler of POST `id`.
    void postSent(quint64 id);
    // Main thread: a POST to `url` has ended.
    void postEnded(const QUrl &url);

    QThread m_thread;
    HttpWorker *m_worker;
    std::atomic<qint64> m_deadlineMs{kDeadline.count()};
    // Main thread only.
    QHash<quint64, SentHandler> m_sentHandlers;
    quint64 m_lastPostId = 0;
    // The POSTs handed over and not yet ended, by URL.
    QHash<QUrl, int> m_postsUnderWay;
};
