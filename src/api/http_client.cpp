#include "http_client.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

constexpr int kTimeoutMs = 60 * 1000;

// One QNetworkAccessManager opens at most this many connections to a host and
// queues the rest, so a manager never gets more than this many requests.
constexpr int kConnectionsPerManager = 6;

// The errors with which QNetworkReply reports a complete answer with a 4xx or 5xx status.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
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

QNetworkRequest makeRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    return request;
}

} // namespace

// Lives on the client's thread and owns the managers. A request goes to a
// manager with a free connection; when every manager is full, a new one is
// added, and extra managers are dropped again once they fall idle.
class HttpWorker : public QObject
{
public:
    explicit HttpWorker(HttpClient *client) : m_client(client) {}

    void startGet(const QUrl &url, const HttpClient::BodyHandler &onBody)
    {
        QNetworkAccessManager *manager = acquire();
        QNetworkReply *reply = manager->get(makeRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, manager, reply, url, onBody] {
            const bool answered = isAnswered(reply);
            const QByteArray body = answered ? reply->readAll() : QByteArray();
            reply->deleteLater();
            release(manager);
            if (answered)
                onBody(body);
            emit m_client->requestFinished(QByteArrayLiteral("GET"), url, answered);
        });
    }

    void startPost(const QUrl &url, const QByteArray &jsonBody)
    {
        QNetworkAccessManager *manager = acquire();
        QNetworkRequest request = makeRequest(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        QNetworkReply *reply = manager->post(request, jsonBody);
        connect(reply, &QNetworkReply::finished, this, [this, manager, reply, url] {
            const bool answered = isAnswered(reply);
            reply->deleteLater();
            release(manager);
            emit m_client->requestFinished(QByteArrayLiteral("POST"), url, answered);
        });
    }

private:
    QNetworkAccessManager *acquire()
    {
        const auto free = std::find_if(m_managers.begin(), m_managers.end(), [this](auto *m) {
            return m_outstanding.value(m) < kConnectionsPerManager;
        });
        QNetworkAccessManager *manager =
            free != m_managers.end() ? *free
                                     : m_managers.emplace_back(new QNetworkAccessManager(this));
        ++m_outstanding[manager];
        return manager;
    }

    void release(QNetworkAccessManager *manager)
    {
        if (--m_outstanding[manager] > 0 || manager == m_managers.first())
            return;
        m_outstanding.remove(manager);
        m_managers.removeOne(manager);
        manager->deleteLater();
    }

    // A complete HTTP response, whatever its status.
    static bool isAnswered(const QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
               isHttpStatusError(reply->error());
    }

    HttpClient *m_client;
    QList<QNetworkAccessManager *> m_managers;
    QHash<QNetworkAccessManager *, int> m_outstanding;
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
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, url, onBody = std::move(onBody)] {
        worker->startGet(url, onBody);
    });
}

void HttpClient::post(const QUrl &url, const QByteArray &jsonBody)
{
    emit requestIssued(QByteArrayLiteral("POST"), url);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, url, jsonBody] { worker->startPost(url, jsonBody); });
}
