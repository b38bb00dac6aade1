"""Plasma for the end-to-end tests, in its Wayland session (kwin_wayland on a
virtual output, with XWayland) or its X11 one (kwin_x11 in an Xvfb), with kded5
(the StatusNotifierWatcher) and plasmashell showing one panel: a task manager
and the system tray, which shows application items only.

The window list comes from KWin scripts (their print() lands in KWin's log),
clicks from KWin's fake-input protocol on Wayland and from xdotool on X11, and
screenshots from KWin's ScreenShot2 on Wayland and the X root window on X11.
The icon is found on screenshots: the pixels of the bar that change when our
item appears in the otherwise empty tray.
"""

import json
import os
import re
import shutil
import subprocess
import time

import fake_input
from shell_session import ShellSession, ensure_x11_socket_dir
from xsession import Failure, expect, wait_for, xdotool

BAR = 44
SCREEN = (1280, 800)

APPLETS = """[Containments][1]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=%(location)d
plugin=org.kde.panel
wallpaperplugin=org.kde.color

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.taskmanager

[Containments][1][Applets][3]
immutability=1
plugin=org.kde.plasma.systemtray

[Containments][1][Applets][3][Configuration]
SystrayContainmentId=4

[Containments][1][General]
AppletOrder=2;3

[Containments][4]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=%(location)d
plugin=org.kde.plasma.private.systemtray

[Containments][4][General]
extraItems=
knownItems=
"""

PLASMASHELLRC = """[PlasmaViews][Panel 1]
floating=0

[PlasmaViews][Panel 1][Defaults]
thickness=%d
""" % BAR

LOCATIONS = {"top": 3, "bottom": 4}

WINDOWS_SCRIPT = """
print("%(marker)s " + JSON.stringify(workspace.clientList().map(c => ({
    caption: c.caption, pid: c.pid, skipTaskbar: c.skipTaskbar, skipSwitcher: c.skipSwitcher,
    skipPager: c.skipPager, dock: c.dock, normal: c.normalWindow, dialog: c.dialog,
    wantsInput: c.wantsInput, type: c.windowType, minimized: c.minimized, active: c.active,
    shown: !c.minimized && !c.hidden && c.opacity > 0, focused: c.active,
    resourceClass: String(c.resourceClass),
    x11: !!c.windowId && !c.surface, rect: [c.frameGeometry.x, c.frameGeometry.y,
    c.frameGeometry.width, c.frameGeometry.height]}))));
"""


