// The panel without a mouse: focus on opening, tab shortcuts, Tab order, the
// arrow keys in the lists, Enter and Space, Escape, the refresh keys, and the
// visible focus ring.

#include "support/panel_fixture.h"
#include "ui/tindravel_app.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

using namespace Qt::StringLiterals;
using namespace panel_fixture;

namespace {

// A name for the item that holds the focus, with the row or card it belongs to.
QString describe(QQuickItem *item)
{
    if (!item)
        return u"<nothing>"_s;
    const QString name = item->objectName();
    if (name == u"routeRow")
        return name + u':' + item->property("name").toString();
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->objectName() == u"serverCard")
            return name + u':' + up->property("serverId").toString();
        if (up->objectName() == u"featureCard")
            return name + u':' + up->property("name").toString();
    }
    return name.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : name;
}

// Whether `item` shows the focus ring, and in which colour.
QColor ringColour(QQuickItem *item)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == u"focusRing")
            return child->isVisible() ? child->property("border")
                                            .value<QObject *>()
                                            ->property("color")
                                            .value<QColor>()
                                      : QColor();
    }
    return {};
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpRendering(); }

    void panelTakesVisibleFocusWhenItOpens();
    void shortcutsSwitchTabs_data();
    void shortcutsSwitchTabs();
    void tabOrderFollowsReadingOrder_data();
    void tabOrderFollowsReadingOrder();
    void arrowsMoveThroughRows_data();
    void arrowsMoveThroughRows();
    void enterAndSpaceActivate_data();
    void enterAndSpaceActivate();
    void enterAndSpaceOnTabsAndQuit();
    void escapeAsksToClose();
    void escapeLeavesTheTitledWindowOpen();
    void refreshKeysWorkOnRoutesTabOnly_data();
    void refreshKeysWorkOnRoutesTabOnly();
    void ringOnlyAfterKeyboardFocus();
};

void KeyboardTest::panelTakesVisibleFocusWhenItOpens()
{
    PanelFixture f;
    QVERIFY(f.ready());
    QCOMPARE(QGuiApplication::focusWindow(), f.window);
    QCOMPARE(describe(f.focused()), u"segment0"_s);
    const QColor highlight =
        QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    QCOMPARE(ringColour(f.focused()), highlight);

    // Reopened on another tab, wherever the focus was left: on that tab's segment.
    QVERIFY(f.showTab(2));
    QTRY_VERIFY(f.item(u"featureSwitch"_s));
    f.item(u"featureSwitch"_s)->forceActiveFocus(Qt::TabFocusReason);
    f.window->hide();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    QCOMPARE(describe(f.focused()), u"segment2"_s);
    QCOMPARE(ringColour(f.focused()), highlight);
}

void KeyboardTest::shortcutsSwitchTabs_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("view");

    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("Ctrl+1") << qint64(2) << int(Qt::Key_1) << ctrl << qint64(0) << "routesView";
    QTest::newRow("Ctrl+2") << qint64(0) << int(Qt::Key_2) << ctrl << qint64(1) << "statsView";
    QTest::newRow("Ctrl+3") << qint64(1) << int(Qt::Key_3) << ctrl << qint64(2) << "featuresView";
    QTest::newRow("Ctrl+Tab 0") << qint64(0) << int(Qt::Key_Tab) << ctrl << qint64(1)
                                << "statsView";
    QTest::newRow("Ctrl+Tab 1") << qint64(1) << int(Qt::Key_Tab) << ctrl << qint64(2)
                                << "featuresView";
    QTest::newRow("Ctrl+Tab wraps")
        << qint64(2) << int(Qt::Key_Tab) << ctrl << qint64(0) << "routesView";
    // Any other value shows Features, so the next tab is Routes.
    QTest::newRow("Ctrl+Tab from 7")
        << qint64(7) << int(Qt::Key_Tab) << ctrl << qint64(0) << "routesView";
    QTest::newRow("Ctrl+Shift+Tab wraps")
        << qint64(0) << int(Qt::Key_Backtab) << ctrlShift << qint64(2) << "featuresView";
    QTest::newRow("Ctrl+Shift+Tab 2")
        << qint64(2) << int(Qt::Key_Backtab) << ctrlShift << qint64(1) << "statsView";
}

void KeyboardTest::shortcutsSwitchTabs()
{
    QFETCH(qint64, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(qint64, to);
    QFETCH(QString, view);
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(from));
    // The focus sits inside the tab that is about to go.
    QQuickItem *inside = from == 0 ? f.routeRow(u"Berlin"_s) : nullptr;
    if (inside) {
        inside->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(f.focused(), inside);
    }
    f.relay.clearRequests();

    f.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.vm->activeTab(), to);
    QTRY_VERIFY(f.item(view));
    // The focus follows to the selected tab, visibly.
    QCOMPARE(describe(f.focused()), u"segment%1"_s.arg(to));
    QVERIFY(ringColour(f.focused()).isValid());
    // As for a click: the Stats tab reloads on appearing.
    if (to == 1)
        QTRY_COMPARE(f.relay.count("GET", u"/stats"_s), 1);
}

