#pragma once

#include <QByteArray>

// Deterministic relay bodies for the benchmarks, shaped like the simulator's:
// the same arguments always give the same bytes.

// Which poll of a /stats series a body stands for.
enum class StatsPoll
{
    First,      // the reference answer
    OnePing,    // the first, with the ping texts of one server (the middle one) changed
    AllChanged, // every server's figures changed, and neighbours on the list trade places
};

// A GET /stats body with `servers` servers ("srv-00000" upwards), all of whose
// user counts differ, so that the order on screen is fixed.
[[nodiscard]] QByteArray statsBody(int servers, StatsPoll poll = StatsPoll::First);

// The two shapes a GET /routes body may take.
enum class RoutesShape
{
    Object, // member name = code; values alternate plain names and objects
    Array,  // elements alternate bare codes and objects with code, name and provider
};

// A GET /routes body with `entries` entries, each giving one route; the names
// come in no sorted order and some need canonical normalisation.
[[nodiscard]] QByteArray routesBody(int entries, RoutesShape shape);
