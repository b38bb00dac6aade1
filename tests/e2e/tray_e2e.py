#!/usr/bin/python3
"""End-to-end check of the real tindravel binary in a real X session: the tray
icon opens the panel at the icon, the Stats tab polls on appearing and on every
tick, reopening polls again, Kill posts its command, a relay that stops
answering is told in the panel and the icon's tooltip until it is back, and
Quit ends the program."""

import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from xsession import (Failure, PICKER_MARGIN, PANEL_WIDTH, SLACK, TICK, Session, dividers,  # noqa: E402
                      end_to_end_start, expect, kill_button, missing_tools, picker_centre_y,
                      quit_button, wait_for, xdotool)

DEADLINE = 120  # the whole test, in seconds
NOTICE_DUE = 10.0  # longest from a relay going away to the panel's notice, on Stats
NOTICE_GONE = 3.0  # longest from its next answer to the notice going


def tooltips(session):
    return [w for w in session.app_windows(visible_only=True)
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in session.run("xprop", "-id", w, "_NET_WM_WINDOW_TYPE")]


def tooltip_width(session, icon):
    """Hovers the tray icon and returns the width of the tooltip that comes up.
    Over XEmbed the tooltip is a window of the app's own, whose text no tool reads
    back; its width tells the short tooltip from the long one."""
    ix, iy, iw, ih = session.geometry(icon)
    xdotool("mousemove", "10", "700", env=session.env)
    wait_for(lambda: not tooltips(session), 5, "the tooltip to go")
    xdotool("mousemove", str(ix + iw // 2), str(iy + ih // 2), env=session.env)
    time.sleep(0.2)
    xdotool("mousemove", str(ix + iw // 2 + 1), str(iy + ih // 2), env=session.env)
    tip = wait_for(lambda: tooltips(session), 5, "the tray icon's tooltip")
    return session.geometry(tip[0])[2]


def run(session):
    session.start_display()
    session.start_tray()
    session.start_simulator()
    session.start_app()
    started = time.monotonic()

    icon = wait_for(session.tray_icon, 15, "the tray icon")
    ix, iy, iw, ih = session.geometry(icon)
    session.click(ix + iw // 2, iy + ih // 2)
    panel = wait_for(session.panel, 10, "the panel")
    px, py, pw, ph = session.geometry(panel)
    expect(pw == PANEL_WIDTH, "panel is %d wide" % pw)
    expect(px >= 0 and py >= 0 and px + pw <= 1280 and py + ph <= 800, "panel leaves the screen")
    expect(py == iy + ih and px <= ix + iw // 2 <= px + pw,
           "panel not attached below the icon: panel %s, icon %s" % ((px, py, pw, ph), (ix, iy, iw, ih)))
    wait_for(lambda: session.requests("GET /routes"), 10, "the first loads")
    time.sleep(0.5)  # let the first answers paint

    image = session.capture(panel)
    top_div, bottom_div = dividers(image)
    picker_y = picker_centre_y(image, top_div)
    stats_x = PICKER_MARGIN + (pw - 2 * PICKER_MARGIN) // 2

    # Stats: one GET on appearing, then one per tick, a tick apart.
    clicked = time.monotonic()
    session.click(px + stats_x, py + picker_y)
    wait_for(lambda: session.requests("GET /stats", clicked), 2, "GET /stats on appearing")
    polls = wait_for(lambda: (lambda p: p if len(p) >= 3 else None)(session.requests("GET /stats", clicked)),
                     2 * TICK + 3, "two timer polls")
    appear, tick1, tick2 = [t for t, _ in polls[:3]]
    expect(appear - clicked < 1.0, "appearing poll came %.2f s after the click" % (appear - clicked))
    expect(tick1 - clicked <= TICK + SLACK, "first tick %.2f s after the click" % (tick1 - clicked))
    expect(abs((tick2 - tick1) - TICK) <= SLACK, "ticks %.2f s apart" % (tick2 - tick1))
    # The timer keeps its phase from start-up.
    phase = ((tick1 - started) % TICK)
    expect(min(phase, TICK - phase) <= 2 * SLACK, "tick off its start-up phase by %.2f s" % phase)

    # Close and reopen on Stats, right after a tick so the next tick is far away.
    last = polls[-1][0]
    wait_for(lambda: session.requests("GET /stats", last + 0.01), TICK + 1, "a tick")
    session.click(ix + iw // 2, iy + ih // 2)
    wait_for(lambda: session.panel() is None, 3, "the panel to close")
    reopened = time.monotonic()
    session.click(ix + iw // 2, iy + ih // 2)
    wait_for(session.panel, 3, "the panel to reopen")
    wait_for(lambda: session.requests("GET /stats", reopened), 1.5, "GET /stats on reopening")
    expect(time.monotonic() - reopened < TICK - 1, "reopening took too long to tell it from a tick")

    # Kill on the first card.
    time.sleep(0.3)
    image = session.capture(panel)
    kx, ky = kill_button(image, top_div + 1)
    killed = time.monotonic()
    session.click(px + kx, py + ky)
    posts = wait_for(lambda: session.requests("POST /admin/kill_by_id", killed), 2,
                     "POST /admin/kill_by_id")
    body = json.loads(posts[0][1].split(" ", 2)[2])
    expect(list(body) == ["iface"] and isinstance(body["iface"], str) and body["iface"],
           "kill body %r" % body)
    reread = wait_for(lambda: [t for t, _ in session.requests("GET /stats", posts[0][0])
                               if t - posts[0][0] >= 0.5 - 0.05], 2, "the re-read after Kill")
    expect(reread[0] - posts[0][0] < 0.5 + SLACK, "re-read %.2f s after the kill" % (reread[0] - posts[0][0]))

    # The relay goes away with the panel on Stats: the notice comes and the tabs
    # move down by its line (the panel grows), the tooltip says so; the relay
    # comes back on its port, and both go with its next answer.
    _, _, _, height = session.geometry(panel)
    short_tip = tooltip_width(session, icon)
    down = time.monotonic()
    session.stop_simulator()
    wait_for(lambda: session.geometry(panel)[3] > height, NOTICE_DUE + SLACK,
             "the notice after the relay went away")
    shown = time.monotonic() - down
    moved = dividers(session.capture(panel))[0] - top_div
    expect(moved == session.geometry(panel)[3] - height, "the tabs moved %d for the notice" % moved)
    long_tip = tooltip_width(session, icon)
    expect(long_tip > 2 * short_tip, "tooltip %d wide while the relay is away, %d before"
           % (long_tip, short_tip))
    back = time.monotonic()
    session.restart_simulator()
    wait_for(lambda: session.geometry(panel)[3] == height, TICK + NOTICE_GONE + SLACK,
             "the notice to go once the relay is back")
    gone = time.monotonic()
    answered = session.requests("GET ", back)[0][0]
    expect(gone - answered <= NOTICE_GONE, "the notice went %.2f s after the relay's answer"
           % (gone - answered))
    expect(tooltip_width(session, icon) == short_tip, "the tooltip stayed long")
    print("relay away: notice after %.1f s; back: gone %.1f s after the restart, %.1f s after its "
          "first answer" % (shown, gone - back, gone - answered))

    # Quit ends the process.
    qx, qy = quit_button(image, bottom_div)
    session.click(px + qx, py + qy)
    try:
        code = session.app.wait(timeout=5)
    except subprocess.TimeoutExpired:
        raise Failure("Quit did not end the program")
    expect(code == 0, "tindravel exited with %d" % code)
    print("tray end-to-end: ok (kill sent for %s)" % body["iface"])


def main():
    build_dir = end_to_end_start(missing_tools(), DEADLINE)
    if build_dir is None:
        return 77
    session = Session(build_dir, build_dir)
    try:
        run(session)
        return 0
    except Failure as failure:
        shot = session.screenshot_on_failure()
        print("FAIL: %s\nscreenshot: %s" % (failure, shot))
        with session.lock:
            print("relay saw:\n  " + "\n  ".join("%.2f %s" % (t, l) for t, l in session.sim_lines[-30:]))
        return 1
    finally:
        signal.alarm(0)
        session.cleanup()


if __name__ == "__main__":
    sys.exit(main())
