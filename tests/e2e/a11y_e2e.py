#!/usr/bin/python3
"""End-to-end check of what a screen reader gets from the real tindravel binary,
through AT-SPI: under Xvfb and a private session bus, with Qt's accessibility
bridge always on, an independent client (pyatspi) walks the panel's tree, finds
the three tabs, the routes and the switches by name, presses "Stats" through
its accessibility action and a card's "Connect" button the same way, and the
relay simulator sees GET /stats and POST /admin/connect_by_id arrive.

Run without a session bus, it starts itself again under dbus-run-session.
Exits 77 (skipped) when a tool it needs is missing."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from xsession import Failure, Session, expect, wait_for  # noqa: E402

DEADLINE = 80  # the inner run, in seconds; the outer one allows a little more
SKIP = 77
INNER = "TINDRAVEL_A11Y_INNER"
LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")


def missing():
    """What this test needs and does not find, as readable names."""
    absent = [tool for tool in ("Xvfb", "dbus-run-session", "dbus-daemon") if shutil.which(tool) is None]
    if not any(os.access(path, os.X_OK) for path in LAUNCHERS):
        absent.append("at-spi-bus-launcher (at-spi2-core)")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        absent.append("pyatspi (python3-pyatspi)")
    return absent


def walk(node, depth=0, out=None):
    """Every accessible object under `node`, depth first, with its role name and name."""
    out = [] if out is None else out
    if node is None or depth > 40:
        return out
    try:
        out.append((node.getRoleName(), node.name or "", node))
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # an object that went away while walking
        return out
    for child in children:
        walk(child, depth + 1, out)
    return out


def find_app(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == "tindravel":
            return app
    return None


def press(node, pyatspi):
    """Runs the object's "Press" action, as a screen reader's activate command does."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(names):
        if name.lower() == "press":
            action.doAction(i)
            return
    raise Failure("%r offers no press action, only %s" % (node.name, names))


def named(tree, role, name):
    return [node for r, n, node in tree if r == role and n == name]


def run(session):
    import pyatspi

    session.start_display()
    os.environ["DISPLAY"] = session.env["DISPLAY"]
    launcher = next(path for path in LAUNCHERS if os.access(path, os.X_OK))
    session.spawn([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session.start_simulator()
    # No tray host: the panel opens at once as the program's window.
    session.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    session.start_app()

    app = wait_for(lambda: find_app(pyatspi), 20, "tindravel on the accessibility bus")
    wait_for(lambda: session.requests("GET /routes"), 10, "the first loads")
    tree = wait_for(lambda: (lambda t: t if named(t, "check box", "Share") and
                             any(r == "push button" and n.endswith(", current") for r, n, _ in t)
                             else None)(walk(app)), 15, "the routes and switches in the tree")

    tabs = [n for r, n, _ in tree if r == "page tab"]
    expect(tabs == ["Routes", "Stats", "Features"], "page tabs %s" % tabs)
    expect(named(tree, "page tab list", "Tabs"), "no tab list named Tabs")
    routes = [n for r, n, _ in tree if r == "push button" and n.count(", ") >= 2]
    expect(len(routes) >= 2, "route buttons %s" % routes)
    current = [n for n in routes if n.endswith(", current")]
    expect(current, "no route says current: %s" % routes)
    country, _, rest = current[0].partition(", ")
    expect(country and not any(0x1F1E6 <= ord(c) <= 0x1F1FF for c in country),
           "route named by its flag, not its country: %r" % current[0])
    for switch in ("Share", "80% Loss"):
        expect(len(named(tree, "check box", switch)) == 1, "no switch named %r" % switch)
    expect(named(tree, "push button", "Refresh") and named(tree, "push button", "Quit"),
           "Refresh or Quit missing")

    # "Stats" through its accessibility action: the tab appears and loads.
    stats_tab = named(tree, "page tab", "Stats")[0]
    pressed = time.monotonic()
    press(stats_tab, pyatspi)
    wait_for(lambda: session.requests("GET /stats", pressed), 5, "GET /stats after pressing Stats")
    wait_for(lambda: stats_tab.getState().contains(pyatspi.STATE_SELECTED), 5, "Stats selected")

    # A card's button, named with its server, the same way.
    connect = wait_for(lambda: [node for r, n, node in walk(app)
                                if r == "push button" and n.startswith("Connect ")], 10, "the cards' buttons")
    server = connect[0].name[len("Connect "):]
    group = connect[0].parent
    while group is not None and group.getRoleName() not in ("grouping", "panel", "application"):
        group = group.parent
    expect(group is not None and group.getRoleName() in ("grouping", "panel") and group.name == server,
           "Connect %s is not inside its server's group" % server)
    pressed = time.monotonic()
    press(connect[0], pyatspi)
    wait_for(lambda: session.requests("POST /admin/connect_by_id", pressed), 5,
             "POST /admin/connect_by_id after pressing Connect %s" % server)
    print("ok: tabs %s; %d routes, current %r; switches; Stats and Connect %s pressed"
          % (tabs, len(routes), current[0], server))


def inner(build_dir):
    session = Session(build_dir, build_dir)
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("test took too long")))
    signal.alarm(DEADLINE)
    try:
        run(session)
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        with session.lock:
            print("relay saw:\n  " + "\n  ".join("%.2f %s" % (t, l) for t, l in session.sim_lines[-30:]))
        return 1
    finally:
        signal.alarm(0)
        session.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    if os.environ.get(INNER) == "1":
        return inner(build_dir)

    absent = missing()
    if absent:
        print("SKIP: not installed: " + ", ".join(absent))
        return SKIP
    # A private session bus, gone with the run: dbus-run-session stops its daemon on exit.
    env = dict(os.environ, **{INNER: "1"})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    child = subprocess.Popen(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                              "--build-dir", build_dir], env=env, start_new_session=True)
    try:
        return child.wait(timeout=DEADLINE + 15)
    except subprocess.TimeoutExpired:
        print("FAIL: the run did not end in time")
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        return 1


if __name__ == "__main__":
    sys.exit(main())
