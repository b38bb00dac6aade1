#pragma once

#include "api/records.h"
#include "formatters.h"

#include <QMetaType>
#include <QString>

// Every text one server card of the Stats tab shows, with the ping colour.
// Recomputed from the item on each render; nothing is cached.
struct ServerCardTexts
{
    QString headerTitle; // flag, a blank, the server id
    QString usersText;   // "3 users"
    QString downTraffic; // traffic element 0, "1.5KB"
    QString downSpeed;   // speed element 0 with its unit, "0.0B/s"
    QString upTraffic;   // traffic element 1
    QString upSpeed;     // speed element 1
    QString pingText;    // average ping, "20.000 ms"
    PingColor pingColor = PingColor::Green;
    QString uptimeText; // "1d 0h"

    friend bool operator==(const ServerCardTexts &, const ServerCardTexts &) = default;
};

// The rows of a card: element 0 of traffic and speed is the down row, element 1 the up row.
inline constexpr qsizetype kCardDownRow = 0;
inline constexpr qsizetype kCardUpRow = 1;

// Each text of a card on its own, for views that ask for one at a time.
[[nodiscard]] QString cardHeaderTitle(const ServerItem &item);
// The header title as the card draws it: the flag and the server id each
// bounded (see shownText) and bidi-isolated, so that an id cannot reorder the
// flag or run into it.
[[nodiscard]] QString cardShownHeaderTitle(const ServerItem &item);
[[nodiscard]] QString cardUsersText(const ServerDetail &d);
[[nodiscard]] QString cardTrafficText(const ServerDetail &d, qsizetype row);
[[nodiscard]] QString cardSpeedText(const ServerDetail &d, qsizetype row);
[[nodiscard]] QString cardPingText(const ServerDetail &d);
[[nodiscard]] PingColor cardPingColor(const ServerDetail &d);
[[nodiscard]] QString cardUptimeText(const ServerDetail &d);

// The texts of the card for `item`. A missing traffic or speed entry shows as
// "0B" or "0B/s", the same as an absent list.
[[nodiscard]] ServerCardTexts cardTexts(const ServerItem &item);

Q_DECLARE_METATYPE(ServerCardTexts)
