// Where the panel opens relative to the tray icon and its bar.

#include "ui/panel_placement.h"

#include <QTest>

Q_DECLARE_METATYPE(ScreenArea)

class PanelPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void hostPoint_data();
    void hostPoint();
    void fromNativePixels_data();
    void fromNativePixels();
};

namespace {

const QSize kPanel(320, 400);
const QRect kScreen(0, 0, 1920, 1080);
// No click on the icon recorded yet.
const QPoint kNoClick(-100000, -100000);
// The cursor far from any bar, as at a second launch from a launcher.
const QPoint kFarAway(700, 500);

QList<ScreenArea> one(const QRect &screen, const QRect &available)
{
    return {{screen, available}};
}

const QList<ScreenArea> kTopBar = one(kScreen, QRect(0, 28, 1920, 1052));
const QList<ScreenArea> kBottomBar = one(kScreen, QRect(0, 0, 1920, 1044));
const QList<ScreenArea> kLeftBar = one(kScreen, QRect(32, 0, 1888, 1080));

// Two screens side by side, a 30-px bar at the bottom of the second only. X11 has one
// reserved rectangle for the whole desktop, so the first loses a strip as well.
const QList<ScreenArea> kSideBySide = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)},
    {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1050)},
};

} // namespace

void PanelPlacementTest::placement_data()
{
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QList<ScreenArea>>("screens");
    QTest::addColumn<int>("expectedScreen");
    QTest::addColumn<QRect>("expected");

    // A 28-px bar at the top, the icon near the right end: hang below, centred on it.
    QTest::newRow("top bar") << QRect(1700, 2, 24, 24) << kNoClick << QPoint() << kTopBar << 0
                             << QRect(1552, 28, 320, 400);
    // The icon in the corner: pushed back inside the screen.
    QTest::newRow("top bar, corner icon") << QRect(1894, 2, 24, 24) << kNoClick << QPoint()
                                          << kTopBar << 0 << QRect(1600, 28, 320, 400);
    QTest::newRow("bottom bar") << QRect(100, 1050, 24, 24) << kNoClick << QPoint()
                                << one(kScreen, QRect(0, 0, 1920, 1044)) << 0
                                << QRect(0, 644, 320, 400);
    QTest::newRow("left bar") << QRect(4, 500, 24, 24) << kNoClick << QPoint() << kLeftBar << 0
                              << QRect(32, 312, 320, 400);
    QTest::newRow("right bar") << QRect(1892, 500, 24, 24) << kNoClick << QPoint()
                               << one(kScreen, QRect(0, 0, 1888, 1080)) << 0
                               << QRect(1568, 312, 320, 400);

    // No icon geometry (StatusNotifierItem hosts): the last click on the icon stands in
    // for it along the bar, and the panel is flush with the bar whatever height the
    // cursor is at, now or then. The cursor at this moment may be on a menu row (the
    // menu's "Open Tindravel") or anywhere (a second launch).
    QTest::newRow("no geometry, top bar, click") << QRect() << QPoint(960, 10) << QPoint(960, 10)
                                                 << kTopBar << 0 << QRect(800, 28, 320, 400);
    QTest::newRow("no geometry, top bar, open from the menu")
        << QRect() << QPoint(1700, 14) << QPoint(1690, 62) << kTopBar << 0
        << QRect(1540, 28, 320, 400);
    QTest::newRow("no geometry, top bar, second launch")
        << QRect() << QPoint(1700, 14) << kFarAway << kTopBar << 0 << QRect(1540, 28, 320, 400);
    QTest::newRow("no geometry, bottom bar, open from the menu")
        << QRect() << QPoint(1500, 1060) << QPoint(1510, 1010) << kBottomBar << 0
        << QRect(1340, 644, 320, 400);
    QTest::newRow("no geometry, bottom bar, second launch")
        << QRect() << QPoint(1500, 1060) << kFarAway << kBottomBar << 0
        << QRect(1340, 644, 320, 400);
    QTest::newRow("no geometry, left bar, click") << QRect() << QPoint(10, 600) << QPoint(60, 640)
                                                  << kLeftBar << 0 << QRect(32, 400, 320, 400);
    // A click on the bar's very inner edge is still a click on the bar.
    QTest::newRow("no geometry, top bar, click on its last row")
        << QRect() << QPoint(960, 27) << QPoint(960, 27) << kTopBar << 0
        << QRect(800, 28, 320, 400);

    // No geometry and no click yet (a second launch before any): the end of the bar
    // where trays live, never the cursor.
    QTest::newRow("no geometry, no click, top bar")
        << QRect() << kNoClick << kFarAway << kTopBar << 0 << QRect(1600, 28, 320, 400);
    QTest::newRow("no geometry, no click, bottom bar")
        << QRect() << kNoClick << QPoint(540, 0) << kBottomBar << 0 << QRect(1600, 644, 320, 400);
    QTest::newRow("no geometry, no click, left bar")
        << QRect() << kNoClick << kFarAway << kLeftBar << 0 << QRect(32, 680, 320, 400);

    // LXQt's XEmbed tray reports every icon as 128x128, at the cursor or at 0,0: thicker
    // than the bar, so it is not the icon's place.
    QTest::newRow("128x128 at the cursor, top bar")
        << QRect(1700, 14, 128, 128) << QPoint(1700, 14) << QPoint(1700, 14) << kTopBar << 0
        << QRect(1540, 28, 320, 400);
    QTest::newRow("128x128 at 0,0, top bar, after a click")
        << QRect(0, 0, 128, 128) << QPoint(1700, 14) << kFarAway << kTopBar << 0
        << QRect(1540, 28, 320, 400);
    QTest::newRow("128x128 at 0,0, top bar, no click")
        << QRect(0, 0, 128, 128) << kNoClick << kFarAway << kTopBar << 0
        << QRect(1600, 28, 320, 400);
    QTest::newRow("128x128 at 0,0, bottom bar, no click")
        << QRect(0, 0, 128, 128) << kNoClick << kFarAway << kBottomBar << 0
        << QRect(1600, 644, 320, 400);
    // A geometry that fits the bar wins over the click.
    QTest::newRow("geometry in the bar, click elsewhere")
        << QRect(1700, 2, 24, 24) << QPoint(300, 10) << kFarAway << kTopBar << 0
        << QRect(1552, 28, 320, 400);

    // Nothing reserved (a bar that floats over windows): the nearest edge, below the icon.
    QTest::newRow("unreserved top bar") << QRect(1000, 0, 24, 24) << kNoClick << QPoint()
                                        << one(kScreen, kScreen) << 0 << QRect(852, 24, 320, 400);
    // Nothing reserved and the icon in the top-right corner: still a top bar.
    QTest::newRow("unreserved corner")
        << QRect(1257, 1, 22, 30) << kNoClick << QPoint()
        << one(QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)) << 0 << QRect(960, 31, 320, 400);
    // Nothing reserved, icon halfway down the right edge: a side bar.
    QTest::newRow("unreserved right bar")
        << QRect(1256, 388, 24, 24) << kNoClick << QPoint()
        << one(QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)) << 0 << QRect(936, 200, 320, 400);
    // Nothing reserved and nothing known: beside the cursor.
    QTest::newRow("unreserved, no geometry, no click")
        << QRect() << kNoClick << QPoint(1000, 5) << one(kScreen, kScreen) << 0
        << QRect(840, 6, 320, 400);

    // A second screen to the right of the first.
    QTest::newRow("second screen") << QRect(2900, 1056, 24, 24) << kNoClick << QPoint()
                                   << one(QRect(1920, 0, 1280, 1080), QRect(1920, 0, 1280, 1050))
                                   << 0 << QRect(2752, 650, 320, 400);
    // Two screens, the bar on the second: the panel opens on the bar's screen.
    QTest::newRow("two screens, click on the bar")
        << QRect() << QPoint(3700, 1065) << kFarAway << kSideBySide << 1
        << QRect(3520, 650, 320, 400);
    QTest::newRow("two screens, geometry in the bar")
        << QRect(3000, 1053, 24, 24) << kNoClick << kFarAway << kSideBySide << 1
        << QRect(2852, 650, 320, 400);
    // A top bar on the second screen by the seam, the cursor on the first: centred on the
    // icon the panel would reach onto the first screen, so it is kept on the second.
    QTest::newRow("two screens, top bar at the seam")
        << QRect(1280, 4, 24, 24) << QPoint(1290, 16) << kFarAway
        << QList<ScreenArea>{{QRect(0, 0, 1280, 800), QRect(0, 32, 1280, 768)},
                             {QRect(1280, 0, 1280, 800), QRect(1280, 32, 1280, 768)}}
        << 1 << QRect(1280, 32, 320, 400);
    // Nothing known and the cursor on the first screen: the bar's tray end, on the second.
    QTest::newRow("two screens, no click")
        << QRect() << kNoClick << kFarAway << kSideBySide << 1 << QRect(3520, 650, 320, 400);
    // The first screen's strip is the second's bar: an auto-hiding bar on the first
    // screen's right edge is where its icon is.
    QTest::newRow("two screens, floating side bar on the first")
        << QRect() << QPoint(1910, 500) << QPoint(1910, 500) << kSideBySide << 0
        << QRect(1590, 300, 320, 400);
    // A bar of the first screen's own, not on the line of any other's, is used as it is.
    QTest::newRow("two screens, the first with a bar of its own")
        << QRect() << kNoClick << kFarAway
        << QList<ScreenArea>{{QRect(0, 0, 1920, 1080), QRect(0, 28, 1920, 1052)},
                             {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}}
        << 0 << QRect(1600, 28, 320, 400);
}

