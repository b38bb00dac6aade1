#!/usr/bin/python3
"""End-to-end check of the real tindravel binary on Plasma: plasmashell's panel
(a task manager and the system tray) at the bottom, under kwin_wayland with
XWayland (--session wayland) or under kwin_x11 in an Xvfb (--session x11), the
app started as the session starts programs (no Qt platform chosen).

A click on the icon opens the panel against the bar, over the icon, out of the
taskbar, Alt+Tab and the pager; so do the menu's "Open Tindravel" and a second
launch. A click on the empty desktop, a click into another program's window and
a click on the icon close it. The icon's contrast is measured on screenshots of
the light (Breeze) and the dark (Breeze Dark) bar. On Wayland the app then runs
on Qt's Wayland platform, as a user may choose: the panel must open with the
focus and close on Escape and on a click on the icon. The figures are printed.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "lib"))
sys.path.insert(0, HERE)
from plasma_session import PlasmaSession, missing_tools  # noqa: E402
from shell_checks import Checks, native_wayland, run_all  # noqa: E402
from xsession import Failure, end_to_end_main, wait_for  # noqa: E402

DEADLINE = 110  # the whole test, in seconds


def plasma(build_dir, kind):
    session = PlasmaSession(build_dir, build_dir, kind)
    checks = Checks(session, "Plasma " + ("Wayland" if kind == "wayland" else "X11"))
    try:
        session.start()
        session.start_simulator()
        session.start_app()
        wait_for(session.our_item, 15, "our item to register with the tray")
        icon = wait_for(session.icon, 10, "our icon in the bar")
        checks.note("icon %s in the bar %s" % (icon, session.bar()[0]))

        def click(box):
            session.click(box[0] + box[2] // 2, box[1] + box[3] // 2)
        run_all(session, checks, icon, click, shades=("light", "dark"))
        if kind == "wayland":
            native_wayland(session, checks, click)
        checks.finish()
    except Failure as failure:
        raise Failure("%s: %s (windows: %s; screenshot: %s)"
                      % (checks.label, failure, describe(session), session.screenshot_on_failure()))
    finally:
        session.cleanup()


def describe(session):
    try:
        return session.app_windows()
    except (Failure, AttributeError, ValueError):
        return "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--session", choices=("wayland", "x11"), default="wayland")
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return end_to_end_main(missing_tools(args.session), DEADLINE,
                           lambda build_dir: plasma(build_dir, args.session),
                           "Plasma %s end-to-end: ok" % args.session)


if __name__ == "__main__":
    sys.exit(main())
