#!/usr/bin/python3
"""End-to-end check of the real tindravel binary on real desktop panels, under Xvfb
with a private session bus.

XFCE (xfwm4 and xfce4-panel with its systray, a StatusNotifierItem host): the app,
started before the panel, gets its icon once the panel is up and its unused titled
window goes into the tray; a click opens the panel flush with the bar, a double
click leaves it open, the menu's "Open Tindravel" and a second launch (the cursor
far from the bar) open it at the bar, for a top and for a bottom bar; after a panel
restart the icon comes back; every window carries an icon.

LXQt (lxqt-panel with its XEmbed tray, under openbox, which unlike xfwm4 leaves
taskbar listing to the window), started after the app: the titled window goes into
the tray; a second launch before any click opens the panel at the bar's tray end;
the titled window is listed in the taskbar, the tray's panel never is, before and
after a reopen.
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from xsession import (PANEL_WIDTH, Failure, Session, end_to_end_main, expect,  # noqa: E402
                      viewable, wait_for, xdotool)

DEADLINE = 110          # the whole test, in seconds
ICON_DEADLINE = 5       # from the panel's tray coming up to our icon in it
DOUBLE_CLICK_GAP = 0.1  # between the two clicks of a double click
PAUSE = 0.7             # longer than the double-click interval (400 ms), between single clicks
BAR = 30                # the bar's thickness

PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%d"/>
      <property name="icon-size" type="uint" value="22"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.2"/><value type="double" value="0.2"/>
        <value type="double" value="0.2"/><value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
""" % BAR
TOP = "p=6;x=0;y=0"
BOTTOM = "p=10;x=0;y=0"


