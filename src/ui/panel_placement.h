#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the panel goes so that it hangs off the tray icon like a menu.

// The screen edge that holds the panel bar (the tray).
enum class PanelEdge
{
    Top,
    Bottom,
    Left,
    Right
};

// The edge whose bar the desktop reserved (the difference between the screen
// and its available area), or, when nothing is reserved, the edge nearest to
// `anchor`.
[[nodiscard]] PanelEdge trayEdge(const QRect &screen, const QRect &available, QPoint anchor);

// The panel's geometry: against the tray edge, centred on the icon along it,
// and kept inside the available area. `icon` is the tray icon's geometry when
// the tray reports one; otherwise pass an invalid rect and the cursor position.
[[nodiscard]] QRect panelGeometry(QSize panel, const QRect &icon, QPoint cursor,
                                  const QRect &screen, const QRect &available);
