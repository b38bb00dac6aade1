#include "panel_placement.h"

#include <algorithm>

namespace {

// A part of a screen that the desktop keeps free of windows: where a bar sits.
struct Strip
{
    PanelEdge edge;
    QRect rect;
    // The line of the available area along the strip, as a coordinate (the
    // available area's top for a top strip, and so on).
    int inner;
};

bool runsAcross(PanelEdge edge)
{
    return edge == PanelEdge::Top || edge == PanelEdge::Bottom;
}

QRect usableArea(const ScreenArea &screen)
{
    const QRect available = screen.available & screen.geometry;
    return available.isEmpty() ? screen.geometry : available;
}

// The reserved strips of a screen, top and bottom before the sides, as bars mostly run across.
QList<Strip> reservedStrips(const ScreenArea &screen)
{
    const QRect &g = screen.geometry;
    const QRect a = usableArea(screen);
    QList<Strip> strips;
    if (a.top() > g.top())
        strips.append(
            {PanelEdge::Top, QRect(g.topLeft(), QPoint(g.right(), a.top() - 1)), a.top()});
    if (a.bottom() < g.bottom())
        strips.append({PanelEdge::Bottom, QRect(QPoint(g.left(), a.bottom() + 1), g.bottomRight()),
                       a.bottom()});
    if (a.left() > g.left())
        strips.append(
            {PanelEdge::Left, QRect(g.topLeft(), QPoint(a.left() - 1, g.bottom())), a.left()});
    if (a.right() < g.right())
        strips.append(
            {PanelEdge::Right, QRect(QPoint(a.right() + 1, g.top()), g.bottomRight()), a.right()});
    return strips;
}

// On X11 the reserved area is one rectangle for the whole desktop, so a bar on one
// screen also cuts a strip off the screens beside it. Such a strip cannot be told
// from a bar of the screen's own when another screen has one on the same line.
bool shared(const Strip &strip, int screenIndex, const QList<ScreenArea> &screens)
{
    for (int i = 0; i < screens.size(); ++i) {
        if (i == screenIndex)
            continue;
        const QList<Strip> others = reservedStrips(screens[i]);
        if (std::any_of(others.begin(), others.end(), [&](const Strip &other) {
                return other.edge == strip.edge && other.inner == strip.inner;
            }))
            return true;
    }
    return false;
}

int screenAt(const QList<ScreenArea> &screens, QPoint point)
{
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].geometry.contains(point))
            return i;
    }
    return 0;
}

// The strip of screen `index` that holds the icon at `anchor`: the one it lies in,
// else one that surely belongs to this screen.
std::optional<Strip> barAt(const QList<ScreenArea> &screens, int index, QPoint anchor)
{
    const QList<Strip> strips = reservedStrips(screens[index]);
    for (const Strip &strip : strips) {
        if (strip.rect.contains(anchor))
            return strip;
    }
    for (const Strip &strip : strips) {
        if (!shared(strip, index, screens))
            return strip;
    }
    return std::nullopt;
}

// A reported geometry fits when it lies in or touches a bar of its screen and is no
// thicker than the bar; LXQt's XEmbed tray, for one, reports 128x128 wherever.
// Where a screen reserves no bar there is nothing to check it against.
bool plausible(const QRect &icon, const QList<ScreenArea> &screens)
{
    if (!icon.isValid() || icon.isEmpty())
        return false;
    const QPoint centre(icon.x() + icon.width() / 2, icon.y() + icon.height() / 2);
    const int index = screenAt(screens, centre);
    if (!screens[index].geometry.contains(centre))
        return false;
    const QList<Strip> strips = reservedStrips(screens[index]);
    if (strips.isEmpty())
        return true;
    return std::any_of(strips.begin(), strips.end(), [&](const Strip &strip) {
        const int thickness = runsAcross(strip.edge) ? strip.rect.height() : strip.rect.width();
        const int across = runsAcross(strip.edge) ? icon.height() : icon.width();
        return strip.rect.adjusted(-1, -1, 1, 1).intersects(icon) && across <= thickness;
    });
}

PanelEdge nearestEdge(const QRect &screen, QPoint anchor)
{
    // A top or bottom bar wins over a side one in a corner, as bars mostly run across.
    constexpr int kBarReach = 64;
    const int fromTop = anchor.y() - screen.top();
    const int fromBottom = screen.bottom() - anchor.y();
    if (std::min(fromTop, fromBottom) < kBarReach)
        return fromTop <= fromBottom ? PanelEdge::Top : PanelEdge::Bottom;
    const int distances[] = {fromTop, fromBottom, anchor.x() - screen.left(),
                             screen.right() - anchor.x()};
    const auto nearest = std::min_element(std::begin(distances), std::end(distances));
    return PanelEdge(nearest - std::begin(distances));
}

QRect keptInside(QPoint topLeft, QSize panel, const QRect &available)
{
    // A panel larger than the area keeps its top-left corner visible.
    topLeft.setX(
        std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - panel.width())));
    topLeft.setY(
        std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - panel.height())));
    return QRect(topLeft, panel);
}

