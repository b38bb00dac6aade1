#!/usr/bin/python3
"""End-to-end check of the real tindravel binary on two monitors side by side: one
2560x800 Xvfb screen split by RandR into a left and a right 1280x800 monitor, openbox
computing the work area, and trayer's XEmbed tray as a top bar on the RIGHT monitor,
at its left end, by the seam. The window manager publishes one work area for the
whole desktop, so the left monitor looks reserved too.

A click on the icon and a second launch with the cursor far off on the left monitor
must both open the panel on the bar's monitor, flush below the bar and wholly inside
that monitor. Centred on the icon, a panel placed as if on one 2560-wide screen would
cross the seam, so a panel inside the right monitor also shows that Qt sees two screens.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from xsession import (PANEL_WIDTH, Failure, Session, end_to_end_start, expect,  # noqa: E402
                      viewable, wait_for, xdotool)

DEADLINE = 60   # the whole test, in seconds
BAR = 32        # the bar's thickness
PAUSE = 0.7     # longer than the double-click interval (400 ms), between single clicks
LEFT = (0, 0, 1280, 800)
RIGHT = (1280, 0, 1280, 800)


class TwoMonitors(Session):
    FAILURE_SCREEN = "monitors-failure-screen.png"

    def __init__(self, build_dir, artifacts):
        super().__init__(build_dir, artifacts)
        self.scratch = tempfile.mkdtemp(prefix="tindravel-monitors-")
        # openbox's defaults only: no configuration of the user's.
        self.env.update(HOME=self.scratch, XDG_CONFIG_HOME=os.path.join(self.scratch, "config"),
                        XDG_CACHE_HOME=os.path.join(self.scratch, "cache"))
        self.env.pop("SESSION_MANAGER", None)

    def start_display(self):
        super().start_display("2560x800", keep=True)
        # The left monitor takes Xvfb's one output, so the server adds no third monitor
        # for it spanning both; it is the primary one, as the first is on most desks.
        self.run("xrandr", "--setmonitor", "*left", "1280/338x800/211+0+0", "screen")
        self.run("xrandr", "--setmonitor", "right", "1280/338x800/211+1280+0", "none")
        monitors = self.monitors()
        expect(monitors == {"left": LEFT, "right": RIGHT}, "RandR monitors: %s" % monitors)

    def monitors(self):
        listed = re.findall(r"^\s*\d+: [+*]*(\S+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)",
                            self.run("xrandr", "--listmonitors"), re.M)
        return {name: (int(x), int(y), int(w), int(h)) for name, w, h, x, y in listed}

    def start_wm(self):
        wm = self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        wait_for(lambda: wm.poll() is not None or "window id" in self.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 15, "the window manager")
        expect(wm.poll() is None, "openbox ended with %s" % wm.returncode)

    def start_tray(self):
        # Monitor 1 is the right one (the primary comes first); at the bar's left end.
        self.spawn(["trayer", "--monitor", "1", "--edge", "top", "--align", "left",
                    "--widthtype", "request", "--height", str(BAR), "--SetDockType", "true",
                    "--SetPartialStrut", "true", "--transparent", "false", "--tint", "0x333333"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def bar(self):
        """The tray's dock window and geometry, once mapped."""
        for window in self.run("xdotool", "search", "--class", "trayer").split():
            if (viewable(window, self.env)
                    and "_NET_WM_WINDOW_TYPE_DOCK" in self.run("xprop", "-id", window,
                                                               "_NET_WM_WINDOW_TYPE")):
                return window, self.geometry(window)
        return None

    def strut(self, window):
        values = re.findall(r"\d+", self.run("xprop", "-id", window, "_NET_WM_STRUT_PARTIAL")
                            .split("=", 1)[-1])
        return [int(v) for v in values] if len(values) == 12 else None

    def cleanup(self):
        super().cleanup()
        shutil.rmtree(self.scratch, ignore_errors=True)