void KeyboardTest::tabOrderFollowsReadingOrder_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QStringList>("order");

    // Each list is one stop: its current row (the first until the arrows move it).
    QTest::newRow("Routes") << qint64(0)
                            << QStringList{"segment0",      "segment1",        "segment2",
                                           "refreshButton", "routeRow:Berlin", "shareSwitch",
                                           "lossSwitch",    "quitButton"};
    QTest::newRow("Stats") << qint64(1) << QStringList{"segment0",         "segment1",
                                                       "segment2",         "tinyBtn_Connect:wg1",
                                                       "tinyBtn_Kill:wg1", "tinyBtn_DPI:wg1",
                                                       "quitButton"};
    QTest::newRow("Features") << qint64(2)
                              << QStringList{"segment0", "segment1", "segment2",
                                             "featureSwitch:ipv6", "quitButton"};
}

void KeyboardTest::tabOrderFollowsReadingOrder()
{
    QFETCH(qint64, tab);
    QFETCH(QStringList, order);
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(tab));
    f.item(u"segment0"_s)->forceActiveFocus(Qt::TabFocusReason);

    QStringList forward{describe(f.focused())};
    for (qsizetype i = 1; i < order.size(); ++i) {
        f.key(Qt::Key_Tab);
        forward.append(describe(f.focused()));
    }
    QCOMPARE(forward, order);
    // Around the end, and back the same way.
    f.key(Qt::Key_Tab);
    QCOMPARE(describe(f.focused()), order.first());
    QStringList backward;
    for (qsizetype i = 0; i < order.size(); ++i) {
        f.key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(describe(f.focused()));
    }
    QCOMPARE(backward, order);
    // No Tab changed the tab shown.
    QCOMPARE(f.vm->activeTab(), tab);
}

void KeyboardTest::arrowsMoveThroughRows_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("start");
    // Where the focus is after each key of `keys`: D for Down, U for Up.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("after");
    // Where Shift+Tab puts it from there; Tab must then come back to the last row
    // reached, which has become the list's tab stop.
    QTest::addColumn<QString>("before");

    QTest::newRow("routes") << qint64(0) << "routeRow:Berlin"
                            << "DDDDU"
                            << QStringList{"routeRow:Hamburg", "routeRow:Munich", "routeRow:Paris",
                                           "routeRow:Paris", "routeRow:Munich"}
                            << "refreshButton";
    // The same button of the card above or below; nothing above the first card.
    QTest::newRow("server cards") << qint64(1) << "tinyBtn_Kill:wg1"
                                  << "UDDD"
                                  << QStringList{"tinyBtn_Kill:wg1", "tinyBtn_Kill:wg0",
                                                 "tinyBtn_Kill:wg2", "tinyBtn_Kill:wg9"}
                                  << "tinyBtn_Connect:wg9";
    QTest::newRow("features") << qint64(2) << "featureSwitch:ipv6"
                              << "UDD"
                              << QStringList{"featureSwitch:ipv6", "featureSwitch:adblock",
                                             "featureSwitch:adblock"}
                              << "segment2";
}

void KeyboardTest::arrowsMoveThroughRows()
{
    QFETCH(qint64, tab);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QStringList, after);
    QFETCH(QString, before);
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(tab));
    QQuickItem *first = nullptr;
    for (QQuickItem *candidate :
         {f.routeRow(u"Berlin"_s),
          f.serverCard(u"wg1"_s) ? itemNamed(f.serverCard(u"wg1"_s), u"tinyBtn_Kill"_s) : nullptr,
          f.item(u"featureSwitch"_s)}) {
        if (candidate && describe(candidate) == start)
            first = candidate;
    }
    QVERIFY2(first, qPrintable(start));
    first->forceActiveFocus(Qt::TabFocusReason);

    QStringList actual;
    for (const QChar k : keys) {
        f.key(k == u'D' ? Qt::Key_Down : Qt::Key_Up);
        actual.append(describe(f.focused()));
        QVERIFY2(ringColour(f.focused()).isValid(), qPrintable(actual.last()));
    }
    QCOMPARE(actual, after);
    // The arrows neither switch tabs nor act.
    QCOMPARE(f.vm->activeTab(), tab);
    QCOMPARE(f.relay.count("POST", u"/me/country"_s), 0);

    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(describe(f.focused()), before);
    f.key(Qt::Key_Tab);
    QCOMPARE(describe(f.focused()), after.last());
}

