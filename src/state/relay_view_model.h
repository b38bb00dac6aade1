#pragma once

#include "api/records.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// The one state object behind every view. It holds what the panel shows, loads
// it from the relay and posts the user's changes. All of its members run on the
// main thread. Each assignment of a published field emits objectWillChange()
// first and the field's own NOTIFY signal after; loaders assign only what
// differs from what is on screen.
//
// Owned through std::shared_ptr (see create()): network completions and the
// timer hold it weakly, delayed follow-ups strongly, and it is always destroyed
// on the main thread, whichever thread lets go of it last.
class StatsPreparer;
struct StatsUpdate;

class RelayViewModel : public QObject, public std::enable_shared_from_this<RelayViewModel>
{
    Q_OBJECT
    Q_PROPERTY(qint64 activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    Q_PROPERTY(QList<Route> routes READ routes NOTIFY routesChanged)
    Q_PROPERTY(QList<ServerItem> serverList READ serverList NOTIFY serverListChanged)
    Q_PROPERTY(QList<Feature> features READ features NOTIFY featuresChanged)
    Q_PROPERTY(QString userLabel READ userLabel NOTIFY userLabelChanged)
    Q_PROPERTY(QString currentCode READ currentCode NOTIFY currentCodeChanged)
    Q_PROPERTY(QString currentProvider READ currentProvider NOTIFY currentProviderChanged)
    Q_PROPERTY(bool isShared READ isShared NOTIFY isSharedChanged)
    Q_PROPERTY(bool isEbalka READ isEbalka NOTIFY isEbalkaChanged)
    Q_PROPERTY(QString statsLabel READ statsLabel NOTIFY statsLabelChanged)
    Q_PROPERTY(qint64 totalServers READ totalServers NOTIFY totalServersChanged)

public:
    using Ptr = std::shared_ptr<RelayViewModel>;

    // Interval of the statistics poll while the Stats tab is selected.
    static constexpr int kTickIntervalMs = 3000;

    // Builds the model with the base URL from the setting, issues the three
    // initial loads and starts the 3-second timer. Call on the main thread.
    [[nodiscard]] static Ptr create();
    // The same with an explicit base URL.
    [[nodiscard]] static Ptr create(const QString &baseURL);

    ~RelayViewModel() override;

    [[nodiscard]] qint64 activeTab() const { return m_activeTab; }
    [[nodiscard]] const QList<Route> &routes() const { return m_routes; }
    [[nodiscard]] const QList<ServerItem> &serverList() const { return m_serverList; }
    [[nodiscard]] const QList<Feature> &features() const { return m_features; }
    [[nodiscard]] const QString &userLabel() const { return m_userLabel; }
    [[nodiscard]] const QString &currentCode() const { return m_currentCode; }
    [[nodiscard]] const QString &currentProvider() const { return m_currentProvider; }
    [[nodiscard]] bool isShared() const { return m_isShared; }
    [[nodiscard]] bool isEbalka() const { return m_isEbalka; }
    [[nodiscard]] const QString &statsLabel() const { return m_statsLabel; }
    [[nodiscard]] qint64 totalServers() const { return m_totalServers; }
    [[nodiscard]] const QString &baseURL() const { return m_baseURL; }

    // The last assignment of serverList: its count, and when it kept the same
    // servers in the same order, the rows (ascending) whose records changed.
    struct ServerListChange
    {
        quint64 revision = 0;
        std::optional<QList<qint32>> changedRows;
    };
    [[nodiscard]] const ServerListChange &serverListChange() const { return m_serverListChange; }

    // The tab picker's write: 0 Routes, 1 Stats, anything else Features.
    void setActiveTab(qint64 tab);

    // Loaders: each issues one GET and applies its answer when it arrives.
    Q_INVOKABLE void loadProfile();
    Q_INVOKABLE void loadRoutes();
    Q_INVOKABLE void loadStats();

    // Apply steps of the loaders; they assign only the fields that differ.
    void applyProfile(const UserProfile &profile);
    void applyRoutes(const QList<Route> &routes);
    void applyStats(const ServerStats &stats);
    // The same, for an answer made ready off the main thread (see StatsUpdate).
    void applyStatsUpdate(const StatsUpdate &update);

    // User actions: local change first, then the POST, then a timed re-read.
    void selectRoute(const Route &route);
    Q_INVOKABLE void setShare(bool on);
    Q_INVOKABLE void setEbalka(bool on);
    Q_INVOKABLE void setFeature(const QString &name, bool value);
    Q_INVOKABLE void runAdminAction(const QString &action, const QString &iface);
    Q_INVOKABLE void refreshAll();

    // Sends a POST of `body` to the base URL plus `path` and forgets it.
    void postJSON(const QString &path, const QJsonObject &body);

signals:
    // Emitted before every assignment of a published field.
    void objectWillChange();

    void activeTabChanged();
    void routesChanged();
    void serverListChanged();
    void featuresChanged();
    void userLabelChanged();
    void currentCodeChanged();
    void currentProviderChanged();
    void isSharedChanged();
    void isEbalkaChanged();
    void statsLabelChanged();
    void totalServersChanged();

private:
    explicit RelayViewModel(QString baseURL);

    void start();
    void tick();

    // The request URL for `path`, when the base URL has a usable shape
    // (m_baseURLUsable) and base URL and path parse as an http(s) URL.
    [[nodiscard]] std::optional<QUrl> requestUrl(const QString &path) const;

    // GETs `path`, reads the body with `read` (QByteArrayView to
    // std::optional<Record>) on the client's thread and hands a record that
    // reads to `apply` on the main thread, while the model exists.
    template<typename Record, typename Read>
    void getJSON(const QString &path, Read read, void (RelayViewModel::*apply)(const Record &));

    // postJSON, then `follow` on the main thread `delayMs` after the POST has
    // left (a POST may wait for an earlier one to the same path), or after now
    // when nothing can be sent. Holds the model until `follow` has run.
    void postJSONThenFollowUp(const QString &path, const QJsonObject &body, int delayMs,
                              void (RelayViewModel::*follow)());

    // Runs `follow` on the main thread after `delayMs`, holding the model until then.
    void scheduleFollowUp(int delayMs, void (RelayViewModel::*follow)());

    // Assigns a published field: objectWillChange(), the store, then its NOTIFY signal.
    template<typename T> void publish(T &field, T value, void (RelayViewModel::*changed)())
    {
        emit objectWillChange();
        field = std::move(value);
        emit(this->*changed)();
    }

    qint64 m_activeTab = 0;
    QList<Route> m_routes;
    QList<ServerItem> m_serverList;
    QList<Feature> m_features;
    QString m_userLabel = QStringLiteral("...");
    QString m_currentCode;
    QString m_currentProvider;
    bool m_isShared = false;
    bool m_isEbalka = false;
    QString m_statsLabel = QStringLiteral("--");
    qint64 m_totalServers = 0;
    ServerListChange m_serverListChange;
    // The version of the preparer's list that m_serverList equals; 0 when unknown.
    quint64 m_serverListVersion = 0;
    // Shared with the loads under way, on the client's thread.
    const std::shared_ptr<StatsPreparer> m_statsPreparer;
    // Owning the timer is what keeps the poll alive; it dies with the model.
    QTimer m_tickTimer;
    const QString m_baseURL;
    // Whether m_baseURL has a usable shape: checked once, since it never changes.
    const bool m_baseURLUsable;
};