def on_bar_monitor(session, panel, bar, icon, how):
    """The panel lies wholly on the right monitor, flush below the bar, under the icon."""
    px, py, pw, ph = session.geometry(panel)
    bx, by, bw, bh = bar
    where = "panel %s after %s (bar %s, icon centre x=%d)" % ((px, py, pw, ph), how, bar, icon[0])
    expect(pw == PANEL_WIDTH, "%s: not %d wide" % (where, PANEL_WIDTH))
    expect(RIGHT[0] <= px and px + pw <= RIGHT[0] + RIGHT[2] and py + ph <= RIGHT[3],
           "%s: not wholly on the right monitor" % where)
    expect(py == by + bh, "%s: not flush below the bar" % where)
    expect(px <= icon[0] <= px + pw, "%s: not under the icon" % where)


def close(session):
    # Escape closes the panel as a click elsewhere does; then past the double-click interval.
    xdotool("key", "Escape", env=session.env)
    wait_for(lambda: session.panel() is None, 3, "the panel to close on Escape")
    time.sleep(PAUSE)


def run(session):
    session.start_display()
    session.start_wm()
    session.start_tray()
    session.start_simulator()
    session.start_app()

    icon_window = wait_for(session.tray_icon, 15, "the tray icon")
    ix, iy, iw, ih = session.geometry(icon_window)
    icon = (ix + iw // 2, iy + ih // 2)
    # The bar grows to hold the icon just after docking it.
    def bar_around_icon():
        found = session.bar()
        return found if found and found[1][0] <= icon[0] < found[1][0] + found[1][2] else None
    window, bar = wait_for(bar_around_icon, 10, "the tray's bar around the icon %s" % ((ix, iy, iw, ih),))
    bx, by, bw, bh = bar
    expect(by == 0 and bh == BAR and RIGHT[0] <= bx < bx + bw <= RIGHT[0] + RIGHT[2],
           "the bar %s is not at the top of the right monitor" % (bar,))
    expect(by <= icon[1] < by + bh, "the icon %s is not in the bar %s" % ((ix, iy, iw, ih), bar))
    # The bar reserves a strip on the right monitor only; the work area is one
    # rectangle, so the left monitor's top looks reserved as well.
    strut = session.strut(window)
    expect(strut and strut[2] == BAR and RIGHT[0] <= strut[8] <= strut[9] < RIGHT[0] + RIGHT[2],
           "the bar's strut %s is not a top strip of the right monitor" % strut)
    wait_for(lambda: session.workarea() == (0, BAR, 2560, 800 - BAR), 10, "the work area below the bar")
    # Centred on the icon, the panel would reach past the seam: only a placement that
    # knows the monitors keeps it on the right one.
    expect(icon[0] - PANEL_WIDTH // 2 < RIGHT[0], "the icon at x=%d is too far from the seam" % icon[0])

    session.click(*icon)
    panel = wait_for(session.panel, 5, "the panel after a click on the icon")
    on_bar_monitor(session, panel, bar, icon, "a click on the icon")
    close(session)

    # The cursor far off on the left monitor: at the bar on the right one all the same.
    xdotool("mousemove", "300", "600", env=session.env)
    session.second_launch()
    panel = wait_for(session.panel, 5, "the panel after a second launch")
    on_bar_monitor(session, panel, bar, icon, "a second launch from the left monitor")
    close(session)
    expect(session.app.poll() is None, "tindravel ended")


def missing_tools():
    return [tool for tool in ("Xvfb", "xrandr", "openbox", "trayer", "xdotool", "xprop", "xwininfo",
                              "import")
            if shutil.which(tool) is None]


def main():
    build_dir = end_to_end_start(missing_tools(), DEADLINE)
    if build_dir is None:
        return 77
    session = TwoMonitors(build_dir, build_dir)
    try:
        run(session)
        print("monitors end-to-end: ok")
        return 0
    except Failure as failure:
        print("FAIL: %s\nscreenshot: %s" % (failure, session.screenshot_on_failure()))
        return 1
    finally:
        signal.alarm(0)
        session.cleanup()


if __name__ == "__main__":
    sys.exit(main())
