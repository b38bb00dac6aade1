#pragma once

// The model's GET path, shared by the loaders that read a fixed record.

#include "api/http_client.h"
#include "relay_view_model.h"

#include <QCoreApplication>

template<typename Record, typename Read>
void RelayViewModel::getJSON(const QString &path, Read read,
                             void (RelayViewModel::*apply)(const Record &))
{
    const std::optional<QUrl> url = requestUrl(path);
    if (!url)
        return;
    HttpClient::shared().get(*url, [weak = weak_from_this(), read, apply](const QByteArray &body) {
        // Client thread: decode here, so that the main thread only applies.
        std::optional<Record> record = read(body);
        if (!record)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, apply, record = std::move(*record)] {
                if (const Ptr self = weak.lock())
                    ((*self).*apply)(record);
            },
            Qt::QueuedConnection);
    });
}
