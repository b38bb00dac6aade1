/*
 * Sends the user's choices to the relay as POSTs. Route, sharing and ebalka changes are published
 * to the views before the request goes out, so the panel responds without waiting for the network.
 * Route, feature and admin changes also load the profile or the statistics again after a delay.
 */
#include "relay_view_model.h"

namespace {

// Milliseconds from the POST to the re-read. When the URL is not valid, nothing is posted and the
// wait starts at once.
constexpr int kRouteFollowUpMs = 500;
constexpr int kAdminFollowUpMs = 500;
constexpr int kFeatureFollowUpMs = 300;

} // namespace

void RelayViewModel::selectRoute(const Route &route)
{
    publish(m_currentCode, route.code, &RelayViewModel::currentCodeChanged);
    publish(m_currentProvider, route.provider, &RelayViewModel::currentProviderChanged);
    postJSONThenFollowUp(QStringLiteral("/me/country"),
                         QJsonObject{{QStringLiteral("countryCode"), route.code},
                                     {QStringLiteral("provider"), route.provider}},
                         kRouteFollowUpMs, &RelayViewModel::loadProfile);
}

void RelayViewModel::setShare(bool on)
{
    publish(m_isShared, on, &RelayViewModel::isSharedChanged);
    // Schedules no re-read, so this call leaves the published value as it is.
    postJSON(QStringLiteral("/me/profile"), QJsonObject{{QStringLiteral("shareTraffic"), on}});
}

void RelayViewModel::setEbalka(bool on)
{
    publish(m_isEbalka, on, &RelayViewModel::isEbalkaChanged);
    postJSON(QStringLiteral("/me/ebalka"),
             QJsonObject{{QStringLiteral("ip"), QJsonValue::Null}, {QStringLiteral("ebalka"), on}});
}

void RelayViewModel::setFeature(const QString &name, bool value)
{
    // Nothing is published first: this call brings in the new value only through the later profile
    // load.
    postJSONThenFollowUp(
        QStringLiteral("/me/feature"),
        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}},
        kFeatureFollowUpMs, &RelayViewModel::loadProfile);
}

void RelayViewModel::runAdminAction(const QString &action, const QString &iface)
{
    // The action name goes into the path as it is: the panel passes only the three known names.
    postJSONThenFollowUp(QStringLiteral("/admin/") + action,
                         QJsonObject{{QStringLiteral("iface"), iface}}, kAdminFollowUpMs,
                         &RelayViewModel::loadStats);
}

void RelayViewModel::refreshAll()
{
    loadProfile();
    loadRoutes();
    loadStats();
}
