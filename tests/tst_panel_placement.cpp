// Where the panel opens relative to the tray icon.

#include "ui/panel_placement.h"

#include <QTest>

Q_DECLARE_METATYPE(PanelEdge)

class PanelPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
};

namespace {

const QSize kPanel(320, 400);
const QRect kScreen(0, 0, 1920, 1080);

} // namespace

void PanelPlacementTest::placement_data()
{
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<PanelEdge>("edge");
    QTest::addColumn<QRect>("expected");

    // A 28-px bar at the top, the icon near the right end: hang below, centred on it.
    QTest::newRow("top bar") << QRect(1700, 2, 24, 24) << QPoint() << kScreen
                             << QRect(0, 28, 1920, 1052) << PanelEdge::Top
                             << QRect(1552, 28, 320, 400);
    // The icon in the corner: pushed back inside the screen.
    QTest::newRow("top bar, corner icon")
        << QRect(1894, 2, 24, 24) << QPoint() << kScreen << QRect(0, 28, 1920, 1052)
        << PanelEdge::Top << QRect(1600, 28, 320, 400);
    QTest::newRow("bottom bar") << QRect(100, 1050, 24, 24) << QPoint() << kScreen
                                << QRect(0, 0, 1920, 1044) << PanelEdge::Bottom
                                << QRect(0, 644, 320, 400);
    QTest::newRow("left bar") << QRect(4, 500, 24, 24) << QPoint() << kScreen
                              << QRect(32, 0, 1888, 1080) << PanelEdge::Left
                              << QRect(32, 312, 320, 400);
    QTest::newRow("right bar") << QRect(1892, 500, 24, 24) << QPoint() << kScreen
                               << QRect(0, 0, 1888, 1080) << PanelEdge::Right
                               << QRect(1568, 312, 320, 400);
    // No icon geometry (StatusNotifierItem hosts): the cursor stands in for it.
    QTest::newRow("no icon geometry, cursor")
        << QRect() << QPoint(960, 10) << kScreen << QRect(0, 28, 1920, 1052) << PanelEdge::Top
        << QRect(800, 28, 320, 400);
    // Nothing reserved (a bar that floats over windows): the nearest edge, below the icon.
    QTest::newRow("unreserved top bar") << QRect(1000, 0, 24, 24) << QPoint() << kScreen << kScreen
                                        << PanelEdge::Top << QRect(852, 24, 320, 400);
    // Nothing reserved and the icon in the top-right corner: still a top bar.
    QTest::newRow("unreserved corner")
        << QRect(1257, 1, 22, 30) << QPoint() << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800)
        << PanelEdge::Top << QRect(960, 31, 320, 400);
    // Nothing reserved, icon halfway down the right edge: a side bar.
    QTest::newRow("unreserved right bar")
        << QRect(1256, 388, 24, 24) << QPoint() << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800)
        << PanelEdge::Right << QRect(936, 200, 320, 400);
    // A second screen to the right of the first.
    QTest::newRow("second screen")
        << QRect(2900, 1056, 24, 24) << QPoint() << QRect(1920, 0, 1280, 1080)
        << QRect(1920, 0, 1280, 1050) << PanelEdge::Bottom << QRect(2752, 650, 320, 400);
}

void PanelPlacementTest::placement()
{
    QFETCH(QRect, icon);
    QFETCH(QPoint, cursor);
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(PanelEdge, edge);
    QFETCH(QRect, expected);

    const QRect anchor = icon.isValid() ? icon : QRect(cursor, QSize(1, 1));
    QCOMPARE(trayEdge(screen, available, anchor.center()), edge);
    const QRect placed = panelGeometry(kPanel, icon, cursor, screen, available);
    QCOMPARE(placed, expected);
    QVERIFY(available.contains(placed));
}

QTEST_APPLESS_MAIN(PanelPlacementTest)
#include "tst_panel_placement.moc"
