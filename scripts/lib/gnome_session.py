"""GNOME Shell for the end-to-end tests: headless, on a virtual 1280x800 monitor,
with the AppIndicator extension that hosts tray icons, in unsafe mode so that
Eval reaches the shell's own objects.

Through Eval the session finds the indicator's and the top bar's geometry, reads
the window list (MetaWindows, so native Wayland and XWayland windows alike, in
the compositor's logical pixels) and drives a virtual pointer and keyboard; real
input, which the shell and the extension see as a user's. Screenshots come from
org.gnome.Shell.Screenshot.
"""

import json
import os
import re
import shutil
import subprocess
import time

from shell_session import ShellSession, ensure_x11_socket_dir
from xsession import Failure, expect, wait_for

EXTENSION = "ubuntu-appindicators@ubuntu.com"
EXTENSION_DIRS = ("/usr/share/gnome-shell/extensions",)

# Installed once into the shell: a virtual pointer and keyboard, and the windows
# of one process as plain records.
HELPERS = r"""
(() => {
const {Clutter, GLib, Meta} = imports.gi;
const Main = imports.ui.main;
const seat = Clutter.get_default_backend().get_default_seat();
const t = {
  pointer: seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE),
  keyboard: seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE),
  now() { return GLib.get_monotonic_time(); },
  move(x, y) { this.pointer.notify_absolute_motion(this.now(), x, y); },
  button(button, pressed) {
    this.pointer.notify_button(this.now(), button,
        pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
  },
  key(code) {  // an evdev key code, as a real keyboard sends it
    this.keyboard.notify_key(this.now(), code, Clutter.KeyState.PRESSED);
    this.keyboard.notify_key(this.now(), code, Clutter.KeyState.RELEASED);
  },
  indicator() {
    const key = Object.keys(Main.panel.statusArea).find(k => k.startsWith('appindicator-'));
    return key ? Main.panel.statusArea[key] : null;
  },
  box(actor) {
    const [x, y] = actor.get_transformed_position();
    const [w, h] = actor.get_transformed_size();
    return [Math.round(x), Math.round(y), Math.round(w), Math.round(h)];
  },
  windows(pid) {
    // The shell's own switcher list (Alt+Tab and its window switcher).
    const switcher = imports.ui.altTab.getWindows(null);
    return global.get_window_actors().map(a => a.meta_window)
      .filter(w => w.get_pid() === pid)
      .map(w => {
        const r = w.get_frame_rect();
        return {title: w.get_title(), rect: [r.x, r.y, r.width, r.height],
                shown: !w.minimized && w.showing_on_its_workspace(),
                skipTaskbar: w.skip_taskbar, inSwitcher: switcher.includes(w),
                focused: w.has_focus(), x11: w.get_client_type() === Meta.WindowClientType.X11};
      });
  },
};
globalThis.tindravelTest = t;
return true;
})()
"""


