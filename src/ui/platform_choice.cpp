/*
 * Picks xcb for a Wayland session when an X server answers, and hands the choice to Qt through
 * QT_QPA_PLATFORM. The server test comes in as a function and runs only once the string checks
 * pass, so other sessions never open a connection.
 */
#include "platform_choice.h"

#include <QtGlobal>

#if defined(TINDRAVEL_HAVE_XCB)
#include <xcb/xcb.h>
#endif

QByteArray choosePlatform(const SessionFacts &facts,
                          const std::function<bool(const QByteArray &)> &xServerReachable)
{
    if (facts.sessionType != "wayland" || !facts.userPlatform.isEmpty() || facts.display.isEmpty())
        return {};
    return xServerReachable(facts.display) ? QByteArrayLiteral("xcb") : QByteArray();
}

bool xServerAnswers(const QByteArray &display)
{
#if defined(TINDRAVEL_HAVE_XCB)
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    // xcb_connect() returns an object even when connecting fails, so it is released on both
    // outcomes.
    xcb_disconnect(connection);
    return answers;
#else
    Q_UNUSED(display);
    return false;
#endif
}

void choosePlatformForSession()
{
    const SessionFacts facts{qgetenv("XDG_SESSION_TYPE"), qgetenv("QT_QPA_PLATFORM"),
                             qgetenv("DISPLAY")};
    const QByteArray platform = choosePlatform(facts, xServerAnswers);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}
