/*
 * Fetches the profile and folds it into the published fields. loadProfile gives getJSON both the
 * reader and applyProfile, so a body that cannot be read changes nothing. applyProfile replaces
 * each absent value with a default and publishes a field only when the result differs from the
 * stored one.
 */
#include "api/readers.h"
#include "api/text.h"
#include "transport.h"

void RelayViewModel::loadProfile()
{
    getJSON<UserProfile>(QStringLiteral("/me/profile"), readUserProfile,
                         &RelayViewModel::applyProfile);
}

namespace {

// The country code of a "current" route: the part before the first "-", upper-cased.
QString currentCodeOf(const std::optional<QString> &current)
{
    if (!current)
        return QString();
    // "nl-x-2" gives "NL"; text without a "-" is taken whole.
    return upperCased(current->section(u'-', 0, 0));
}

} // namespace

void RelayViewModel::applyProfile(const UserProfile &profile)
{
    QString label = profile.user.value_or(QStringLiteral("Unknown"));
    if (!textEquals(label, m_userLabel))
        publish(m_userLabel, std::move(label), &RelayViewModel::userLabelChanged);

    // Code and provider are published one after the other, so a listener to the first signal can
    // still see the old provider.
    QString code = currentCodeOf(profile.current);
    if (!textEquals(code, m_currentCode))
        publish(m_currentCode, std::move(code), &RelayViewModel::currentCodeChanged);

    QString provider = profile.provider.value_or(QString());
    if (!textEquals(provider, m_currentProvider))
        publish(m_currentProvider, std::move(provider), &RelayViewModel::currentProviderChanged);

    const bool shared = profile.userData && profile.userData->share.value_or(false);
    if (shared != m_isShared)
        publish(m_isShared, shared, &RelayViewModel::isSharedChanged);

    const bool ebalka = profile.ebalka.value_or(false);
    if (ebalka != m_isEbalka)
        publish(m_isEbalka, ebalka, &RelayViewModel::isEbalkaChanged);

    QList<Feature> features = profile.features.value_or(QList<Feature>());
    if (features != m_features)
        publish(m_features, std::move(features), &RelayViewModel::featuresChanged);
}
