#include "transport.h"

#include <QJsonDocument>

std::optional<QUrl> RelayViewModel::requestUrl(const QString &path) const
{
    if (!m_baseURLUsable)
        return std::nullopt;
    const QUrl url(m_baseURL + path, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void RelayViewModel::postJSON(const QString &path, const QJsonObject &body)
{
    const std::optional<QUrl> url = requestUrl(path);
    if (!url)
        return;
    HttpClient::shared().post(*url, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void RelayViewModel::postJSONThenFollowUp(const QString &path, const QJsonObject &body, int delayMs,
                                          void (RelayViewModel::*follow)())
{
    const std::optional<QUrl> url = requestUrl(path);
    if (!url) {
        scheduleFollowUp(delayMs, follow);
        return;
    }
    // Timed from the action when the POST leaves at once, and otherwise from when
    // it leaves behind the earlier POST to its URL, so that the re-read never reads
    // the state from before it. Until then the model is held only weakly.
    HttpClient::shared().post(*url, QJsonDocument(body).toJson(QJsonDocument::Compact),
                              [weak = weak_from_this(), delayMs, follow] {
                                  if (const Ptr self = weak.lock())
                                      self->scheduleFollowUp(delayMs, follow);
                              });
}

void RelayViewModel::scheduleFollowUp(int delayMs, void (RelayViewModel::*follow)())
{
    // The strong reference keeps the model until the follow-up has run; it is never cancelled.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, QCoreApplication::instance(),
                       [self = shared_from_this(), follow] { ((*self).*follow)(); });
}
