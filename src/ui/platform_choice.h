#pragma once

#include <QByteArray>

#include <functional>

// Which Qt platform plugin the app runs on, decided before the application object
// exists. On a Wayland session the app prefers XWayland (xcb) wherever an X server
// is reachable: only there can it place the panel against the bar and keep it out
// of the taskbar and the window switcher, which native Wayland does not let an
// ordinary client do. The user's own choice (QT_QPA_PLATFORM) always stands.

// The facts the choice rests on.
struct SessionFacts
{
    // XDG_SESSION_TYPE.
    QByteArray sessionType;
    // QT_QPA_PLATFORM as the user set it (empty when unset).
    QByteArray userPlatform;
    // DISPLAY.
    QByteArray display;
};

// The platform to run on, or empty to leave Qt's default. `xServerReachable` is
// asked only when the answer depends on it, with the display name.
[[nodiscard]] QByteArray
choosePlatform(const SessionFacts &facts,
               const std::function<bool(const QByteArray &)> &xServerReachable);

// Whether an X server answers at `display`; connects and disconnects at once.
[[nodiscard]] bool xServerAnswers(const QByteArray &display);

// Applies the choice to this process's environment (QT_QPA_PLATFORM). Call before
// the application object is made.
void choosePlatformForSession();