// Flush against the bar's inner edge, centred on `along` (x for a top or bottom bar, y for a side
// bar).
QRect againstBar(QSize panel, const Strip &bar, int along, const QRect &available)
{
    QPoint topLeft;
    switch (bar.edge) {
    case PanelEdge::Top:
        topLeft = {along - panel.width() / 2, available.top()};
        break;
    case PanelEdge::Bottom:
        topLeft = {along - panel.width() / 2, available.bottom() + 1 - panel.height()};
        break;
    case PanelEdge::Left:
        topLeft = {available.left(), along - panel.height() / 2};
        break;
    case PanelEdge::Right:
        topLeft = {available.right() + 1 - panel.width(), along - panel.height() / 2};
        break;
    }
    return keptInside(topLeft, panel, available);
}

// No bar to go by (an auto-hiding or floating one): against the nearest edge, beside the icon.
QRect besideIcon(QSize panel, const QRect &icon, const QRect &screen, const QRect &available)
{
    // QRect::center() rounds down for even sizes; the true middle is x + width / 2.
    const QPoint centre(icon.x() + icon.width() / 2, icon.y() + icon.height() / 2);
    QPoint topLeft;
    switch (nearestEdge(screen, centre)) {
    case PanelEdge::Top:
        topLeft = {centre.x() - panel.width() / 2, std::max(available.top(), icon.bottom() + 1)};
        break;
    case PanelEdge::Bottom:
        topLeft = {centre.x() - panel.width() / 2,
                   std::min(available.bottom() + 1, icon.top()) - panel.height()};
        break;
    case PanelEdge::Left:
        topLeft = {std::max(available.left(), icon.right() + 1), centre.y() - panel.height() / 2};
        break;
    case PanelEdge::Right:
        topLeft = {std::min(available.right() + 1, icon.left()) - panel.width(),
                   centre.y() - panel.height() / 2};
        break;
    }
    return keptInside(topLeft, panel, available);
}

} // namespace

Placement placePanel(const PlacementInput &input)
{
    const QList<ScreenArea> &screens = input.screens;
    if (screens.isEmpty())
        return {};

    std::optional<QPoint> anchor;
    QRect icon;
    if (input.hostPoint) {
        anchor = input.hostPoint;
    } else if (plausible(input.reportedIcon, screens)) {
        icon = input.reportedIcon;
        anchor = QPoint(icon.x() + icon.width() / 2, icon.y() + icon.height() / 2);
    } else if (input.lastClick) {
        anchor = input.lastClick;
    }

    if (anchor) {
        const int index = screenAt(screens, *anchor);
        const QRect available = usableArea(screens[index]);
        if (const std::optional<Strip> bar = barAt(screens, index, *anchor)) {
            const int along = runsAcross(bar->edge) ? anchor->x() : anchor->y();
            return {index, againstBar(input.panel, *bar, along, available)};
        }
        if (!icon.isValid())
            icon = QRect(*anchor, QSize(1, 1));
        return {index, besideIcon(input.panel, icon, screens[index].geometry, available)};
    }

    // Nothing known about the icon: the end of a bar where trays live. The first
    // screen (the primary one) with a bar has it; when that bar may be another
    // screen's, the screen at the bar's tray end has it.
    for (int index = 0; index < screens.size(); ++index) {
        const QList<Strip> strips = reservedStrips(screens[index]);
        if (strips.isEmpty())
            continue;
        const auto own = std::find_if(strips.begin(), strips.end(), [&](const Strip &strip) {
            return !shared(strip, index, screens);
        });
        Strip bar = own != strips.end() ? *own : strips.first();
        int barScreen = index;
        if (own == strips.end()) {
            for (int other = 0; other < screens.size(); ++other) {
                for (const Strip &strip : reservedStrips(screens[other])) {
                    if (strip.edge != bar.edge || strip.inner != bar.inner)
                        continue;
                    const QRect &g = screens[other].geometry;
                    const QRect &best = screens[barScreen].geometry;
                    if (runsAcross(bar.edge) ? g.right() > best.right()
                                             : g.bottom() > best.bottom()) {
                        barScreen = other;
                        bar = strip;
                    }
                }
            }
        }
        const QRect available = usableArea(screens[barScreen]);
        const int along = runsAcross(bar.edge) ? available.right() + 1 : available.bottom() + 1;
        return {barScreen, againstBar(input.panel, bar, along, available)};
    }

    // No bar anywhere: beside the cursor, as near the icon as can be guessed.
    const int index = screenAt(screens, input.cursor);
    return {index, besideIcon(input.panel, QRect(input.cursor, QSize(1, 1)),
                              screens[index].geometry, usableArea(screens[index]))};
}

std::optional<QPoint> fromNativePixels(QPoint native, const QList<ScreenArea> &screens)
{
    for (const ScreenArea &screen : screens) {
        const qreal scale = screen.nativeScale > 0 ? screen.nativeScale : 1.0;
        const QPoint origin = screen.geometry.topLeft();
        const QRect nativeRect(origin, screen.geometry.size() * scale);
        if (nativeRect.contains(native))
            return origin + QPoint(int((native.x() - origin.x()) / scale),
                                   int((native.y() - origin.y()) / scale));
    }
    return std::nullopt;
}
