#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <random>

class QAbstractHttpServer;

// A stand-in for the relay's control API, for demos and tests of the app. It
// serves the profile, the routes and moving statistics, and applies the
// account changes and admin commands the app posts, the way a live relay
// would. Statistics take one step of a seeded random walk on every poll, so
// two simulators with the same seed and clock answer alike.
//
// Runs on the thread that created it.
class RelaySimulator : public QObject
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock. Tests pass their own to move time.
    using Clock = std::function<qint64()>;

    static constexpr quint64 kDefaultSeed = 7777;
    // How long a killed server reports no users.
    static constexpr qint64 kKillHoldMs = 15000;
    // How long a DPI test keeps a server's pings high.
    static constexpr qint64 kDpiSpikeMs = 10000;
    // Users that one connect command adds.
    static constexpr qint64 kConnectBump = 5;

    // An answer: HTTP status and a JSON body.
    struct Reply
    {
        int status = 200;
        QByteArray body;
    };

    // Without a clock the simulator uses the process's monotonic clock.
    explicit RelaySimulator(quint64 seed = kDefaultSeed, Clock clock = {},
                            QObject *parent = nullptr);
    ~RelaySimulator() override;

    // Starts serving HTTP on the address and port (0 picks a free one).
    // Returns the bound port, or 0 when the address cannot be bound.
    quint16 listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
                   quint16 port = 0);

    // Answers one request. `target` is the path, optionally followed by a query,
    // which routing ignores. Emits requestServed() before returning.
    Reply handle(const QByteArray &method, const QString &target, const QByteArray &body);

    // The log line for a request: "METHOD /path", then a space and the body when
    // there is one. A JSON body is written compactly; any other body keeps its
    // text with control characters escaped, so the line never breaks.
    [[nodiscard]] static QString requestLine(const QByteArray &method, const QString &target,
                                             const QByteArray &body);

signals:
    // One line per request handled, as built by requestLine().
    void requestServed(const QString &line);

private:
    struct Feature
    {
        QString name;
        QString desc;
        bool value = false;
    };

    struct Server
    {
        QString id;
        QString country; // empty: the server does not report one
        bool reportsUsers = true;
        bool reportsSpeed = true;
        qint64 users = 0;
        double basePingMs = 0;
        qint64 baseUptimeS = 0;
        qint64 downTotal = 0;
        qint64 upTotal = 0;
        qint64 downRate = 0;
        qint64 upRate = 0;
        QStringList pings;
        qint64 killedUntilMs = -1;
        qint64 usersBeforeKill = 0;
        qint64 spikeUntilMs = -1;
    };

    [[nodiscard]] qint64 now() const;
    [[nodiscard]] double unit();

    Reply route(const QByteArray &method, const QString &path, const QByteArray &body);
    Reply profile() const;
    Reply routes() const;
    Reply stats();
    Reply setCountry(const QJsonObject &body);
    Reply setShare(const QJsonObject &body);
    Reply setEbalka(const QJsonObject &body);
    Reply setFeature(const QJsonObject &body);
    Reply adminAction(const QString &action, const QJsonObject &body);

    void step(Server &server, qint64 nowMs, double seconds);
    [[nodiscard]] Server *findServer(const QString &id);

    Clock m_clock;
    qint64 m_startMs = 0;
    qint64 m_lastPollMs = -1;
    std::mt19937_64 m_rng;

    QString m_user;
    QString m_current;
    QString m_provider;
    bool m_ebalka = false;
    bool m_share = true;
    QList<Feature> m_features;
    QList<Server> m_servers;

    std::unique_ptr<QAbstractHttpServer> m_http;
};
