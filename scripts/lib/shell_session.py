"""What the GNOME and Plasma end-to-end sessions share: private home and
configuration folders, a private session bus and a stand-in system bus, the app
started the way a desktop session starts it, screenshots read through
ImageMagick, and the contrast of the tray icon against its bar.

Every process is started through Session.spawn and stopped by its pid.
"""

import os
import shutil
import stat
import subprocess
import tempfile

from xsession import Image, Session, expect

X11_SOCKETS = "/tmp/.X11-unix"

SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class ShellSession(Session):
    """A Session for a full desktop shell: everything it reads and writes stays in
    one scratch folder, removed at cleanup."""

    # Whether a click on the empty desktop takes the focus from the window that has it.
    desktop_takes_focus = True

    def __init__(self, build_dir, artifacts, name):
        super().__init__(build_dir, artifacts)
        self.name = name
        self.scratch = tempfile.mkdtemp(prefix="tindravel-%s-" % name)
        runtime = os.path.join(self.scratch, "run")
        os.makedirs(runtime, mode=0o700)
        os.chmod(runtime, 0o700)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_QPA_PLATFORM",
                    "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "XDG_CURRENT_DESKTOP",
                    "XDG_SESSION_TYPE", "DESKTOP_SESSION", "KDE_FULL_SESSION", "XAUTHORITY"):
            self.env.pop(key, None)
        self.env.update(HOME=self.scratch, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(self.scratch, "config"),
                        XDG_DATA_HOME=os.path.join(self.scratch, "data"),
                        XDG_CACHE_HOME=os.path.join(self.scratch, "cache"),
                        XDG_STATE_HOME=os.path.join(self.scratch, "state"),
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)

    def log(self, name):
        return open(os.path.join(self.scratch, name + ".log"), "a")

    def log_text(self, name):
        try:
            with open(os.path.join(self.scratch, name + ".log"), errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def keep_logs(self):
        """Copies the scratch logs and screenshots next to the failure screenshot."""
        for entry in os.listdir(self.scratch):
            if entry.endswith((".log", ".png")):
                shutil.copy(os.path.join(self.scratch, entry),
                            os.path.join(self.artifacts, "%s-%s" % (self.name, entry)))

    # --- buses -----------------------------------------------------------
    def start_buses(self, system=True):
        """A private session bus and, for shells that abort without one, an empty
        stand-in system bus that lets anyone own any name."""
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._bus(["--session"], "session-bus")
        if system:
            config = os.path.join(self.scratch, "system-bus.conf")
            with open(config, "w") as out:
                out.write(SYSTEM_BUS_CONFIG % self.scratch)
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._bus(["--config-file=" + config], "system-bus")

    def _bus(self, args, name):
        bus = self.spawn(["dbus-daemon", "--nofork", "--print-address=1"] + args,
                         stdout=subprocess.PIPE, stderr=self.log(name), text=True)
        address = bus.stdout.readline().strip()
        expect(address, "the %s did not start" % name)
        return address

    def has_owner(self, name):
        return "true" in self.run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                  "--object-path", "/org/freedesktop/DBus",
                                  "--method", "org.freedesktop.DBus.NameHasOwner", name)

    # --- the app ---------------------------------------------------------
    def app_env(self):
        """The environment a desktop session gives a program it starts: the user has
        not chosen a Qt platform, unless `platform` says otherwise."""
        env = dict(self.env)
        env.pop("QT_QPA_PLATFORM", None)
        if self.platform:
            env["QT_QPA_PLATFORM"] = self.platform
        return env

    platform = None   # the Qt platform the user chose, if any

    def restart_app(self, platform):
        """Ends the app by its pid and starts it again on the user's choice of platform."""
        self.app.terminate()
        self.app.wait(timeout=10)
        self.platform = platform
        self.start_app()

    def start_app(self):
        self.app = self.spawn([os.path.join(self.build_dir, "bin", "tindravel")], env=self.app_env(),
                              stdout=self.log("app"), stderr=subprocess.STDOUT)

    def spawn(self, argv, env=None, **kw):
        proc = subprocess.Popen(argv, env=env or self.env, **kw)
        self.procs.append(proc)
        return proc

    def app_windows(self):
        return self.windows_of(self.app.pid)

    def panel(self):
        """The panel's record while it is shown: 320 wide, ours."""
        for window in self.app_windows():
            if window["shown"] and window["rect"][2] == 320:
                return window
        return None

    def second_launch(self):
        launch = subprocess.run([os.path.join(self.build_dir, "bin", "tindravel")], env=self.app_env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        expect(launch.returncode == 0, "the second launch exited with %d" % launch.returncode)

    def start_other_window(self):
        """Another program's window on the desktop, to click into: an X client, so that
        it runs on every session here."""
        self.other = self.spawn(["xmessage", "-geometry", "+60+300", "another window"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def other_window(self):
        """The other window's rect once the window manager shows it."""
        for window in self.windows_of(self.other.pid):
            if window["shown"]:
                return window["rect"]
        return None

    def expect_app_running(self):
        expect(self.app.poll() is None, "tindravel ended with %s:\n%s"
               % (self.app.returncode, self.log_text("app")[-2000:]))

    # --- pictures --------------------------------------------------------
    def read_png(self, path):
        raw = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True).stdout
        return Image(raw)

    def cleanup(self):
        super().cleanup()
        shutil.rmtree(self.scratch, ignore_errors=True)


def ensure_x11_socket_dir():
    """XWayland servers started by a compositor refuse a socket folder that is not
    world-writable and sticky, the mode X servers give it; a root-run Xvfb can leave
    it 1755. Restores the usual mode where we may."""
    try:
        mode = stat.S_IMODE(os.stat(X11_SOCKETS).st_mode)
    except FileNotFoundError:
        return
    if mode & 0o1777 != 0o1777 and os.access(X11_SOCKETS, os.W_OK):
        os.chmod(X11_SOCKETS, 0o1777)


# --- contrast --------------------------------------------------------------
def luminance(rgb):
    def channel(c):
        c = c / 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast_ratio(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def icon_contrast(image, box, margin=3):
    """The contrast of the icon drawn in `box` (x, y, w, h, within `image`) against
    the bar behind it: the bar's colour is the commonest one on the box's rim; the
    icon's is the commonest colour inside that stands clearly off the bar (its fill,
    not the anti-aliased edge). Returns (ratio, bar colour, icon colour)."""
    x, y, w, h = box
    counts = {}
    for px in range(x, x + w):
        for py in (y, y + h - 1):
            colour = image.pixel(px, py)
            counts[colour] = counts.get(colour, 0) + 1
    for py in range(y, y + h):
        for px in (x, x + w - 1):
            colour = image.pixel(px, py)
            counts[colour] = counts.get(colour, 0) + 1
    bar = max(counts, key=counts.get)
    ink = {}
    for py in range(y + margin, y + h - margin):
        for px in range(x + margin, x + w - margin):
            colour = image.pixel(px, py)
            if colour != bar and sum(abs(a - b) for a, b in zip(colour, bar)) > 24:
                ink[colour] = ink.get(colour, 0) + 1
    expect(ink, "no icon drawn in %s: only the bar's %s" % (box, bar))
    # The fill: among the colours covering at least a fifth as much as the commonest
    # one, the furthest from the bar, so that a soft halo does not count as the icon.
    most = max(ink.values())
    fill = max((c for c, n in ink.items() if n * 5 >= most), key=lambda c: contrast_ratio(c, bar))
    return contrast_ratio(fill, bar), bar, fill
