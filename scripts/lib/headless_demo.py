#!/usr/bin/python3
"""The demo on a machine without a display: the real app in Xvfb with a tray
host and the simulator; opens the panel and saves one screenshot per tab."""

import argparse
import os
import sys
import time

from xsession import (Failure, PICKER_MARGIN, Session, dividers, missing_tools,
                      picker_centre_y, quit_button, wait_for)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("not installed: " + ", ".join(missing), file=sys.stderr)
        return 1
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    session = Session(os.path.abspath(args.build_dir), out)
    try:
        session.start_display()
        session.start_tray()
        session.start_simulator()
        session.start_app()
        icon = wait_for(session.tray_icon, 15, "the tray icon")
        ix, iy, iw, ih = session.geometry(icon)
        session.click(ix + iw // 2, iy + ih // 2)
        panel = wait_for(session.panel, 10, "the panel")
        px, py, pw, _ = session.geometry(panel)
        wait_for(lambda: session.requests("GET /routes"), 10, "the first answers")
        time.sleep(0.8)

        image = session.capture(panel)
        top, bottom = dividers(image)
        picker_y = picker_centre_y(image, top)
        segment = (pw - 2 * PICKER_MARGIN) / 3
        paths = []
        for index, name in enumerate(("routes", "stats", "features")):
            session.click(px + int(PICKER_MARGIN + segment * (index + 0.5)), py + picker_y)
            time.sleep(1.0)
            path = os.path.join(out, name + ".png")
            session.save(panel, path)
            paths.append(path)
        qx, qy = quit_button(session.capture(panel), bottom)
        session.click(px + qx, py + qy)
        session.app.wait(timeout=5)
        print("Tindravel ran against the relay simulator under Xvfb. Screenshots:")
        for path in paths:
            print("  " + path)
        return 0
    except Failure as failure:
        print("demo failed: %s (screen: %s)" % (failure, session.screenshot_on_failure()),
              file=sys.stderr)
        return 1
    finally:
        session.cleanup()


if __name__ == "__main__":
    sys.exit(main())