class GnomeSession(ShellSession):
    """gnome-shell with the AppIndicator extension, on a private bus and home."""

    BAR = 32

    # Mutter leaves the focus where it is when the empty desktop is clicked.
    desktop_takes_focus = False

    def __init__(self, build_dir, artifacts, scale=1):
        super().__init__(build_dir, artifacts, "gnome")
        self.scale = scale

    def start(self, width=1280, height=800):
        ensure_x11_socket_dir()
        self.start_buses()
        settings = [
            ("org.gnome.shell", "enabled-extensions", "['%s']" % EXTENSION),
            ("org.gnome.shell", "disable-user-extensions", "false"),
            # No animations: a menu is there the moment it opens.
            ("org.gnome.desktop.interface", "enable-animations", "false"),
            ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"),
        ]
        if self.scale != 1:
            settings.append(("org.gnome.mutter", "experimental-features",
                             "['scale-monitor-framebuffer']"))
        for schema, key, value in settings:
            self.run("gsettings", "set", schema, key, value)
        expect(EXTENSION in self.run("gsettings", "get", "org.gnome.shell", "enabled-extensions"),
               "the extension could not be enabled through gsettings")
        monitor = "%dx%d" % (width * self.scale, height * self.scale)
        self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.shell = self.spawn(["gnome-shell", "--headless", "--virtual-monitor", monitor,
                                 "--unsafe-mode"], stdout=self.log("gnome-shell"), stderr=subprocess.STDOUT)
        wait_for(lambda: self.shell.poll() is not None or self._eval_ready(), 30, "gnome-shell's Eval")
        expect(self.shell.poll() is None, "gnome-shell ended:\n" + self.log_text("gnome-shell")[-2000:])
        wait_for(lambda: self.eval("!Main.layoutManager._startingUp"), 20, "gnome-shell to finish starting")
        if self.scale != 1:
            self.apply_scale()
        expect(self.eval("Main.extensionManager.lookup('%s')?.state === 1" % EXTENSION),
               "the AppIndicator extension is not running: %s"
               % self.eval("String(Main.extensionManager.lookup('%s')?.error)" % EXTENSION))
        self.eval(HELPERS)
        # A desktop as after login, without the overview or banners in the way.
        self.eval("Main.overview.hide(); Main.messageTray.bannerBlocked = true; true")
        wait_for(lambda: not self.eval("Main.overview.visible"), 5, "the overview to close")
        display = self.eval("imports.gi.GLib.getenv('DISPLAY')")
        expect(display, "gnome-shell started no XWayland")
        self.env["DISPLAY"] = display
        # Its XWayland takes only clients holding the cookie the shell made for it.
        cookie = self.eval("imports.gi.GLib.getenv('XAUTHORITY')")
        if cookie:
            self.env["XAUTHORITY"] = cookie
        self.env["WAYLAND_DISPLAY"] = self.eval("imports.gi.GLib.getenv('WAYLAND_DISPLAY')") or "wayland-0"
        self.screen = (width, height)

    def apply_scale(self):
        """Gives the virtual monitor its scale through mutter's display configuration,
        as the Displays settings do."""
        config = ["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig",
                  "--object-path", "/org/gnome/Mutter/DisplayConfig", "--method"]
        state = self.run(*config, "org.gnome.Mutter.DisplayConfig.GetCurrentState")
        serial = re.match(r"\(uint32 (\d+),", state)
        mode = re.search(r"\('(\d+x\d+@[\d.]+)'", state)
        expect(serial and mode, "no display configuration: %s" % state[:300])
        out = self.run(*config, "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial.group(1), "1",
                       "[(0, 0, %s, uint32 0, true, [('Meta-0', '%s', @a{sv} {})])]"
                       % (float(self.scale), mode.group(1)), "@a{sv} {}")
        expect(out == "()", "the scale was refused: %s" % out)
        wait_for(lambda: self.eval("global.display.get_monitor_scale(0)") == self.scale, 5,
                 "the monitor's scale")

    def _eval_ready(self):
        try:
            return self.eval("true")
        except Failure:
            return False

    def eval(self, code):
        """The JSON value of `code` evaluated inside the shell."""
        result = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.gnome.Shell",
                                 "/org/gnome/Shell", "org.gnome.Shell.Eval", "string:" + code],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = result.stdout.splitlines()
        if result.returncode != 0 or not lines or lines[0].split()[-1] != "true":
            raise Failure("Eval failed: %s %s" % (result.stdout.strip()[:500], result.stderr.strip()[:300]))
        text = "\n".join(lines[1:]).strip()
        return json.loads(text) if text else None

    # --- the tray --------------------------------------------------------
    def icon(self):
        """The indicator's box in the top bar, once it shows our icon."""
        box = self.eval("(i => i && i.visible && i.get_stage() ? tindravelTest.box(i) : null)"
                        "(tindravelTest.indicator())")
        return tuple(box) if box and None not in box and box[2] > 0 else None  # laid out

    def bar(self):
        """The top bar's box and the edge it sits on."""
        return tuple(self.eval("tindravelTest.box(Main.panel)")), "top"

    def menu_open(self):
        return self.eval("(i => !!i && i.menu.isOpen)(tindravelTest.indicator())")

    def menu_first_item(self):
        """The centre of the first item in the indicator's menu, once it is drawn."""
        box = self.eval("(i => { const items = i ? i.menu._getMenuItems().filter(m => m.visible) : [];"
                        " return items.length && items[0].mapped ? [tindravelTest.box(items[0]),"
                        " items[0].label ? items[0].label.text : ''] : null; })(tindravelTest.indicator())")
        if not box or None in box[0] or box[0][2] <= 0:
            return None  # not laid out yet
        (x, y, w, h), label = box
        return (x + w // 2, y + h // 2), label

    def tooltip(self):
        """The title the extension shows for our icon: its accessible name."""
        return self.eval("(i => i ? i.accessible_name || i._indicator?.title || '' : '')(tindravelTest.indicator())")

    # --- input -----------------------------------------------------------
    def move(self, x, y):
        self.eval("tindravelTest.move(%d, %d); true" % (x, y))

    def press(self, button=1):
        self.eval("tindravelTest.button(%d, true); tindravelTest.button(%d, false); true" % (button, button))

    def click(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.15)  # Qt Quick takes a press only where the pointer has arrived
        self.press(button)

    def double_click(self, x, y):
        self.move(x, y)
        time.sleep(0.15)
        self.press()
        time.sleep(0.1)   # well inside the double-click time, as a hand does it
        self.press()

    def key_escape(self):
        self.eval("tindravelTest.key(1); true")   # KEY_ESC

    def close_menu(self):
        """Escape closes the indicator's menu where a click left it open."""
        if self.menu_open():
            self.key_escape()
            wait_for(lambda: not self.menu_open(), 3, "the indicator's menu to close")

    def open_from_menu(self, icon):
        """A single click opens the extension's menu (after the double-click time);
        then a click on its first item, which must be "Open Tindravel"."""
        self.click(icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
        (x, y), label = wait_for(self.menu_first_item, 5, "the indicator's menu")
        expect(label == "Open Tindravel", "the menu's first item is %r" % label)
        self.click(x, y)

    # --- windows and pictures --------------------------------------------
    def windows_of(self, pid):
        return self.eval("tindravelTest.windows(%d)" % pid) or []



    def listed(self, window):
        """Where the window is listed: the switchers (Alt+Tab) and, through its app,
        the dash and the overview (GNOME has no taskbar)."""
        places = []
        if window["inSwitcher"]:
            places.append("Alt+Tab")
        if not window["skipTaskbar"]:
            places.append("the dash")
        return places

    def screenshot(self, path):
        out = self.run("gdbus", "call", "--session", "--dest", "org.gnome.Shell.Screenshot",
                       "--object-path", "/org/gnome/Shell/Screenshot", "--method",
                       "org.gnome.Shell.Screenshot.Screenshot", "false", "false", path)
        expect(out.startswith("(true"), "the screenshot failed: %s" % out)
        return self.read_png(path)

    def screenshot_on_failure(self):
        path = os.path.join(self.artifacts, "gnome-" + self.FAILURE_SCREEN)
        try:
            self.screenshot(path)
        except (Failure, subprocess.CalledProcessError):
            pass
        self.keep_logs()
        return path


def missing_tools():
    missing = [tool for tool in ("gnome-shell", "dbus-daemon", "dbus-send", "gdbus", "gsettings",
                                 "convert", "Xwayland") if shutil.which(tool) is None]
    if not any(os.path.isdir(os.path.join(d, EXTENSION)) for d in EXTENSION_DIRS):
        missing.append("gnome-shell-extension-appindicator")
    return missing
