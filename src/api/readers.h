#pragma once

#include "records.h"

#include <QByteArrayView>

#include <optional>

// Strict, typed reading of the relay's response bodies. A body reads only when
// it is one complete JSON object whose known members all have their field's
// type (null counts as absent); any failure anywhere rejects the whole body.
// Unknown members are ignored. Safe to call on any thread.

// Reads the body of GET /me/profile.
[[nodiscard]] std::optional<UserProfile> readUserProfile(QByteArrayView body);

// Reads the body of GET /stats.
[[nodiscard]] std::optional<ServerStats> readServerStats(QByteArrayView body);
