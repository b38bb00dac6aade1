#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <functional>

class HttpWorker;

// The one HTTP client of the program. Requests are handed to it from the main
// thread and run on its own worker thread, all at once: none waits behind
// another, however many are outstanding. Nothing is configured beyond the
// defaults; requests time out after 60 s without progress.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    // Runs on the client's worker thread with the body of a complete HTTP
    // response, whatever its status. Never called when no response arrived.
    using BodyHandler = std::function<void(const QByteArray &body)>;

    // The shared instance; it lives until the application object is destroyed.
    static HttpClient &shared();

    // Starts a GET and returns at once. Call on the main thread.
    void get(const QUrl &url, BodyHandler onBody);

    // Starts a POST of a JSON body and returns at once; the answer is never read.
    // Call on the main thread.
    void post(const QUrl &url, const QByteArray &jsonBody);

    // The thread on which requests run and handlers are called.
    [[nodiscard]] QThread *workerThread() { return &m_thread; }

signals:
    // Emitted on the caller's thread as each request is handed over, in order of
    // issue. Lets tools and tests follow what the program sends.
    void requestIssued(const QByteArray &method, const QUrl &url);

    // Emitted on the worker thread once a request has ended, after its body
    // handler has run (and so after anything that handler posted to the main
    // thread). `answered` tells whether a complete HTTP response arrived.
    void requestFinished(const QByteArray &method, const QUrl &url, bool answered);

private:
    HttpClient();
    ~HttpClient() override;

    QThread m_thread;
    HttpWorker *m_worker;
};
