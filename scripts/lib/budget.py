#!/usr/bin/python3
"""The running app's budget: private memory, total RSS and CPU per minute of
tindravel polling with its panel open on the Stats tab, beside the same figures
for the floor program; the time from process start to the first statistics on
screen; and a long run of 2,000 polls. Prints a Markdown table."""

import argparse
import http.server
import os
import re
import sys
import threading
import time
import urllib.request

from xsession import (PICKER_MARGIN, Session, dividers, picker_centre_y, wait_for, xdotool)



def proc_status(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    kib = lambda key: int(fields[key].split()[0])
    return {"rss_anon": kib("RssAnon"), "rss": kib("VmRSS")}


def cpu_seconds(pid):
    """CPU time of all the process's threads, in nanoseconds' resolution (schedstat);
    utime and stime count whole 10-ms ticks, too coarse for a mostly idle program."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # the thread ended meanwhile
    return total / 1e9


def open_stats_tab(session):
    icon = wait_for(session.tray_icon, 15, "the tray icon")
    ix, iy, iw, ih = session.geometry(icon)
    session.click(ix + iw // 2, iy + ih // 2)
    panel = wait_for(session.panel, 10, "the panel")
    px, py, pw, _ = session.geometry(panel)
    time.sleep(0.8)
    image = session.capture(panel)
    top, _ = dividers(image)
    session.click(px + PICKER_MARGIN + (pw - 2 * PICKER_MARGIN) // 2, py + picker_centre_y(image, top))


def measure(build_dir, program, seconds, backend, with_tray=True, extra_env=None):
    session = Session(build_dir, build_dir)
    try:
        session.start_display()
        if with_tray:
            session.start_tray()
        session.start_simulator()
        use_renderer(session.env, backend)
        session.env.update(extra_env or {})
        session.app = session.spawn([os.path.join(build_dir, "bin", program)],
                                    stdout=subprocess_devnull(), stderr=subprocess_devnull())
        if program == "tindravel" and with_tray:
            open_stats_tab(session)
        time.sleep(2)  # past start-up
        pid = session.app.pid
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        peak = {"rss_anon": 0, "rss": 0}
        while time.monotonic() - t0 < seconds:
            time.sleep(1)
            now = proc_status(pid)
            peak = {k: max(peak[k], now[k]) for k in peak}
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        end = proc_status(pid)
        polls = len(session.requests("GET /stats"))
        return {"rss_anon": end["rss_anon"], "rss": end["rss"], "peak_anon": peak["rss_anon"],
                "cpu_per_min": (cpu1 - cpu0) * 60 / (t1 - t0), "polls": polls, "session": session}
    finally:
        session.cleanup()


class SameBodyRelay:
    """Answers every request with the simulator's first answer to it: the
    statistics stay the same from poll to poll. Listens on 127.0.0.1 only."""

    PATHS = ("/me/profile", "/routes", "/stats")

    def __init__(self, sim_base_url):
        bodies = {}
        for path in self.PATHS:
            with urllib.request.urlopen(sim_base_url + path, timeout=5) as answer:
                bodies[path] = answer.read()
        self.polls = 0
        relay = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def answer(self):
                body = bodies.get(self.path.split("?")[0], b"{}")
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                if self.command == "GET" and self.path == "/stats":
                    relay.polls += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = answer
            do_POST = answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.base_url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# The states of the CPU table: (name, program, what is done with the panel, relay, target × floor).
CPU_STATES = (
    ("floor (bench/floor)", "tindravel-floor", "none", "sim", None),
    ("tray only, panel never opened", "tindravel", "none", "sim", None),
    ("panel opened on Stats, then closed", "tindravel", "closed", "sim", 0.8),
    ("Stats open, the same body every poll", "tindravel", "open", "same", 1.3),
    ("Stats open, every server changes every poll (the simulator)", "tindravel", "open", "sim", 2.5),
)


def close_panel(session):
    # Escape closes the tray's panel, which holds the keyboard focus once opened.
    xdotool("key", "Escape", env=session.env)
    wait_for(lambda: session.panel() is None, 10, "the panel to close")


def measure_state(build_dir, program, panel, relay_kind, seconds, backend):
    session = Session(build_dir, build_dir)
    relay = None
    try:
        session.start_display()
        session.start_tray()
        session.start_simulator()
        if relay_kind == "same":
            relay = SameBodyRelay(session.env["TINDRAVEL_BASE_URL"])
            session.env["TINDRAVEL_BASE_URL"] = relay.base_url
        use_renderer(session.env, backend)
        session.app = session.spawn([os.path.join(build_dir, "bin", program)],
                                    stdout=subprocess_devnull(), stderr=subprocess_devnull())
        if panel != "none":
            open_stats_tab(session)
            if panel == "closed":
                time.sleep(1)
                close_panel(session)
        time.sleep(2)  # past start-up
        pid = session.app.pid
        polls0 = relay.polls if relay else len(session.requests("GET /stats"))
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        polls = (relay.polls if relay else len(session.requests("GET /stats"))) - polls0
        return (cpu1 - cpu0) * 60 / (t1 - t0), polls
    finally:
        session.cleanup()
        if relay:
            relay.close()


def cpu_states(build_dir, seconds, rounds, backend):
    """Every state once per round, round after round, so that a slow spell of the
    machine falls on all of them alike. Prints the medians and their ranges."""
    figures = {state[0]: [] for state in CPU_STATES}
    polls = {state[0]: [] for state in CPU_STATES}
    for round_number in range(rounds):
        for name, program, panel, relay_kind, _ in CPU_STATES:
            cpu, count = measure_state(build_dir, program, panel, relay_kind, seconds, backend)
            figures[name].append(cpu)
            polls[name].append(count)
            print("round %d: %s: %.4f s/min, %d GET /stats" % (round_number + 1, name, cpu, count),
                  file=sys.stderr, flush=True)
    median = lambda values: sorted(values)[len(values) // 2]
    floor = median(figures[CPU_STATES[0][0]])
    print("%d rounds of %d s, %s renderer, medians (range)" % (rounds, seconds, backend))
    print()
    print("| state | CPU s/min | × floor | GET /stats per round | target | met |")
    print("|---|---|---|---|---|---|")
    for name, _, _, _, target in CPU_STATES:
        values = figures[name]
        ratio = median(values) / max(floor, 1e-9)
        print("| %s | %.4f (%.4f–%.4f) | %.2f | %s | %s | %s |"
              % (name, median(values), min(values), max(values), ratio,
                 "/".join(str(n) for n in polls[name]),
                 "≤ %.1f×" % target if target else "–",
                 ("yes" if ratio <= target else "no") if target else "–"))


def first_stats_ms(build_dir, backend, runs):
    """Without a tray the panel shows at start; its footer carries the first statistics."""
    figures = []
    for _ in range(runs):
        session = Session(build_dir, build_dir)
        try:
            session.start_display()
            session.start_simulator()
            use_renderer(session.env, backend)
            session.app = session.spawn([os.path.join(build_dir, "bin", "tindravel")],
                                        stdout=subprocess_devnull(), stderr=subprocess_pipe(), text=True)
            line = wait_for(lambda: read_marker(session.app), 10, "the first statistics")
            figures.append(float(line))
        finally:
            session.cleanup()
    figures.sort()
    return figures[len(figures) // 2], figures[0], figures[-1]


def use_renderer(env, backend):
    """"software" or "opengl" (Qt Quick's hardware path, on OpenGL)."""
    if backend == "software":
        env["QT_QUICK_BACKEND"] = "software"
    else:
        env["QT_QUICK_BACKEND"] = "rhi"
        env["QSG_RHI_BACKEND"] = "opengl"


def read_marker(proc):
    line = proc.stderr.readline()
    match = re.match(r"first statistics on screen after ([0-9.]+) ms", line or "")
    return match.group(1) if match else None


def long_run(build_dir, polls, tick_ms):
    session = Session(build_dir, build_dir)
    try:
        session.start_display()
        session.start_tray()
        session.start_simulator()
        session.env["TINDRAVEL_TEST_TICK_MS"] = str(tick_ms)  # the app's default renderer
        session.app = session.spawn([os.path.join(build_dir, "bin", "tindravel")],
                                    stdout=subprocess_devnull(), stderr=subprocess_devnull())
        open_stats_tab(session)
        marks = {}
        deadline = time.monotonic() + polls * tick_ms / 1000 * 3 + 60
        while time.monotonic() < deadline:
            count = len(session.requests("GET /stats"))
            for mark in (100, polls):
                if count >= mark and mark not in marks:
                    marks[mark] = proc_status(session.app.pid)["rss_anon"]
            if polls in marks:
                break
            time.sleep(0.05)
        return marks
    finally:
        session.cleanup()


def subprocess_devnull():
    import subprocess
    return subprocess.DEVNULL


def subprocess_pipe():
    import subprocess
    return subprocess.PIPE


def mib(kib):
    return "%.1f MiB" % (kib / 1024)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--polls", type=int, default=2000)
    parser.add_argument("--cpu-states", action="store_true",
                        help="only the CPU table of the app's states beside the floor")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)

    if args.cpu_states:
        cpu_states(build, args.seconds, args.rounds, "software")
        return 0

    rows = []
    results = {}
    for backend in ("software", "opengl"):
        name = backend
        app = measure(build, "tindravel", args.seconds, backend)
        floor = measure(build, "tindravel-floor", args.seconds, backend)
        results[name] = (app, floor)
        rows.append((name, app, floor))

    print("| renderer | figure | tindravel | floor | ratio | target | met |")
    print("|---|---|---|---|---|---|---|")
    for name, app, floor in rows:
        ratio = app["rss_anon"] / floor["rss_anon"]
        print("| %s | private memory (RssAnon) | %s | %s | %.2f | ≤ 1.5 | %s |"
              % (name, mib(app["rss_anon"]), mib(floor["rss_anon"]), ratio, "yes" if ratio <= 1.5 else "no"))
        print("| %s | total RSS | %s | %s | %.2f | – | – |"
              % (name, mib(app["rss"]), mib(floor["rss"]), app["rss"] / floor["rss"]))
        cpu_ratio = app["cpu_per_min"] / max(floor["cpu_per_min"], 1e-9)
        print("| %s | CPU per minute | %.4f s | %.4f s | %.2f | ≤ 3 | %s |"
              % (name, app["cpu_per_min"], floor["cpu_per_min"], cpu_ratio, "yes" if cpu_ratio <= 3 else "no"))
        print("| %s | GET /stats in %d s | %d | %d | – | – | – |"
              % (name, args.seconds, app["polls"], floor["polls"]))
    # The app's own renderer is held to 150 ms; the OpenGL path, used only when
    # QT_QUICK_BACKEND asks for it, to the earlier 300 ms.
    for backend, limit in (("software", 150), ("opengl", 300)):
        median, low, high = first_stats_ms(build, backend, 5)
        print("| %s | first statistics on screen (median of 5, min–max) | %.0f ms (%.0f–%.0f) | – | – | < %d ms | %s |"
              % (backend, median, low, high, limit, "yes" if median < limit else "no"))
    marks = long_run(build, args.polls, 20)
    if 100 in marks and args.polls in marks:
        print("| software | private memory after 100 / %d polls | %s / %s | – | – | flat | %s |"
              % (args.polls, mib(marks[100]), mib(marks[args.polls]),
                 "yes" if marks[args.polls] - marks[100] < 1024 else "no"))
    else:
        print("| long run | did not reach %d polls (%s) | | | | | no |" % (args.polls, marks))


if __name__ == "__main__":
    sys.exit(main())