class PlasmaSession(ShellSession):
    """Plasma on Wayland (`kind` "wayland") or X11 ("x11") with one panel on `edge`."""

    def __init__(self, build_dir, artifacts, kind, edge="bottom"):
        super().__init__(build_dir, artifacts, "plasma-" + kind)
        self.kind = kind
        self.edge = edge
        self.screen = SCREEN
        self.scripts = 0
        self.input = None
        self.icon_box = None

    # --- start -----------------------------------------------------------
    def write_config(self, shade="light"):
        config = self.env["XDG_CONFIG_HOME"]
        with open(os.path.join(config, "plasma-org.kde.plasma.desktop-appletsrc"), "w") as out:
            out.write(APPLETS % {"location": LOCATIONS[self.edge]})
        with open(os.path.join(config, "plasmashellrc"), "w") as out:
            out.write(PLASMASHELLRC)
        with open(os.path.join(config, "plasmarc"), "w") as out:
            out.write("[Theme]\nname=%s\n" % ("breeze-dark" if shade == "dark" else "default"))
        # No splash, no welcome, no lock screen in the way.
        with open(os.path.join(config, "kscreenlockerrc"), "w") as out:
            out.write("[Daemon]\nAutolock=false\nLockOnResume=false\n")

    def start(self, shade="light"):
        ensure_x11_socket_dir()
        self.write_config(shade)
        self.start_buses()
        self.env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
                        XDG_SESSION_TYPE=self.kind, QT_LOGGING_RULES="kwin_scripting.debug=true",
                        KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
        if self.kind == "wayland":
            self.start_kwin_wayland()
        else:
            self.start_kwin_x11()
        self.run("dbus-update-activation-environment", *[key for key in (
            "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION",
            "KDE_SESSION_VERSION", "XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
            "XDG_CACHE_HOME", "QT_QPA_PLATFORM") if key in self.env])
        shell_env = dict(self.env, QT_QPA_PLATFORM="wayland" if self.kind == "wayland" else "xcb")
        # kded5 has been seen once to sit without loading its modules: a second chance.
        for attempt in range(2):
            kded = self.spawn(["kded5"], env=shell_env, stdout=self.log("kded5"), stderr=subprocess.STDOUT)
            try:
                wait_for(lambda: self.has_owner("org.kde.StatusNotifierWatcher"), 12,
                         "kded5's StatusNotifierWatcher")
                break
            except Failure:
                if attempt:
                    raise
                kded.terminate()
                kded.wait(timeout=10)
        self.shell = self.spawn(["plasmashell", "--no-respawn"], env=shell_env,
                                stdout=self.log("plasmashell"), stderr=subprocess.STDOUT)
        wait_for(lambda: self.shell.poll() is not None or self.bar_window(), 30, "plasmashell's panel")
        expect(self.shell.poll() is None, "plasmashell ended:\n" + self.log_text("plasmashell")[-2000:])
        wait_for(lambda: self.has_owner("org.kde.StatusNotifierHost-%d" % self.shell.pid), 15,
                 "the system tray's StatusNotifierHost")
        time.sleep(1.0)  # the panel's first frames
        self.empty_bar = self.screenshot(os.path.join(self.scratch, "bar-before.png"))

    def start_kwin_wayland(self):
        # The installed binary carries a file capability that this container refuses.
        kwin = os.path.join(self.scratch, "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        socket = "wayland-tindravel"
        self.compositor = self.spawn([kwin, "--virtual", "--xwayland", "--width", str(SCREEN[0]),
                                      "--height", str(SCREEN[1]), "--socket", socket],
                                     stdout=self.log("kwin"), stderr=subprocess.STDOUT)
        wait_for(lambda: self.compositor.poll() is not None or self.has_owner("org.kde.KWin"), 20, "kwin_wayland")
        expect(self.compositor.poll() is None, "kwin_wayland ended:\n" + self.log_text("kwin")[-2000:])
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["DISPLAY"] = wait_for(self.xwayland_display, 15, "KWin's XWayland")
        self.input = fake_input.FakeInput(self.env["XDG_RUNTIME_DIR"], socket)

    def xwayland_display(self):
        """The display of the XWayland server KWin started, from its command line."""
        children = self.run("ps", "-o", "args=", "--ppid", str(self.compositor.pid))
        match = re.search(r"Xwayland (:\d+)", children)
        return match.group(1) if match else None

    def start_kwin_x11(self):
        read_fd, write_fd = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN,
                    "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        expect(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.compositor = self.spawn(["kwin_x11"], env=dict(self.env, QT_QPA_PLATFORM="xcb"),
                                     stdout=self.log("kwin"), stderr=subprocess.STDOUT)
        wait_for(lambda: self.compositor.poll() is not None or self.has_owner("org.kde.KWin"), 20, "kwin_x11")
        expect(self.compositor.poll() is None, "kwin_x11 ended:\n" + self.log_text("kwin")[-2000:])

    # --- KWin scripts ----------------------------------------------------
    def kwin_script(self, source, marker):
        """Runs a KWin script and returns the text after `marker` that it printed."""
        self.scripts += 1
        name = "tindravel-e2e-%d" % self.scripts
        path = os.path.join(self.scratch, name + ".js")
        with open(path, "w") as out:
            out.write(source)
        kwin = ["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                "--method"]
        self.run(*kwin, "org.kde.kwin.Scripting.loadScript", path, name)
        self.run(*kwin, "org.kde.kwin.Scripting.start")
        try:
            def printed():
                found = [line.split(marker + " ", 1)[1] for line in self.log_text("kwin").splitlines()
                         if marker + " " in line]
                return found[-1] if found else None
            return wait_for(printed, 5, "KWin's script output")
        finally:
            self.run(*kwin, "org.kde.kwin.Scripting.unloadScript", name)

    def windows(self):
        # KWin's other output can cut into a long line of its log: ask again then.
        for attempt in range(5):
            marker = "TINDRAVEL-WINDOWS-%d" % (self.scripts + 1)
            try:
                return json.loads(self.kwin_script(WINDOWS_SCRIPT % {"marker": marker}, marker))
            except ValueError:
                if attempt == 4:
                    raise Failure("KWin's window list could not be read")
        return []

    def bar_window(self):
        try:
            docks = [w for w in self.windows() if w["dock"] and w["rect"][2] == SCREEN[0]]
        except Failure:
            return None
        return docks[0] if docks else None

    def bar(self):
        window = self.bar_window()
        expect(window, "no panel bar")
        return tuple(window["rect"]), self.edge

    def windows_of(self, pid):
        return [w for w in self.windows() if w["pid"] == pid]


    def other_window(self):
        # xmessage sets no _NET_WM_PID, so KWin knows it by its class alone.
        for window in self.windows():
            if window["resourceClass"].lower() == "xmessage" and window["shown"]:
                return window["rect"]
        return None


    def listed(self, window):
        places = []
        if not window["skipTaskbar"]:
            places.append("the taskbar")
        # KWin's switcher takes normal windows and dialogs that take input, unless
        # they skip it.
        if not window["skipSwitcher"] and (window.get("normal") or window.get("dialog")) and window.get("wantsInput", True):
            places.append("Alt+Tab")
        if not window["skipPager"]:
            places.append("the pager")
        return places

    # --- the icon --------------------------------------------------------
    def icon(self):
        """Our item's box in the bar, once two screenshots agree on it (the tray fades
        a new item in)."""
        if not self.icon_box:
            first = self.changed_box()
            time.sleep(0.4)
            second = self.changed_box()
            if first and first == second:
                self.icon_box = first
        return self.icon_box

    def changed_box(self):
        """Where the bar changed since it was empty, in the tray's part: a run of
        changed columns that was plain bar before."""
        (bx, by, bw, bh), _ = self.bar()
        image = self.screenshot(os.path.join(self.scratch, "bar-after.png"))
        before = self.empty_bar
        columns = [x for x in range(bx, bx + bw)
                   if any(image.pixel(x, y) != before.pixel(x, y) for y in range(by + 2, by + bh - 2))]
        runs = []
        for x in columns:
            if runs and x - runs[-1][1] <= 3:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        background = before.pixel(bx + bw // 2, by + bh // 2)
        for start, end in reversed(runs):
            if not 8 <= end - start + 1 <= 64:
                continue
            # The bar is slightly translucent: plain within a few levels.
            was_plain = all(max(abs(a - b) for a, b in zip(before.pixel(x, y), background)) <= 16
                            for x in range(start, end + 1) for y in range(by + 4, by + bh - 4))
            if not was_plain:
                continue
            rows = [y for y in range(by, by + bh)
                    if any(image.pixel(x, y) != before.pixel(x, y) for x in range(start, end + 1))]
            return (start, rows[0], end - start + 1, rows[-1] - rows[0] + 1)
        return None

    def tooltip(self):
        """The tooltip title our item publishes to the tray."""
        item = self.our_item()
        if not item:
            return None
        out = self.run("gdbus", "call", "--session", "--dest", item[0], "--object-path", item[1],
                       "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                       "ToolTip")
        match = re.search(r"\[\],\s*'([^']*)'", out) or re.search(r"'([^']*)',\s*'[^']*'\)", out)
        return match.group(1) if match else out

    def set_shade(self, shade):
        """Switches the Plasma theme between Breeze (light) and Breeze Dark."""
        self.run("plasma-apply-desktoptheme", "breeze-dark" if shade == "dark" else "default")
        time.sleep(1.5)  # the panel repaints in its new colours

    def restart_app(self, platform):
        super().restart_app(platform)
        self.icon_box = None   # found again on the next look at the bar

    # --- input -----------------------------------------------------------
    def move(self, x, y):
        if self.input:
            self.input.move(x, y)
        else:
            xdotool("mousemove", str(x), str(y), env=self.env)

    def press(self, button):
        if self.input:
            code = {1: fake_input.BTN_LEFT, 3: fake_input.BTN_RIGHT}[button]
            self.input.button(code, True)
            self.input.button(code, False)
        else:
            xdotool("click", str(button), env=self.env)

    def click(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.15)  # Qt Quick takes a press only where the pointer has arrived
        self.press(button)

    def key(self, name):
        if self.input:
            self.input.key({"Escape": fake_input.KEY_ESC, "Down": fake_input.KEY_DOWN,
                            "Return": fake_input.KEY_ENTER}[name])
        else:
            xdotool("key", name, env=self.env)

    def key_escape(self):
        self.key("Escape")

    def close_menu(self):
        pass  # Plasma's tray opens no menu on a left click

    def open_from_menu(self, icon):
        """A right click opens the tray's menu for our item; its first entry, "Open
        Tindravel", is taken with the keyboard, the pointer away from the bar."""
        self.click(icon[0] + icon[2] // 2, icon[1] + icon[3] // 2, button=3)
        time.sleep(1.0)  # the menu comes from our dbusmenu over the bus
        self.key("Down")
        time.sleep(0.2)
        self.key("Return")

    # --- pictures --------------------------------------------------------
    def screenshot(self, path):
        if self.kind == "x11":
            subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return self.read_png(path)
        width, height, data = kwin_screenshot(self.env)
        ppm = path[:-4] + ".ppm" if path.endswith(".png") else path + ".ppm"
        with open(ppm, "wb") as out:
            out.write(b"P6 %d %d 255\n" % (width, height))
            pixels = bytearray(width * height * 3)
            pixels[0::3] = data[2::4]
            pixels[1::3] = data[1::4]
            pixels[2::3] = data[0::4]
            out.write(pixels)
        subprocess.run(["convert", ppm, path], check=False)
        return self.read_png(ppm)

    def screenshot_on_failure(self):
        path = os.path.join(self.artifacts, "%s-%s" % (self.name, self.FAILURE_SCREEN))
        try:
            self.screenshot(path)
        except Exception:  # noqa: BLE001 - the failure being reported matters more
            pass
        self.keep_logs()
        return path

    def cleanup(self):
        if self.input:
            self.input.close()
        super().cleanup()


def kwin_screenshot(env):
    """The whole output as (width, height, BGRA bytes) from KWin's ScreenShot2, which
    writes the pixels into a pipe we pass it."""
    script = r"""
import os, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
read_end, write_end = os.pipe()
fds = Gio.UnixFDList.new()
index = fds.append(write_end)
os.close(write_end)
reply, _ = bus.call_with_unix_fd_list_sync(
    "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
    "CaptureActiveScreen", GLib.Variant("(a{sv}h)", ({}, index)), GLib.VariantType("(a{sv})"),
    Gio.DBusCallFlags.NONE, 10000, fds, None)
for fd in fds.steal_fds():
    os.close(fd)
info = reply.unpack()[0]
with os.fdopen(read_end, "rb") as pipe:
    data = pipe.read()
sys.stdout.buffer.write(b"%d %d %d %d\n" % (info["width"], info["height"], info["stride"], info["format"]))
sys.stdout.buffer.write(data)
"""
    result = subprocess.run(["/usr/bin/python3", "-c", script], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=20)
    if result.returncode != 0:
        raise Failure("KWin's screenshot failed: %s" % result.stderr.decode(errors="replace")[-500:])
    header, data = result.stdout.split(b"\n", 1)
    width, height, stride, _format = (int(v) for v in header.split())
    if stride != width * 4:
        data = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
    return width, height, data


def missing_tools(kind):
    tools = ["plasmashell", "kded5", "dbus-daemon", "dbus-update-activation-environment", "gdbus",
             "convert", "plasma-apply-desktoptheme"]
    tools += ["kwin_wayland", "Xwayland"] if kind == "wayland" else ["kwin_x11", "Xvfb", "xdotool", "import"]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if not os.path.isdir("/usr/share/plasma/shells/org.kde.plasma.desktop"):
        missing.append("plasma-desktop")
    if kind == "wayland" and subprocess.run(["/usr/bin/python3", "-c", "import gi"],
                                            stderr=subprocess.DEVNULL).returncode != 0:
        missing.append("python3-gi")
    return missing
