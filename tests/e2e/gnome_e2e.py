#!/usr/bin/python3
"""End-to-end check of the real tindravel binary on GNOME Shell: headless, with
the AppIndicator extension hosting its icon, the app started as the session
starts programs (a Wayland session with XWayland, no Qt platform chosen).

The panel opens from the menu's "Open Tindravel" before the icon was ever
clicked (no point known yet: the top bar's right end), from a double click on
the icon (the extension's Activate), from the menu again and from a second
launch; each time it must sit against the top bar, over the icon, and stay out
of Alt+Tab and the dash. A click into another program's window and a click on
the icon (which opens the extension's menu) close it; a click on the empty
desktop is only reported, since mutter moves no focus there. The icon's contrast on the
bar is measured on a screenshot. Then the app runs on Qt's Wayland platform, as
a user may choose: the panel must open with the focus and close on Escape and on
a click on the icon. The figures are printed.

--scale 2 runs the same on a 2560x1600 monitor at scale 2 (1280x800 logical), for
a look by hand at XWayland's scaling; the figures stay in logical pixels.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "lib"))
sys.path.insert(0, HERE)
from gnome_session import GnomeSession, missing_tools  # noqa: E402
from shell_checks import Checks, native_wayland, run_all  # noqa: E402
from xsession import Failure, end_to_end_main, wait_for  # noqa: E402

DEADLINE = 100  # the whole test, in seconds


def gnome(build_dir, scale):
    session = GnomeSession(build_dir, build_dir, scale=scale)
    checks = Checks(session, "GNOME" if scale == 1 else "GNOME %dx" % scale)
    try:
        session.start()
        session.start_simulator()
        session.start_app()
        icon = wait_for(session.icon, 15, "our icon in the top bar")
        checks.note("icon %s in the top bar %s" % (icon, session.bar()[0]))

        def double_click(box):
            session.double_click(box[0] + box[2] // 2, box[1] + box[3] // 2)
        run_all(session, checks, icon, double_click, menu_first=True)
        native_wayland(session, checks, double_click)
    except Failure as failure:
        # The extension says why it dropped an icon only in the shell's log.
        dropped = [line.strip() for line in session.log_text("gnome-shell").splitlines()
                   if "AppIndicators-WARNING" in line]
        raise Failure("%s: %s (icon now: %s; windows: %s; extension: %s; screenshot: %s)"
                      % (checks.label, failure, icon_now(session),
                         describe(session), dropped[-3:] or "no warning",
                         session.screenshot_on_failure()))
    finally:
        session.cleanup()


def icon_now(session):
    try:
        return session.icon()
    except (Failure, AttributeError):
        return "unknown"


def describe(session):
    try:
        return session.app_windows()
    except (Failure, AttributeError):
        return "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=int, default=1)
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return end_to_end_main(missing_tools(), DEADLINE,
                           lambda build_dir: gnome(build_dir, args.scale), "GNOME end-to-end: ok")


if __name__ == "__main__":
    sys.exit(main())