class Desktop(Session):
    """A Session with a private bus, a window manager and a desktop panel."""

    def __init__(self, build_dir, artifacts):
        super().__init__(build_dir, artifacts)
        self.scratch = tempfile.mkdtemp(prefix="tindravel-panels-")
        config = os.path.join(self.scratch, "config")
        channel = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as out:
            out.write(PANEL_CONFIG)
        # Only this configuration: the system's default panels stay out.
        self.env.update(XDG_CONFIG_HOME=config, XDG_CONFIG_DIRS=config, HOME=self.scratch,
                        XDG_CACHE_HOME=os.path.join(self.scratch, "cache"),
                        XDG_DATA_HOME=os.path.join(self.scratch, "data"),
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        self.env.pop("SESSION_MANAGER", None)
        self.panel_host = None

    def log(self, name):
        return open(os.path.join(self.scratch, name + ".log"), "a")

    def start_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=self.log("bus"), text=True)
        address = bus.stdout.readline().strip()
        expect(address, "the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Started here rather than by the bus, so that it is stopped by its pid too.
        self.spawn([xfconfd()], stdout=self.log("xfconfd"),
                   stderr=subprocess.STDOUT)
        wait_for(lambda: self.has_owner("org.xfce.Xfconf"), 10, "xfconfd on the bus")

    def has_owner(self, name):
        return "true" in self.run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                  "--object-path", "/org/freedesktop/DBus",
                                  "--method", "org.freedesktop.DBus.NameHasOwner", name)

    def start_wm(self, argv):
        # xfwm4 has been seen to exit right at start: give it a second chance.
        for attempt in range(2):
            wm = self.spawn(argv, stdout=self.log("wm"), stderr=subprocess.STDOUT)
            try:
                wait_for(lambda: wm.poll() is not None or "window id" in self.run(
                    "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 15, "the window manager")
                if wm.poll() is None:
                    return
            except Failure:
                if attempt:
                    raise
                # Not ready in time: stop this one by its pid before the second try.
                if wm.poll() is None:
                    wm.send_signal(signal.SIGTERM)
                    wm.wait(timeout=10)
        raise Failure("%s did not come up in two tries" % argv[0])

    def start_panel(self):
        self.panel_host = self.spawn(["xfce4-panel", "--disable-wm-check"], stdout=self.log("panel"),
                                     stderr=subprocess.STDOUT)
        wait_for(lambda: self.has_owner("org.kde.StatusNotifierWatcher"), 20,
                 "the panel's StatusNotifierWatcher")

    def stop_panel(self):
        self.panel_host.send_signal(signal.SIGTERM)
        self.panel_host.wait(timeout=10)
        wait_for(lambda: not self.has_owner("org.kde.StatusNotifierWatcher"), 10, "the watcher to go")

    def start_app_logged(self):
        self.app = self.spawn([os.path.join(self.build_dir, "bin", "tindravel")],
                              stdout=self.log("app"), stderr=subprocess.STDOUT)

    def expect_app_silent(self):
        """The app prints nothing in use: no warning of Qt's or its own."""
        with open(os.path.join(self.scratch, "app.log")) as log:
            printed = log.read().strip()
        expect(not printed, "tindravel printed:\n" + printed[:2000])

    def bar(self):
        """The panel bar's window and geometry, once it sits where it reserved its strip."""
        for window in self.run("xdotool", "search", "--onlyvisible", "--class", "xfce4-panel").split():
            if "_NET_WM_WINDOW_TYPE_DOCK" in self.run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE"):
                x, y, w, h = self.geometry(window)
                if w == 1280 and h == BAR:
                    return window, (x, y, w, h)
        return None

    def icon_in_bar(self):
        """The centre of our paw in the bar: the light pixels on the bar's dark background."""
        found = self.bar()
        if not found:
            return None
        window, (bx, by, bw, bh) = found
        image = self.capture(window)
        points = [(x, y) for y in range(image.height) for x in range(0, image.width, 1)
                  if min(image.pixel(x, y)) > 100]
        if len(points) < 20:
            return None
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return bx + (min(xs) + max(xs)) // 2, by + (min(ys) + max(ys)) // 2

    def titled_window(self):
        for window in self.app_windows(visible_only=True):
            try:
                if (self.run("xdotool", "getwindowname", window) == "Tindravel"
                        and self.geometry(window)[2] == PANEL_WIDTH and viewable(window, self.env)):
                    return window
            except Failure:
                pass  # gone while we looked
        return None

    def describe_windows(self):
        """The app's windows as seen now, for a failure message."""
        seen = []
        for window in self.app_windows():
            info = self.run("xwininfo", "-id", window)
            seen.append("%s %r %s %s" % (window, self.run("xdotool", "getwindowname", window),
                                         re.findall(r"-geometry (\S+)", info),
                                         "viewable" if "IsViewable" in info else "unmapped"))
        return "; ".join(seen) + ("" if self.app.poll() is None else "; app ended %s" % self.app.returncode)

    def has_window_icon(self, window):
        return "_NET_WM_ICON(CARDINAL)" in self.run("xprop", "-id", window, "_NET_WM_ICON")

    def wm_state(self, window):
        return self.run("xprop", "-id", window, "_NET_WM_STATE")

    def right_click(self, x, y):
        xdotool("mousemove", str(x), str(y), env=self.env)
        time.sleep(0.15)
        xdotool("click", "3", env=self.env)

    def double_click(self, x, y):
        xdotool("mousemove", str(x), str(y), env=self.env)
        time.sleep(0.15)
        xdotool("click", "--repeat", "2", "--delay", str(int(DOUBLE_CLICK_GAP * 1000)), "1",
                env=self.env)

    def move_away(self, x, y):
        xdotool("mousemove", str(x), str(y), env=self.env)

    def open_from_menu(self, icon):
        """Right-click the icon, then pick "Open Tindravel", the menu's first entry, with
        the keyboard while the cursor rests far from the bar."""
        self.right_click(*icon)
        wait_for(self.host_menu, 5, "the icon's menu")
        self.move_away(640, 500)
        time.sleep(0.2)
        xdotool("key", "Down", env=self.env)
        time.sleep(0.1)
        xdotool("key", "Return", env=self.env)

    def host_menu(self):
        """The popup menu the panel draws for our icon: a mapped override-redirect window."""
        tree = self.run("xwininfo", "-root", "-children")
        for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
            info = self.run("xwininfo", "-id", window)
            if "IsViewable" in info and "Override Redirect State: yes" in info:
                width = int(re.search(r"Width: (\d+)", info).group(1))
                height = int(re.search(r"Height: (\d+)", info).group(1))
                if 40 < width < 640 and 30 < height < 400:
                    return window
        return None

    def cleanup(self):
        super().cleanup()
        shutil.rmtree(self.scratch, ignore_errors=True)


def flush(session, panel, icon, edge):
    px, py, pw, ph = session.geometry(panel)
    area = session.workarea()
    expect(pw == PANEL_WIDTH, "panel is %d wide" % pw)
    if edge == "top":
        expect(py == area[1], "panel at y=%d, not flush below the top bar at %d" % (py, area[1]))
    else:
        bottom = area[1] + area[3]
        expect(py + ph == bottom, "panel ends at y=%d, not flush above the bottom bar at %d"
               % (py + ph, bottom))
    expect(px <= icon[0] <= px + pw, "panel %s not under the icon at x=%d" % ((px, py, pw, ph), icon[0]))


def close_with_click(session, icon):
    time.sleep(PAUSE)
    session.click(*icon)
    wait_for(lambda: session.panel() is None, 3, "the panel to close on a click")


def check_bar(session, edge):
    area = wait_for(lambda: (lambda a: a if a and ((a[1] == BAR) if edge == "top" else
                                                   (a[1] == 0 and a[3] == 800 - BAR)) else None)(
        session.workarea()), 10, "the %s bar's reserved strip" % edge)
    icon = wait_for(session.icon_in_bar, 10, "our icon in the %s bar" % edge)
    expect(area, "no work area")

    # A click opens the panel against the bar; the next one closes it.
    time.sleep(PAUSE)
    session.click(*icon)
    panel = wait_for(session.panel, 5, "the panel after a click (%s bar)" % edge)
    flush(session, panel, icon, edge)
    expect(session.has_window_icon(panel), "the panel has no _NET_WM_ICON")
    close_with_click(session, icon)

    # A double click (two Activates from this host) leaves it open.
    time.sleep(PAUSE)
    session.double_click(*icon)
    panel = wait_for(session.panel, 5, "the panel after a double click (%s bar)" % edge)
    time.sleep(PAUSE)
    expect(session.panel() is not None, "a double click left the panel closed (%s bar)" % edge)
    close_with_click(session, icon)

    # The menu's "Open Tindravel", the cursor far from the bar: at the bar all the same.
    time.sleep(PAUSE)
    session.open_from_menu(icon)
    panel = wait_for(session.panel, 5, "the panel from the menu (%s bar)" % edge)
    flush(session, panel, icon, edge)
    close_with_click(session, icon)

    # A second launch with the cursor far away: at the bar.
    session.move_away(640, 500 if edge == "bottom" else 700)
    session.second_launch()
    panel = wait_for(session.panel, 5, "the panel after a second launch (%s bar)" % edge)
    flush(session, panel, icon, edge)
    close_with_click(session, icon)


def xfce(build_dir):
    session = Desktop(build_dir, build_dir)
    try:
        session.start_display()
        session.start_bus()
        session.start_wm(["xfwm4", "--compositor=off", "--sm-client-disable"])
        session.start_simulator()

        # The app before the panel, as at login: a titled window with the paw.
        session.start_app_logged()
        titled = wait_for(session.titled_window, 10, "the titled window")
        expect(session.has_window_icon(titled), "the titled window has no _NET_WM_ICON")

        started = time.monotonic()
        session.start_panel()
        tray_up = time.monotonic()
        wait_for(session.our_item, ICON_DEADLINE, "the icon to register with the panel started later")
        print("tray up %.1f s after the panel started, icon registered %.1f s after that"
              % (tray_up - started, time.monotonic() - tray_up))
        wait_for(lambda: session.titled_window() is None, 3, "the unused titled window to go into the tray")

        check_bar(session, "top")
        session.run("xfconf-query", "-c", "xfce4-panel", "-p", "/panels/panel-1/position", "-s", BOTTOM)
        check_bar(session, "bottom")

        # A panel restart: the icon registers again by itself.
        session.stop_panel()
        session.start_panel()
        wait_for(session.our_item, 10, "the icon to come back after a panel restart")
        icon = wait_for(session.icon_in_bar, 10, "our icon in the restarted bar")
        time.sleep(PAUSE)
        session.click(*icon)
        panel = wait_for(session.panel, 5, "the panel after the restart")
        flush(session, panel, icon, "bottom")
        expect(session.app.poll() is None, "tindravel ended")
        session.expect_app_silent()
    except Failure as failure:
        raise Failure("XFCE: %s (windows: %s; screenshot: %s)"
                      % (failure, session.describe_windows(), session.screenshot_on_failure()))
    finally:
        session.cleanup()


LXQT_PANEL_CONFIG = """[panel1]
plugins=spacer,tray
position=Top
panelSize=%d
iconSize=22
desktop=0
width=100
width-percent=true

[spacer]
type=spacer
expandable=true

[tray]
type=tray
""" % BAR


def lxqt(build_dir):
    """LXQt's panel with its XEmbed tray, under openbox. Its tray reports the icon as
    128x128 at 0,0, and under Xvfb it neither draws the icon nor passes clicks to it,
    so the panel is opened by second launches."""
    session = Desktop(build_dir, build_dir)
    try:
        config = os.path.join(session.env["XDG_CONFIG_HOME"], "lxqt")
        os.makedirs(config)
        with open(os.path.join(config, "panel.conf"), "w") as out:
            out.write(LXQT_PANEL_CONFIG)
        session.start_display()
        session.start_bus()
        session.start_wm(["openbox", "--sm-disable"])
        session.start_simulator()
        session.start_app_logged()
        titled = wait_for(session.titled_window, 10, "the titled window")
        expect("SKIP_TASKBAR" not in session.wm_state(titled), "the titled window skips the taskbar")
        expect(session.has_window_icon(titled), "the titled window has no _NET_WM_ICON")

        # The panel comes up after the app: the unused titled window goes into its tray.
        session.spawn(["lxqt-panel"], stdout=session.log("lxqt-panel"), stderr=subprocess.STDOUT)
        wait_for(lambda: session.workarea() == (0, BAR, 1280, 800 - BAR), 15, "LXQt's top bar")
        wait_for(lambda: session.titled_window() is None, ICON_DEADLINE,
                 "the unused titled window to go into LXQt's tray")
        expect(session.app.poll() is None, "tindravel ended")

        # Before any click, with the cursor far away: flush with the bar at its tray end,
        # and never in the taskbar or the pager (openbox leaves that to the window).
        for attempt in ("first", "second"):
            session.move_away(300, 600)
            session.second_launch()
            panel = wait_for(session.panel, 5, "the panel after a second launch (%s)" % attempt)
            px, py, pw, ph = session.geometry(panel)
            expect(py == BAR and px + pw == 1280,
                   "panel at %s, not flush with the bar's right end" % ((px, py, pw, ph),))
            state = wait_for(lambda: (lambda s: s if "SKIP_TASKBAR" in s else None)(session.wm_state(panel)),
                             3, "skip-taskbar on the panel (%s opening): %s" % (attempt, session.wm_state(panel)))
            expect("SKIP_PAGER" in state, "the panel is listed in the pager: %s" % state)
            expect(session.has_window_icon(panel), "the panel has no _NET_WM_ICON")
            # A click elsewhere takes the focus, which closes the panel.
            session.click(640, 500)
            wait_for(lambda: session.panel() is None, 3, "the panel to close on focus loss")
        session.expect_app_silent()
    except Failure as failure:
        raise Failure("LXQt: %s (windows: %s; screenshot: %s)"
                      % (failure, session.describe_windows(), session.screenshot_on_failure()))
    finally:
        session.cleanup()


def xfconfd():
    """The configuration daemon behind xfconf-query, outside PATH."""
    found = glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd") + glob.glob("/usr/lib/xfce4/xfconf/xfconfd")
    return found[0] if found else None


def missing_tools():
    return [tool for tool in ("Xvfb", "xfwm4", "xfce4-panel", "xfconf-query", "openbox", "lxqt-panel",
                              "dbus-daemon", "gdbus", "xdotool", "xprop", "xwininfo", "import")
            if shutil.which(tool) is None] + ([] if xfconfd() else ["xfconfd"])


def main():
    def both(build_dir):
        xfce(build_dir)
        lxqt(build_dir)

    return end_to_end_main(missing_tools(), DEADLINE, both, "panels end-to-end: ok")


if __name__ == "__main__":
    sys.exit(main())
