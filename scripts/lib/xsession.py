"""A throwaway X session for the end-to-end test and the headless demo.

Xvfb, an XEmbed tray host (trayer), the relay simulator on an ephemeral
loopback port, and tindravel pointed at it. Positions inside the panel are
found from the window's geometry and the fixed layout (dividers, picker, card
buttons), read off a capture of the window. Every process started here is
stopped by pid.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

TICK = 3.0          # the statistics poll interval
SLACK = 0.5         # scheduling slack allowed around a nominal time
PANEL_WIDTH = 320
TAB_AREA_HEIGHT = 320
PICKER_MARGIN = 16  # horizontal margin of the tab picker
CARD_INSET = 8 + 10 # card margin plus card padding on the leading edge


class Failure(Exception):
    pass


class Session:
    def __init__(self, build_dir, artifacts):
        self.build_dir = build_dir
        self.artifacts = artifacts
        self.procs = []
        self.env = dict(os.environ)
        self.sim_lines = []   # (monotonic time, line)
        self.lock = threading.Lock()

    # --- processes -------------------------------------------------------
    def spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, env=self.env, **kw)
        self.procs.append(proc)
        return proc

    def cleanup(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def run(self, *argv):
        """The output of a command run in the session, stripped; its errors dropped."""
        return subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout.strip()

    def our_item(self):
        """The StatusNotifierItem the app registered with the tray's watcher, as
        (service, path), if any."""
        items = self.run("gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                         "--object-path", "/StatusNotifierWatcher", "--method",
                         "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                         "RegisteredStatusNotifierItems")
        for entry in re.findall(r"'([^']+)'", items):
            service, _, path = entry.partition("/")
            pid = self.run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.GetConnectionUnixProcessID", service)
            if ("uint32 %d," % self.app.pid) in pid:
                return service, "/" + path if path else "/StatusNotifierItem"
        return None

    def start_display(self, size="1280x800", keep=False):
        """Xvfb of `size` on a free display; with `keep` it does not reset when its last
        client goes (which would drop monitors set with xrandr)."""
        read_fd, write_fd = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24",
                    "-nolisten", "tcp"] + (["-noreset"] if keep else []), pass_fds=(write_fd,),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="tindravel-e2e-")
        self.env["QT_QPA_PLATFORM"] = "xcb"

    def start_tray(self):
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                    "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true",
                    "--transparent", "false", "--tint", "0x333333"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: xdotool("search", "--classname", "trayer", env=self.env, check=False), 10,
                 "the tray host")

    def start_simulator(self, port=0):
        """The relay simulator on `port` of 127.0.0.1 (0: a free one)."""
        sim = self.spawn([os.path.join(self.build_dir, "bin", "tindravel-relay-sim"), str(port)],
                         stdout=subprocess.PIPE, text=True, bufsize=1)
        first = sim.stdout.readline()
        match = re.match(r"listening 127\.0\.0\.1:(\d+)$", first.strip())
        if not match:
            raise Failure("simulator did not start: %r" % first)
        self.sim = sim
        self.env["TINDRAVEL_BASE_URL"] = "http://127.0.0.1:" + match.group(1)

        def follow():
            for line in sim.stdout:
                with self.lock:
                    self.sim_lines.append((time.monotonic(), line.rstrip("\n")))
        threading.Thread(target=follow, daemon=True).start()

    def stop_simulator(self):
        """Ends the simulator: its port refuses connections from now on."""
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(timeout=5)

    def restart_simulator(self):
        """Starts the simulator again on the port it had."""
        self.start_simulator(int(self.env["TINDRAVEL_BASE_URL"].rsplit(":", 1)[1]))

    def start_app(self):
        self.app = self.spawn([os.path.join(self.build_dir, "bin", "tindravel")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- what the relay saw ----------------------------------------------
    def requests(self, prefix, since=0.0):
        with self.lock:
            return [(t, line) for t, line in self.sim_lines if t >= since and line.startswith(prefix)]

    def second_launch(self):
        """Starts tindravel again, which asks the running one to show its panel."""
        launch = subprocess.run([os.path.join(self.build_dir, "bin", "tindravel")], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        expect(launch.returncode == 0, "the second launch exited with %d" % launch.returncode)

    def workarea(self):
        """The window manager's work area (x, y, width, height), one for the whole desktop."""
        values = re.findall(r"\d+", self.run("xprop", "-root", "_NET_WORKAREA").split("=", 1)[-1])
        return tuple(int(v) for v in values[:4]) if len(values) >= 4 else None

    FAILURE_SCREEN = "failure-screen.png"

    def screenshot_on_failure(self):
        path = os.path.join(self.artifacts, self.FAILURE_SCREEN)
        subprocess.run(["import", "-window", "root", path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    # --- windows ---------------------------------------------------------
    def app_windows(self, visible_only=False):
        args = ["search"] + (["--onlyvisible"] if visible_only else []) + ["--pid", str(self.app.pid)]
        out = xdotool(*args, env=self.env, check=False)
        return [w for w in out.split() if w]

    def geometry(self, window):
        out = xdotool("getwindowgeometry", "--shell", window, env=self.env)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def tray_icon(self):
        for window in self.app_windows():
            x, y, w, h = self.geometry(window)
            if w <= 64 and h <= 64 and viewable(window, self.env):
                return window
        return None

    def panel(self):
        for window in self.app_windows(visible_only=True):
            if self.geometry(window)[2] == PANEL_WIDTH and viewable(window, self.env):
                return window
        return None

    def click(self, x, y):
        # Qt Quick needs the pointer to arrive (hover) before the press lands.
        xdotool("mousemove", str(x), str(y), env=self.env)
        time.sleep(0.15)
        xdotool("click", "1", env=self.env)

    def save(self, window, path):
        subprocess.run(["import", "-window", window, path], env=self.env, check=True)

    def capture(self, window):
        raw = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.env,
                             stdout=subprocess.PIPE, check=True).stdout
        return Image(raw)


class Image:
    """A P6 PPM capture with just enough to find the layout's landmarks."""

    def __init__(self, raw):
        header = []
        pos = 0
        while len(header) < 4:
            end = raw.index(b"\n", pos)
            if raw[pos:pos + 1] != b"#":
                header.extend(raw[pos:end].split())
            pos = end + 1
        assert header[0] == b"P6" and header[3] == b"255"
        self.width, self.height = int(header[1]), int(header[2])
        self.data = raw[pos:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def column_runs(self, x, y0, y1):
        """Runs of equal colour down column x: [(start, end_exclusive, colour)]."""
        runs = []
        for y in range(y0, y1):
            colour = self.pixel(x, y)
            if runs and runs[-1][2] == colour:
                runs[-1][1] = y + 1
            else:
                runs.append([y, y + 1, colour])
        return runs


def xdotool(*args, env=None, check=True):
    result = subprocess.run(["xdotool", *args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    if check and result.returncode != 0:
        raise Failure("xdotool %s failed" % " ".join(args))
    return result.stdout


def viewable(window, env):
    out = subprocess.run(["xwininfo", "-id", window], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "IsViewable" in out


def end_to_end_start(missing, deadline):
    """The build folder from --build-dir, with an alarm that raises Failure once
    `deadline` seconds have passed; None (after printing SKIP) when any tool
    of `missing` is not installed. In CI (CI=true), where the setup installs
    every package, a missing tool ends the test as a failure instead."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    if missing:
        if os.environ.get("CI") == "true":
            print("FAIL: not installed, in CI: " + ", ".join(missing))
            sys.exit(1)
        print("SKIP: not installed: " + ", ".join(missing))
        return None
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("test took too long")))
    signal.alarm(deadline)
    return os.path.abspath(args.build_dir)


def end_to_end_main(missing, deadline, run, done):
    """A test's whole main: end_to_end_start, then run(build_dir), then `done`
    printed; the exit code (77 where it was skipped)."""
    build_dir = end_to_end_start(missing, deadline)
    if build_dir is None:
        return 77
    try:
        run(build_dir)
        print(done)
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        signal.alarm(0)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def expect(condition, message):
    if not condition:
        raise Failure(message)


def dividers(image):
    """The two full-width divider rows around the tab area: the first row down the
    left margin that differs from the header's background, and the row 320 below it."""
    background = image.pixel(2, 2)

    def uniform(y):
        colour = image.pixel(2, y)
        return all(image.pixel(x, y) == colour for x in range(2, image.width - 2, 7))

    top = next((y for y in range(image.height)
                if image.pixel(2, y) != background and uniform(y)), None)
    expect(top is not None, "first divider not found")
    bottom = top + TAB_AREA_HEIGHT + 1
    expect(bottom < image.height and uniform(bottom) and image.pixel(2, bottom) == image.pixel(2, top),
           "no divider %d rows below the first one, at %d" % (TAB_AREA_HEIGHT, top))
    return top, bottom


def picker_centre_y(image, top_divider):
    """The tab picker sits just above the first divider: walk up past the margin below it."""
    background = image.pixel(2, 2)
    x = PICKER_MARGIN + 8
    y = top_divider - 1
    while y > 0 and image.pixel(x, y) == background:
        y -= 1
    bottom = y
    while y > 0 and image.pixel(x, y) != background:
        y -= 1
    expect(bottom - y >= 10, "tab picker not found")
    return (y + 1 + bottom) // 2


def kill_button(image, tab_top):
    """Centre of the "Kill" button of the first card: the second of its three buttons."""
    x = CARD_INSET + 3   # inside the first button's leading padding, clear of its text
    runs = image.column_runs(x, tab_top + 6, tab_top + 200)
    card = runs[0][2]
    buttons = [r for r in runs if r[2] != card and r[1] - r[0] >= 12]
    expect(buttons, "card buttons not found")
    start, end, fill = buttons[0]
    y = (start + end) // 2
    segments, current = [], None
    for sx in range(CARD_INSET, image.width - 8):
        on_button = image.pixel(sx, y) != card
        if on_button and current is None:
            current = sx
        elif not on_button and current is not None:
            segments.append((current, sx))
            current = None
    # Merge glyph gaps inside one button: buttons are 8 apart, letters much closer.
    merged = []
    for seg in segments:
        if merged and seg[0] - merged[-1][1] < 6:
            merged[-1] = (merged[-1][0], seg[1])
        else:
            merged.append(seg)
    expect(len(merged) >= 3, "expected three card buttons, found %s" % merged)
    return (merged[1][0] + merged[1][1]) // 2, y


def quit_button(image, bottom_divider):
    """Quit sits at the trailing end of the footer, below the second divider."""
    background = image.pixel(2, image.height - 2)
    y0, y1 = bottom_divider + 1, image.height
    for x in range(image.width - 1, image.width // 2, -1):
        for y in range(y0, y1):
            if image.pixel(x, y) != background:
                return x - 8, (y0 + y1) // 2
    raise Failure("Quit not found")


def missing_tools():
    """The programs a session needs that are not on PATH."""
    import shutil
    return [tool for tool in ("Xvfb", "trayer", "xdotool", "xwininfo", "import")
            if shutil.which(tool) is None]
