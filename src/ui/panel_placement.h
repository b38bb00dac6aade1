#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the panel goes so that it hangs off the tray icon like a menu.

// The screen edge that holds the panel bar (the tray).
enum class PanelEdge
{
    Top,
    Bottom,
    Left,
    Right
};

// One screen: its whole geometry and the part the desktop leaves to windows, in the
// app's logical pixels.
struct ScreenArea
{
    QRect geometry;
    QRect available;
    // The window system's pixels per logical pixel on this screen (the device pixel
    // ratio under X11; 1 where the window system counts in logical pixels already).
    qreal nativeScale = 1.0;
};

// What is known about where the icon is, and the screens to choose from.
struct PlacementInput
{
    QSize panel;
    // The icon's geometry as the tray reports it; invalid when it reports none
    // (StatusNotifierItem hosts). Trusted only where it fits the bar.
    QRect reportedIcon;
    // The cursor at the last click on the icon (or the opening of its menu): the
    // cursor is on the icon then.
    std::optional<QPoint> lastClick;
    // The cursor now; used only when no bar is reserved and nothing better is known.
    QPoint cursor;
    // Every screen, the primary one first.
    QList<ScreenArea> screens;
    // The point the tray reported with the click that opens the panel now
    // (StatusNotifierItem hosts): it is on the icon, and beats everything else.
    std::optional<QPoint> hostPoint;
};

struct Placement
{
    // Index into PlacementInput::screens.
    int screen = -1;
    QRect geometry;
};

// The panel's screen and geometry. Against a reserved bar the panel sits flush with
// the bar's inner edge, centred along it on the best known icon position: the
// host's point, else a plausible reported geometry, else the last click, else the
// end of the bar where trays live (the right end of a top or bottom bar, the bottom
// end of a side bar). The screen is the one holding that position. Without a
// reserved bar the panel goes against the edge nearest to the icon (or the cursor).
// The result lies inside the screen's available area. An input without screens
// gives screen -1.
[[nodiscard]] Placement placePanel(const PlacementInput &input);

// A point in the window system's pixels (as a tray reports it) in the app's logical
// pixels, through the screen that holds it: each screen keeps its top-left corner and
// scales what lies right of and below it by its nativeScale. Nothing for a point on
// no screen.
[[nodiscard]] std::optional<QPoint> fromNativePixels(QPoint native,
                                                     const QList<ScreenArea> &screens);
