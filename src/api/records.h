#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// Plain value records read from the relay or built for the lists on screen.
// Equality is field by field; texts compare under canonical equivalence.

// The object under "user_data" of a profile.
struct UserData
{
    std::optional<bool> share;

    friend bool operator==(const UserData &, const UserData &) = default;
};

// One named on/off switch of the account; identified by `name`.
struct Feature
{
    QString name;
    QString desc;
    bool value = false;

    friend bool operator==(const Feature &a, const Feature &b);
};

// The body of GET /me/profile.
struct UserProfile
{
    std::optional<QString> user;
    std::optional<QString> current;
    std::optional<bool> ebalka;
    std::optional<UserData> userData;
    std::optional<QList<Feature>> features;
    std::optional<QString> provider;

    friend bool operator==(const UserProfile &a, const UserProfile &b);
};

// Statistics of one relay server.
struct ServerDetail
{
    std::optional<qint64> connected;
    std::optional<QList<double>> traffic;
    std::optional<double> uptime;
    std::optional<QStringList> ping;
    std::optional<QList<double>> speed;
    std::optional<QString> country;

    friend bool operator==(const ServerDetail &a, const ServerDetail &b);
};

// The body of GET /stats. The map is sorted by server id, which gives servers
// with equal user counts one stable order from poll to poll.
struct ServerStats
{
    std::optional<double> uptime;
    std::optional<QMap<QString, ServerDetail>> servers;

    friend bool operator==(const ServerStats &a, const ServerStats &b);
};

// One selectable exit route; identified by `id`. Build it with makeRoute().
struct Route
{
    QString id;
    QString code;
    QString provider;
    QString name;
    QString flag;

    friend bool operator==(const Route &a, const Route &b);
};

// One card of the Stats tab; identified by `id`, the server id.
struct ServerItem
{
    QString id;
    ServerDetail detail;

    friend bool operator==(const ServerItem &a, const ServerItem &b);
};

Q_DECLARE_METATYPE(Feature)
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(ServerItem)