void PanelPlacementTest::placement()
{
    QFETCH(QRect, icon);
    QFETCH(QPoint, click);
    QFETCH(QPoint, cursor);
    QFETCH(QList<ScreenArea>, screens);
    QFETCH(int, expectedScreen);
    QFETCH(QRect, expected);

    PlacementInput input{kPanel, icon, std::nullopt, cursor, screens, std::nullopt};
    if (click != kNoClick)
        input.lastClick = click;
    const Placement placed = placePanel(input);
    QCOMPARE(placed.screen, expectedScreen);
    QCOMPARE(placed.geometry, expected);
    QVERIFY(screens[placed.screen].available.contains(placed.geometry));
}

// The point a StatusNotifierItem tray sends with a click is on the icon: it beats a
// geometry that looks plausible and the last click, on X11 as anywhere.
void PanelPlacementTest::hostPoint_data()
{
    QTest::addColumn<QPoint>("host");
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<QList<ScreenArea>>("screens");
    QTest::addColumn<int>("expectedScreen");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("GNOME's top bar, nothing else known")
        << QPoint(1182, 16) << QRect() << kNoClick
        << one(QRect(0, 0, 1280, 800), QRect(0, 32, 1280, 768)) << 0 << QRect(960, 32, 320, 400);
    QTest::newRow("Plasma's bottom bar, a stale click elsewhere")
        << QPoint(1063, 778) << QRect() << QPoint(640, 10)
        << one(QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 756)) << 0 << QRect(903, 356, 320, 400);
    QTest::newRow("over a geometry that fits the bar")
        << QPoint(300, 10) << QRect(1700, 2, 24, 24) << kNoClick << kTopBar << 0
        << QRect(140, 28, 320, 400);
    QTest::newRow("on the second screen's bar")
        << QPoint(3000, 1065) << QRect() << QPoint(100, 1065) << kSideBySide << 1
        << QRect(2840, 650, 320, 400);
}

