#pragma once

#include <QByteArrayView>

// What each fuzz target does with one input. The libFuzzer entry points and
// the replay of saved crash inputs in ctest both call these, so a regression
// input is checked the same way in either place. A broken invariant aborts.
namespace fuzz {

// The input as a GET /me/profile body.
void readProfile(QByteArrayView input);
// The input as a GET /stats body; every server that reads is turned into card texts.
void readStats(QByteArrayView input);
// The input as a GET /routes body.
void parseRoutesBody(QByteArrayView input);
// The input as ping texts, one per line.
void averagePingTexts(QByteArrayView input);
// The input as doubles (8 bytes each) for the number formatters, and as UTF-8
// text for the flag formatters.
void formatters(QByteArrayView input);

struct Target
{
    const char *name;
    void (*run)(QByteArrayView);
};

inline constexpr Target kTargets[] = {
    {"profile", readProfile},   {"stats", readStats},       {"routes", parseRoutesBody},
    {"ping", averagePingTexts}, {"formatters", formatters},
};

} // namespace fuzz
