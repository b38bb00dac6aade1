"""The checks every full desktop shell gets (GNOME, Plasma on Wayland and on X11),
over a session that offers: icon() and bar() boxes in the compositor's logical
pixels, click/double_click/move, panel() (the shown panel's record with its
"rect"), listed(panel), open_from_menu(icon), close_menu(), screenshot(path)
and tooltip().

Placement and listing faults are gathered rather than raised at once, so that
one run gives every figure; a step that cannot go on (no panel at all) raises.
"""

import os
import time

from shell_session import icon_contrast
from xsession import Failure, wait_for

EDGE_SLACK = 2      # pixels allowed between the panel's edge and the bar
PAUSE = 0.7         # longer than the double-click time (400 ms), between separate clicks
OPEN_WAIT = 5       # seconds for the panel to show
CLOSE_WAIT = 3      # seconds for it to go


def inside(rect, x, y, margin=20):
    if not rect:
        return False
    rx, ry, rw, rh = rect
    return rx - margin <= x <= rx + rw + margin and ry - margin <= y <= ry + rh + margin


class Checks:
    def __init__(self, session, label):
        self.session = session
        self.label = label
        self.faults = []
        self.figures = []

    def note(self, text):
        line = "%s: %s" % (self.label, text)
        self.figures.append(line)
        print(line, flush=True)

    def fault(self, text):
        self.faults.append(text)
        print("%s: FAULT: %s" % (self.label, text), flush=True)

    def finish(self):
        if self.faults:
            raise Failure("%d fault(s): %s" % (len(self.faults), "; ".join(self.faults)))

    # --- single checks ---------------------------------------------------
    def placement(self, panel, icon, how):
        """The panel against the bar, and the icon's centre inside its span."""
        session = self.session
        (bx, by, bw, bh), edge = session.bar()
        px, py, pw, ph = panel["rect"]
        sw, sh = session.screen
        if edge == "top":
            gap = py - (by + bh)
        elif edge == "bottom":
            gap = by - (py + ph)
        elif edge == "left":
            gap = px - (bx + bw)
        else:
            gap = bx - (px + pw)
        centre = icon[0] + icon[2] // 2 if edge in ("top", "bottom") else icon[1] + icon[3] // 2
        start, end = (px, px + pw) if edge in ("top", "bottom") else (py, py + ph)
        inside = start <= centre <= end
        clamped = (start <= EDGE_SLACK or end >= (sw if edge in ("top", "bottom") else sh) - EDGE_SLACK)
        self.note("%s: panel %s, %s bar %s, edge gap %d px, icon centre %d, panel span %d..%d (%s)"
                  % (how, tuple(panel["rect"]), edge, (bx, by, bw, bh), gap, centre, start, end,
                     "inside" if inside else ("outside, panel clamped" if clamped else "OUTSIDE")))
        if abs(gap) > EDGE_SLACK:
            self.fault("%s: the panel's edge is %d px from the %s bar" % (how, gap, edge))
        if not inside:
            self.fault("%s: the icon's centre %d is outside the panel's span %d..%d"
                       % (how, centre, start, end))

    def unlisted(self, panel, how):
        places = self.session.listed(panel)
        if places:
            self.fault("%s: the panel is listed in %s (%s)" % (how, ", ".join(places), panel))

    def click_elsewhere(self, icon):
        """A click on the empty desktop, clear of the panel, the bar and the other window."""
        session = self.session
        sw, sh = session.screen
        panel = session.panel()
        other = session.other_window()
        for x, y in ((sw // 3, sh * 2 // 3), (sw * 2 // 3, sh * 2 // 3), (sw // 2, sh // 2),
                     (sw // 6, sh // 2), (sw * 5 // 6, sh // 2)):
            if panel and inside(panel["rect"], x, y):
                continue
            if abs(y - icon[1]) < 80 or inside(other, x, y):
                continue
            session.click(x, y)
            return
        raise Failure("no free spot on the desktop to click")

    def desktop_click_closes(self, icon, how):
        """A click on the empty desktop closes the panel where the desktop takes the
        focus. GNOME's does not: no window, ours included, learns of such a click, so
        there it is a figure, and Escape closes the panel for the next step."""
        self.click_elsewhere(icon)
        if self.session.desktop_takes_focus:
            self.wait_closed(how)
            return
        try:
            wait_for(lambda: self.session.panel() is None, CLOSE_WAIT, "")
            self.note("%s: the panel closed" % how)
        except Failure:
            self.note("%s: the panel stays open (the desktop takes no focus here)" % how)
            self.escape_until_closed()

    def wait_panel(self, how):
        return wait_for(self.session.panel, OPEN_WAIT, "the panel (%s)" % how)

    def opened_in_place(self, icon, how):
        """The panel, once shown: against the bar, over the icon, out of every list."""
        panel = self.wait_panel(how)
        time.sleep(0.3)
        panel = self.session.panel() or panel
        self.placement(panel, icon, how)
        self.unlisted(panel, how)

    def wait_closed(self, how):
        try:
            wait_for(lambda: self.session.panel() is None, CLOSE_WAIT, "")
            return True
        except Failure:
            self.fault("the panel stayed open after %s" % how)
            self.escape_until_closed()
            return False

    def escape_until_closed(self):
        """Escape closes the panel, so that the next step starts from a closed one;
        first the tray's menu, where the click opened one."""
        self.session.close_menu()
        for attempt in range(3):
            self.session.key_escape()
            try:
                wait_for(lambda: self.session.panel() is None, 1.5, "")
                return
            except Failure:
                pass
        raise Failure("the panel stayed open on Escape too")

    def contrast(self, icon, shade):
        """The icon against the bar on a screenshot, the pointer away from both."""
        session = self.session
        session.move(session.screen[0] // 2, session.screen[1] // 2)
        time.sleep(0.3)  # the hover highlight fades
        image = session.screenshot(os.path.join(session.scratch, "contrast-%s.png" % shade))
        scale = image.width / session.screen[0]
        # A few pixels of bar around the icon, inside the screen.
        x, y, w, h = (int(round(v * scale)) for v in icon)
        left, top = max(0, x - 3), max(0, y - 3)
        box = (left, top, min(image.width, x + w + 3) - left, min(image.height, y + h + 3) - top)
        ratio, bar, fill = icon_contrast(image, box)
        self.note("icon contrast on the %s bar %.2f:1 (icon %s on bar %s, screenshot %dx%d)"
                  % (shade, ratio, "#%02x%02x%02x" % fill, "#%02x%02x%02x" % bar, image.width, image.height))
        if ratio < 3.0:
            self.fault("the icon's contrast on the %s bar is %.2f:1, under 3:1" % (shade, ratio))
        return ratio


def from_menu(session, checks, icon, how):
    """The menu's "Open Tindravel": against the bar, over the icon; a click elsewhere
    closes it again."""
    time.sleep(PAUSE)
    session.open_from_menu(icon)
    checks.opened_in_place(icon, how)
    time.sleep(PAUSE)
    checks.desktop_click_closes(icon, "a click elsewhere, %s" % how)


def run_all(session, checks, icon, open_icon, shades=("dark",), menu_first=False):
    """Every check of one desktop. `open_icon(icon)` is the click on the icon that
    opens the panel there (a double click on GNOME, a click on Plasma). With
    `menu_first` the menu opens the panel once before the icon has been used, when
    the app knows no point of the host's yet."""
    tooltip = session.tooltip()
    checks.note("tooltip %r" % tooltip)
    if tooltip is not None and "Tindravel" not in tooltip:
        checks.fault("the tray tooltip is %r" % tooltip)

    for shade in shades:
        if shade != shades[0]:
            session.set_shade(shade)
            icon = wait_for(session.icon, 10, "the icon on the %s bar" % shade)
        checks.contrast(icon, shade)
    if len(shades) > 1:
        session.set_shade(shades[0])   # back to the desktop's default look

    session.start_other_window()
    other = wait_for(session.other_window, 10, "another program's window")

    if menu_first:
        from_menu(session, checks, icon, "from the menu, before any click on the icon")

    # The icon opens the panel against the bar, at the icon, out of every list.
    time.sleep(PAUSE)
    open_icon(icon)
    checks.opened_in_place(icon, "from the icon")

    # A click elsewhere closes it.
    time.sleep(PAUSE)
    checks.desktop_click_closes(icon, "a click elsewhere")

    # A click into another program's window closes it.
    time.sleep(PAUSE)
    open_icon(icon)
    checks.wait_panel("from the icon, before a click into another window")
    time.sleep(PAUSE)
    ox, oy, ow, oh = other
    session.click(ox + ow // 2, oy + oh // 2)
    checks.wait_closed("a click into another window")

    # A click on the icon closes it.
    time.sleep(PAUSE)
    open_icon(icon)
    checks.wait_panel("from the icon, again")
    time.sleep(PAUSE)
    session.click(icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
    checks.wait_closed("a click on the icon")
    time.sleep(PAUSE)
    session.close_menu()
    if session.panel():
        checks.click_elsewhere(icon)
        wait_for(lambda: session.panel() is None, CLOSE_WAIT, "the panel to close before the menu")

    from_menu(session, checks, icon, "from the menu")

    # A second launch, the pointer far from the bar.
    time.sleep(PAUSE)
    session.move(session.screen[0] // 4, session.screen[1] * 3 // 4)
    session.second_launch()
    checks.opened_in_place(icon, "after a second launch")
    time.sleep(PAUSE)
    checks.desktop_click_closes(icon, "a click elsewhere, after a second launch")

    session.expect_app_running()


def native_wayland(session, checks, open_icon):
    """The app on Qt's Wayland platform, as a user can choose: the compositor places
    the panel, but it opens with the focus and closes on Escape and on the icon."""
    session.restart_app("wayland")
    icon = wait_for(session.icon, 15, "our icon, the app on native Wayland")
    time.sleep(PAUSE)
    session.second_launch()
    panel = checks.wait_panel("on native Wayland, after a second launch")
    try:
        wait_for(lambda: (session.panel() or {}).get("focused"), 3, "")
    except Failure:
        checks.fault("on native Wayland the panel opened without the focus")
    checks.note("native Wayland: panel %s (the compositor's choice)" % (tuple(panel["rect"]),))
    time.sleep(PAUSE)
    session.key_escape()
    checks.wait_closed("Escape, on native Wayland")
    time.sleep(PAUSE)
    open_icon(icon)
    checks.wait_panel("on native Wayland, from the icon")
    time.sleep(PAUSE)
    session.click(icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
    checks.wait_closed("a click on the icon, on native Wayland")
    session.close_menu()
    session.expect_app_running()
    checks.finish()