void PanelPlacementTest::hostPoint()
{
    QFETCH(QPoint, host);
    QFETCH(QRect, icon);
    QFETCH(QPoint, click);
    QFETCH(QList<ScreenArea>, screens);
    QFETCH(int, expectedScreen);
    QFETCH(QRect, expected);

    PlacementInput input{kPanel, icon, std::nullopt, kFarAway, screens, host};
    if (click != kNoClick)
        input.lastClick = click;
    const Placement placed = placePanel(input);
    QCOMPARE(placed.screen, expectedScreen);
    QCOMPARE(placed.geometry, expected);
}

// The tray's point is in the window system's pixels; under X11 Qt divides each
// screen's part right of and below its corner by the screen's device pixel ratio.
void PanelPlacementTest::fromNativePixels_data()
{
    QTest::addColumn<QPoint>("native");
    QTest::addColumn<QList<ScreenArea>>("screens");
    QTest::addColumn<QPoint>("expected");

    const QRect screen(0, 0, 1280, 800);
    QTest::newRow("1x: as sent") << QPoint(1182, 16) << QList<ScreenArea>{{screen, screen, 1.0}}
                                 << QPoint(1182, 16);
    QTest::newRow("2x: halved") << QPoint(2364, 32) << QList<ScreenArea>{{screen, screen, 2.0}}
                                << QPoint(1182, 16);
    QTest::newRow("1.5x") << QPoint(1773, 24) << QList<ScreenArea>{{screen, screen, 1.5}}
                          << QPoint(1182, 16);
    // Two screens, the second at 2x: it keeps its corner at x 1280 and scales from there.
    const QList<ScreenArea> mixed{{screen, screen, 1.0},
                                  {QRect(1280, 0, 960, 540), QRect(1280, 0, 960, 540), 2.0}};
    QTest::newRow("mixed, on the 1x screen") << QPoint(1000, 790) << mixed << QPoint(1000, 790);
    QTest::newRow("mixed, on the 2x screen") << QPoint(3000, 1060) << mixed << QPoint(2140, 530);
    QTest::newRow("off every screen") << QPoint(-5, 400) << mixed << QPoint(-1, -1);
}

void PanelPlacementTest::fromNativePixels()
{
    QFETCH(QPoint, native);
    QFETCH(QList<ScreenArea>, screens);
    QFETCH(QPoint, expected);

    const std::optional<QPoint> mapped = ::fromNativePixels(native, screens);
    if (expected == QPoint(-1, -1))
        QVERIFY(!mapped);
    else
        QCOMPARE(mapped.value_or(QPoint(-1, -1)), expected);
}

QTEST_APPLESS_MAIN(PanelPlacementTest)
#include "tst_panel_placement.moc"
