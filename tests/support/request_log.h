#pragma once

#include "api/http_client.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

// Records each request as the program hands it to the HTTP client, in order of
// issue, with the time of issue. Arrival order at a server may differ, since
// requests travel over parallel connections.
class RequestLog : public QObject
{
public:
    struct Entry
    {
        QByteArray method;
        QString path;
        std::chrono::steady_clock::time_point issued;
    };

    RequestLog()
    {
        connect(&HttpClient::shared(), &HttpClient::requestIssued, this,
                [this](const QByteArray &method, const QUrl &url) {
                    m_entries.append({method, url.path(), std::chrono::steady_clock::now()});
                });
        // Queued to this thread: by the time it counts, whatever the request's
        // handler posted to the main thread has run.
        connect(&HttpClient::shared(), &HttpClient::requestFinished, this,
                [this](const QByteArray &method, const QUrl &url, bool answered) {
                    m_finished.append({method, url, answered});
                });
    }

    // One request that has ended, as the client saw it.
    struct Finish
    {
        QByteArray method;
        QUrl url;
        bool answered = false;
    };

    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
    [[nodiscard]] QStringList lines() const
    {
        QStringList out;
        for (const Entry &e : m_entries)
            out.append(QString::fromLatin1(e.method) + u' ' + e.path);
        return out;
    }
    [[nodiscard]] QList<Entry> matching(const QByteArray &method, const QString &path) const
    {
        QList<Entry> out;
        for (const Entry &e : m_entries) {
            if (e.method == method && e.path == path)
                out.append(e);
        }
        return out;
    }
    void clear()
    {
        m_entries.clear();
        m_finished.clear();
    }

    // How many requests have ended so far, to any URL.
    [[nodiscard]] qsizetype finishedCount() const { return m_finished.size(); }

    // The requests to exactly `url` that have ended so far, in order of ending.
    [[nodiscard]] QList<Finish> finished(const QByteArray &method, const QUrl &url) const
    {
        QList<Finish> out;
        for (const Finish &f : m_finished) {
            if (f.method == method && f.url == url)
                out.append(f);
        }
        return out;
    }

private:
    QList<Entry> m_entries;
    QList<Finish> m_finished;
};
