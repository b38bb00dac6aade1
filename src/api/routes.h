#pragma once

#include "records.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// The routes body has no fixed record: it may be an object (member name = code)
// or an array, whose entries are texts or objects. Safe to call on any thread.

// Builds every usable route of a GET /routes body, sorted by name (stable, by
// Unicode scalars of the NFC forms). A body that is not an object or an array,
// or not JSON at all, gives an empty list.
[[nodiscard]] QList<Route> parseRoutes(QByteArrayView body);

// A route from its three texts: `id` joins them, `flag` is derived from `code`.
[[nodiscard]] Route makeRoute(const QString &code, const QString &provider, const QString &name);

// Country code to flag text: each upper-cased scalar shifted by U+1F1A5, so that
// "US" gives the regional-indicator pair of the United States flag. Scalars that
// would pass U+10FFFF are dropped.
[[nodiscard]] QString flagEmoji(const QString &code);