void KeyboardTest::enterAndSpaceActivate_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("target"); // as describe() names it
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    const QJsonObject paris{{"countryCode", "FR"}, {"provider", "p"}};
    const QJsonObject shareOn{{"shareTraffic", true}};
    const QJsonObject featureOn{{"name", "ipv6"}, {"value", true}};
    const QJsonObject wg2{{"iface", "wg2"}};
    for (const auto &[keyName, key] :
         {std::pair{"Return", Qt::Key_Return}, std::pair{"Enter", Qt::Key_Enter},
          std::pair{"Space", Qt::Key_Space}}) {
        QTest::addRow("route row, %s", keyName)
            << qint64(0) << "routeRow:Paris" << int(key) << "/me/country" << paris;
        QTest::addRow("Share switch, %s", keyName)
            << qint64(0) << "shareSwitch" << int(key) << "/me/profile" << shareOn;
        QTest::addRow("feature switch, %s", keyName)
            << qint64(2) << "featureSwitch:ipv6" << int(key) << "/me/feature" << featureOn;
        QTest::addRow("Kill button, %s", keyName)
            << qint64(1) << "tinyBtn_Kill:wg2" << int(key) << "/admin/kill_by_id" << wg2;
    }
}

void KeyboardTest::enterAndSpaceActivate()
{
    QFETCH(qint64, tab);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(tab));
    QQuickItem *item = nullptr;
    for (QQuickItem *candidate :
         {f.routeRow(u"Paris"_s), f.item(u"shareSwitch"_s), f.item(u"featureSwitch"_s),
          f.serverCard(u"wg2"_s) ? itemNamed(f.serverCard(u"wg2"_s), u"tinyBtn_Kill"_s)
                                 : nullptr}) {
        if (candidate && describe(candidate) == target)
            item = candidate;
    }
    QVERIFY2(item, qPrintable(target));
    item->forceActiveFocus(Qt::TabFocusReason);
    f.relay.clearRequests();

    f.key(Qt::Key(key));
    QTRY_COMPARE(f.relay.count("POST", path), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", path).first()), body);
    // One key, one request: a second one would have left with the first, before
    // this later load.
    f.vm->loadRoutes();
    QTRY_COMPARE(f.relay.count("GET", u"/routes"_s), 1);
    QCOMPARE(f.relay.count("POST", path), 1);
}

void KeyboardTest::enterAndSpaceOnTabsAndQuit()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.item(u"segment2"_s)->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_Return);
    QCOMPARE(f.vm->activeTab(), 2);
    f.item(u"segment1"_s)->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_Space);
    QCOMPARE(f.vm->activeTab(), 1);
    QTRY_VERIFY(f.item(u"statsView"_s));

    QSignalSpy quit(f.state.get(), &AppState::quitRequested);
    f.item(u"quitButton"_s)->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_Enter);
    QCOMPARE(quit.size(), 1);
    f.key(Qt::Key_Space);
    QCOMPARE(quit.size(), 2);
}

void KeyboardTest::escapeAsksToClose()
{
    PanelFixture f;
    QVERIFY(f.ready());
    QSignalSpy close(f.state.get(), &AppState::closeRequested);
    // From anywhere in the panel, on any tab.
    f.routeRow(u"Munich"_s)->forceActiveFocus(Qt::TabFocusReason);
    f.key(Qt::Key_Escape);
    QCOMPARE(close.size(), 1);
    QVERIFY(f.showTab(2));
    f.key(Qt::Key_Escape);
    QCOMPARE(close.size(), 2);
    QCOMPARE(f.vm->activeTab(), 2);
}

void KeyboardTest::escapeLeavesTheTitledWindowOpen()
{
    // No tray offscreen: the app shows its panel as the main window.
    TindravelApp app;
    QVERIFY(app.start());
    QQuickWindow *window = app.panel();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowStates() & Qt::WindowMinimized, Qt::WindowNoState);
}

void KeyboardTest::refreshKeysWorkOnRoutesTabOnly_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << int(Qt::ControlModifier);
}

void KeyboardTest::refreshKeysWorkOnRoutesTabOnly()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    PanelFixture f;
    QVERIFY(f.ready());
    // Ignored on the other tabs...
    for (qint64 tab : {1, 2}) {
        QVERIFY(f.showTab(tab));
        f.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QVERIFY(f.showTab(0));
    f.relay.clearRequests();

    // ...and the Routes tab's refresh on its own: the three loads, once each.
    f.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(f.relay.count("GET", u"/routes"_s), 1);
    QTRY_COMPARE(f.relay.count("GET", u"/me/profile"_s), 1);
    QTRY_COMPARE(f.relay.count("GET", u"/stats"_s), 1);
    // The keys pressed on the other tabs sent nothing: this is the only refresh.
    f.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(f.relay.count("GET", u"/routes"_s), 2);
    QCOMPARE(f.relay.count("GET", u"/routes"_s), 2);
}

void KeyboardTest::ringOnlyAfterKeyboardFocus()
{
    PanelFixture f;
    QVERIFY(f.ready());
    QQuickItem *row = f.routeRow(u"Hamburg"_s);
    QVERIFY(row);
    // A click chooses the route and takes the focus, without a ring...
    QTest::mouseClick(f.window, Qt::LeftButton, {},
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QCOMPARE(f.focused(), row);
    QVERIFY(!ringColour(row).isValid());
    // ...which the keyboard brings back, on the row the click made the list's stop.
    f.key(Qt::Key_Down);
    QCOMPARE(describe(f.focused()), u"routeRow:Munich"_s);
    QVERIFY(ringColour(f.focused()).isValid());
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
