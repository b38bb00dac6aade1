#include "panel_placement.h"

#include <algorithm>

PanelEdge trayEdge(const QRect &screen, const QRect &available, QPoint anchor)
{
    if (available.top() > screen.top())
        return PanelEdge::Top;
    if (available.bottom() < screen.bottom())
        return PanelEdge::Bottom;
    if (available.left() > screen.left())
        return PanelEdge::Left;
    if (available.right() < screen.right())
        return PanelEdge::Right;

    // Nothing reserved (an auto-hiding or floating panel): take the nearest edge,
    // and a top or bottom bar over a side one in a corner, as bars mostly run across.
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

QRect panelGeometry(QSize panel, const QRect &icon, QPoint cursor, const QRect &screen,
                    const QRect &available)
{
    const QRect anchor = icon.isValid() && !icon.isEmpty() ? icon : QRect(cursor, QSize(1, 1));
    // QRect::center() rounds down for even sizes; the true middle is x + width / 2.
    const QPoint centre(anchor.x() + anchor.width() / 2, anchor.y() + anchor.height() / 2);
    QPoint topLeft;
    switch (trayEdge(screen, available, centre)) {
    case PanelEdge::Top:
        topLeft = {centre.x() - panel.width() / 2, std::max(available.top(), anchor.bottom() + 1)};
        break;
    case PanelEdge::Bottom:
        topLeft = {centre.x() - panel.width() / 2,
                   std::min(available.bottom() + 1, anchor.top()) - panel.height()};
        break;
    case PanelEdge::Left:
        topLeft = {std::max(available.left(), anchor.right() + 1), centre.y() - panel.height() / 2};
        break;
    case PanelEdge::Right:
        topLeft = {std::min(available.right() + 1, anchor.left()) - panel.width(),
                   centre.y() - panel.height() / 2};
        break;
    }
    // Inside the available area; a panel larger than the area keeps its top-left corner visible.
    topLeft.setX(
        std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - panel.width())));
    topLeft.setY(
        std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - panel.height())));
    return QRect(topLeft, panel);
}
