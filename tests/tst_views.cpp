// What the panel shows and sends: the QML views on an offscreen window, bound
// to a model that talks to a fake relay.

#include "display/shown_text.h"
#include "support/panel_fixture.h"
#include "support/request_log.h"
#include "ui/contrast.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <memory>

// Refers to the statically linked QML module's plugin, so that the linker keeps it and its types
// are registered when the engine imports the module.
Q_IMPORT_QML_PLUGIN(TindravelPlugin)

using namespace Qt::StringLiterals;
using namespace panel_fixture;

namespace {

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The Text items of `root`: what is actually drawn.
QList<QQuickItem *> texts(QQuickItem *root)
{
    // Matched by class name through the meta-object, which needs no private Qt header and also
    // finds QML types derived from Text.
    QList<QQuickItem *> out;
    collect(
        root, [](QQuickItem *i) { return i->inherits("QQuickText"); }, out);
    return out;
}

// Selects `tab` and waits until its content is on screen with its first rows
// (route rows, server cards or feature cards) created.
bool showTabWithRows(PanelFixture &f, qint64 tab)
{
    f.vm->setActiveTab(tab);
    const QString row = tab == 0 ? u"routeRow"_s : tab == 1 ? u"serverCard"_s : u"featureCard"_s;
    return QTest::qWaitFor([&] {
        return f.tabContent() && f.tabContent()->isVisible() &&
               !itemsNamed(f.root(), row).isEmpty();
    });
}

// Bodies of one profile, route list and statistics answer.
struct RelayBodies
{
    QByteArray profile;
    QByteArray routes;
    QByteArray stats;
};

// Takes an object or an array. Any other value would be written as an empty array, because
// toArray() falls back to one.
QByteArray json(const QJsonValue &value)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

// Loads `bodies` into the panel of `f`, whose loads were left hanging.
bool loadBodies(PanelFixture &f, const RelayBodies &bodies)
{
    f.relay.respondGet("/me/profile", bodies.profile);
    f.relay.respondGet("/routes", bodies.routes);
    f.relay.respondGet("/stats", bodies.stats);
    // Ends the held first loads with an error, so that the data comes from the refresh that
    // follows, which finds the new answers in place.
    f.relay.answerUnanswered(404, "");
    f.vm->refreshAll();
    // "..." is the label before any profile. The bodies must therefore name a user and hold at
    // least one route, one server and one feature, or this times out and returns false.
    return QTest::qWaitFor([&] {
        return f.vm->userLabel() != u"..." && !f.vm->routes().isEmpty() &&
               !f.vm->serverList().isEmpty() && !f.vm->features().isEmpty();
    });
}

// The nearest ancestor of `item` (itself included) that is a row or card of a list.
QQuickItem *rowOf(QQuickItem *item)
{
    // Climbs from the item itself towards the root, so the innermost row or card wins.
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->objectName() == u"routeRow" || i->objectName() == u"serverCard" ||
            i->objectName() == u"featureCard")
            return i;
    }
    // Header, footer and the like belong to no row; drawnOutside() then checks them against the
    // panel alone.
    return nullptr;
}

// Where `item` draws, in the coordinates of `to`; a Text counts with what it
// lays out beyond its own box.
QRectF drawnRect(QQuickItem *item, QQuickItem *to)
{
    return item->mapRectToItem(to, item->boundingRect());
}

// Every visible item of `root` that draws outside the panel's width, or
// outside the row or card it belongs to, as "name: left..right".
QStringList drawnOutside(QQuickItem *panel, QQuickItem *root)
{
    QList<QQuickItem *> drawn;
    // isVisible() also takes hidden ancestors into account, so items inside a hidden parent aren't
    // reported.
    collect(
        root,
        [](QQuickItem *i) {
            return i->isVisible() && (i->inherits("QQuickText") || i->inherits("QQuickImage"));
        },
        drawn);
    QStringList outside;
    for (QQuickItem *item : drawn) {
        // Only the left and right edges are compared, so a row scrolled out at the top or bottom
        // isn't an error. In a panel 320 wide, a text drawn from 300 to 340 is reported because
        // 340 > 320.
        const QRectF inPanel = drawnRect(item, panel);
        QQuickItem *row = rowOf(item);
        const QRectF inRow = row ? drawnRect(item, row) : QRectF();
        const bool leavesPanel = inPanel.left() < 0 || inPanel.right() > panel->width();
        const bool leavesRow = row && (inRow.left() < 0 || inRow.right() > row->width());
        if (leavesPanel || leavesRow) {
            // The text is cut to 20 characters to keep the message readable: some of the texts
            // tested here are 100000 characters long.
            outside.append(u"%1 \"%2\": %3..%4"_s
                               .arg(item->objectName(), item->property("text").toString().left(20))
                               .arg(inPanel.left())
                               .arg(inPanel.right()));
        }
    }
    return outside;
}

// Whether `item` is shown and drawn wholly within the panel's width.
bool shownInside(QQuickItem *panel, QQuickItem *item)
{
    // A missing item and one squeezed to zero width count as not shown; otherwise a control
    // crushed by a long text would pass as lying inside the panel.
    if (!item || !item->isVisible() || item->width() <= 0)
        return false;
    const QRectF r = drawnRect(item, panel);
    return r.left() >= 0 && r.right() <= panel->width();
}

// The platform's own palette and font, as the tests found them.
QPalette g_lightPalette;
QFont g_font;

// A dark desktop palette, as the common dark themes have it: the mid colour,
// in which the style draws scroll handles, all but matches the window.
QPalette darkPalette()
{
    const QColor window(0x31, 0x36, 0x3b);
    const QColor text(0xef, 0xf0, 0xf1);
    return QPalette(text, window, window.lighter(130), window.darker(130), window.darker(115), text,
                    text, QColor(0x23, 0x26, 0x29), window);
}

// The colour drawn at `at`, a point of `item`, in a picture of its window.
QColor drawnAt(const QImage &picture, QQuickItem *item, QPointF at)
{
    const QPoint p = item->mapToScene(at).toPoint();
    return picture.pixelColor(p * picture.devicePixelRatio());
}

// Routes, features and servers enough to overflow every list.
RelayBodies overflowingBodies(int rows)
{
    QJsonArray routes, features;
    QJsonObject servers;
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        routes.append(QJsonObject{{"code", "de"}, {"name", "R" + n}, {"provider", "p"}});
        features.append(QJsonObject{{"name", "f" + n}, {"desc", "d"}, {"value", false}});
        servers.insert("wg" + n, QJsonObject{{"connected", i}});
    }
    return RelayBodies{json(QJsonObject{{"user", "ana"}, {"features", features}}), json(routes),
                       json(QJsonObject{{"servers", servers}})};
}

} // namespace

// Lets the struct be a test data column, for addColumn() and QFETCH. It has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(RelayBodies)

class ViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tabFollowsActiveTab_data();
    void tabFollowsActiveTab();
    void pickerWritesActiveTabAndFollowsIt();
    void headerAndFooterTexts();
    void currentRouteMarking();
    void clickOnRowMiddleChoosesRoute();
    void accountSwitchesShowAtOnceAndFollowLaterProfiles_data();
    void accountSwitchesShowAtOnceAndFollowLaterProfiles();
    void noActiveServers();
    void cardTexts_data();
    void cardTexts();
    void cardButtonsActOnTheirOwnServer_data();
    void cardButtonsActOnTheirOwnServer();
    void statsTabLoadsWhenItComesOnScreen();
    void reopeningOnStatsSendsOneStatsGet();
    void hiddenPanelHoldsItsFiguresAndShowsTheLatestOnReopen();
    void featureSwitchChangesOnlyAfterReRead();
    void relayMarkupIsShownLiterally();
    void relayTextsAndFiguresStayInsideThePanel_data();
    void relayTextsAndFiguresStayInsideThePanel();
    void longRelayTextsAreLaidOutFromABoundedPrefix();
    void relayTextIsIsolatedNextToPanelText();
    void listsShowAScrollIndicatorAtRestWhenTheyOverflow_data();
    void listsShowAScrollIndicatorAtRestWhenTheyOverflow();
    void scrollIndicatorStandsOutFromTheList_data();
    void scrollIndicatorStandsOutFromTheList();
    void relayNoticeShowsWhileTheRelayDoesNotAnswer_data();
    void relayNoticeShowsWhileTheRelayDoesNotAnswer();
    void longFeatureTextsAreShownWhole();
    void routeNameTakesTheRowsFreeWidth_data();
    void routeNameTakesTheRowsFreeWidth();
    void snapshotPicturesHaveThePanelGeometry_data();
    void snapshotPicturesHaveThePanelGeometry();
};

void ViewsTest::initTestCase()
{
    setUpRendering();
    g_lightPalette = QGuiApplication::palette();
    g_font = QGuiApplication::font();
}

void ViewsTest::cleanup()
{
    QGuiApplication::setPalette(g_lightPalette);
    QGuiApplication::setFont(g_font);
}

// Only 0 and 1 have views of their own; every other number in these rows, large or negative, must
// show Features.
void ViewsTest::tabFollowsActiveTab_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("view");

    QTest::newRow("0 routes") << qint64(0) << "routesView";
    QTest::newRow("1 stats") << qint64(1) << "statsView";
    QTest::newRow("2 features") << qint64(2) << "featuresView";
    QTest::newRow("7 features") << qint64(7) << "featuresView";
    // Values that a 32-bit int would wrap round to 1, 0 and 1.
    QTest::newRow("2^32 + 1 features") << qint64(4294967297) << "featuresView";
    QTest::newRow("2^32 features") << qint64(4294967296) << "featuresView";
    QTest::newRow("-2^32 + 1 features") << qint64(-4294967295) << "featuresView";
}

void ViewsTest::tabFollowsActiveTab()
{
    QFETCH(qint64, tab);
    QFETCH(QString, view);
    PanelFixture f;
    QVERIFY(f.ready());
    // A new panel starts on Routes, so the row for tab 0 checks that writing the same value again
    // leaves the view in place.
    QCOMPARE(f.tabContent()->objectName(), u"routesView"_s);

    f.vm->setActiveTab(tab);
    QTRY_COMPARE(f.tabContent()->objectName(), view);
    // Only the chosen tab exists.
    for (const QString &other : {u"routesView"_s, u"statsView"_s, u"featuresView"_s})
        QCOMPARE(f.item(other) != nullptr, other == view);

    // These sizes hold on every tab: switching must not resize the panel or the area between the
    // header and the footer.
    QCOMPARE(f.item(u"panel"_s)->width(), 320.0);
    QCOMPARE(f.window->width(), 320);
    QCOMPARE(f.item(u"tabArea"_s)->height(), 320.0);
    QCOMPARE(f.tabContent()->height(), 320.0);
    // The index is compared with the full 64-bit tab. For 7 or 2^32 no segment is selected, even
    // though the Features view shows.
    for (int segment = 0; segment < 3; ++segment) {
        QCOMPARE(f.item(u"segment%1"_s.arg(segment))->property("isSelected").toBool(),
                 segment == tab);
    }
    // Ctrl+Tab moves on from the tab that shows: past Features comes Routes.
    f.key(Qt::Key_Tab, Qt::ControlModifier);
    // The step goes by the view that shows, not by the number: from 0 to 1, from 1 to 2, and from
    // 7 to 0 rather than to 8.
    QCOMPARE(f.vm->activeTab(), tab == 0 ? 1 : tab == 1 ? 2 : 0);
}

// Clicks and outside writes must both keep working. In QML, assigning to a bound property removes
// its binding, so a picker that set its own selection on a click would stop following the model;
// the last step guards against that.
void ViewsTest::pickerWritesActiveTabAndFollowsIt()
{
    PanelFixture f;
    QVERIFY(f.ready());
    f.pickTab(2);
    QCOMPARE(f.vm->activeTab(), 2);
    QTRY_COMPARE(f.tabContent()->objectName(), u"featuresView"_s);
    f.pickTab(1);
    QCOMPARE(f.vm->activeTab(), 1);
    // A write from elsewhere still moves the picker after the user's clicks.
    f.vm->setActiveTab(0);
    QTRY_VERIFY(f.item(u"segment0"_s)->property("isSelected").toBool());
    QVERIFY(!f.item(u"segment1"_s)->property("isSelected").toBool());
    QCOMPARE(f.tabContent()->objectName(), u"routesView"_s);
}

void ViewsTest::headerAndFooterTexts()
{
    // With the first loads held back, the panel stays in its state before any answer, and the
    // placeholders can be checked without a race.
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QCOMPARE(f.text(u"productName"_s), u"Tindravel"_s);
    QCOMPARE(f.text(u"userLabel"_s), u"..."_s);
    QCOMPARE(f.text(u"uptimeLabel"_s), u"Up: --"_s);
    // Before any profile: an empty code, no provider, no marks, both switches off.
    QCOMPARE(f.text(u"currentCode"_s), QString());
    QVERIFY(!f.item(u"currentProvider"_s)->isVisible());
    QVERIFY(!f.item(u"shareSwitch"_s)->property("checked").toBool());

    // The held loads end in errors that bring no data; the refresh after them then fetches the
    // profile and statistics prepared here.
    f.relay.answerUnanswered(404, "");
    f.relay.respondGet("/me/profile", kProfile);
    f.relay.respondGet("/stats", kStats);
    f.vm->refreshAll();
    QTRY_COMPARE(f.text(u"userLabel"_s), u"ana@relay"_s);
    QTRY_COMPARE(f.text(u"uptimeLabel"_s), u"Up: 1h 2m"_s);
    QCOMPARE(f.text(u"currentCode"_s), u"DE"_s);
    QTRY_VERIFY(f.item(u"currentProvider"_s)->isVisible());
    // The provider between isolates, so that it cannot turn the parentheses around.
    QCOMPARE(f.text(u"currentProvider"_s), u"(\u2068p\u2069)"_s);

    // Name left and label right in the header; uptime left and Quit right in the footer.
    const auto sceneX = [&](const QString &name) {
        QQuickItem *i = f.item(name);
        return i->mapToScene(QPointF(0, 0)).x();
    };
    // The right edge is the item's width mapped to the scene. With margins of 12 in the header and
    // 10 in the footer, these edges must come out at 308 and 310.
    const auto sceneRight = [&](const QString &name) {
        QQuickItem *i = f.item(name);
        return i->mapToScene(QPointF(i->width(), 0)).x();
    };
    QCOMPARE(sceneX(u"productName"_s), 12.0);
    QCOMPARE(sceneRight(u"userLabel"_s), 320.0 - 12);
    QCOMPARE(sceneX(u"uptimeLabel"_s), 10.0);
    QCOMPARE(sceneRight(u"quitButton"_s), 320.0 - 10);
}

void ViewsTest::currentRouteMarking()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    // The list creates its rows some time after the model is filled, so wait for a row before
    // looking any up.
    QTRY_VERIFY(f.routeRow(u"Paris"_s));

    // Same code and provider: marked, however many; same code, other provider: not.
    const QHash<QString, bool> expected{
        {u"Berlin"_s, true}, {u"Munich"_s, true}, {u"Hamburg"_s, false}, {u"Paris"_s, false}};
    // No colour value is written down here. The first marked and the first unmarked row set the
    // two references, whichever the hash yields first; later rows of the same kind must match
    // them, and the two must differ.
    QColor green, plain;
    for (const auto &[name, marked] : expected.asKeyValueRange()) {
        QQuickItem *row = f.routeRow(name);
        QVERIFY2(row, qPrintable(name));
        QCOMPARE(itemNamed(row, u"currentMark"_s)->isVisible(), marked);
        const QColor colour = itemNamed(row, u"routeName"_s)->property("color").value<QColor>();
        QColor &same = marked ? green : plain;
        if (!same.isValid())
            same = colour;
        QCOMPARE(colour, same);
        const QColor background =
            row->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        // An unmarked row has a fully transparent background; a marked one has a visible tint.
        QCOMPARE(background.alpha() > 0, marked);
    }
    QVERIFY(green != plain);
    QCOMPARE(f.routeRow(u"Hamburg"_s)->property("provider").toString(), u"q"_s);
}

void ViewsTest::clickOnRowMiddleChoosesRoute()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    QTRY_VERIFY(f.routeRow(u"Paris"_s));
    QQuickItem *row = f.routeRow(u"Paris"_s);
    // The middle of the row, between the provider and the (absent) mark, holds no text.
    const QPointF middle(row->width() * 0.7, row->height() / 2);
    // contains() expects the item's own coordinates, hence the mapping. If a text lay under the
    // point, the click wouldn't prove that the bare part of the row reacts.
    for (QQuickItem *t : texts(row))
        QVERIFY(!t->contains(t->mapFromItem(row, middle)));
    f.relay.clearRequests();
    f.click(row, middle);

    // Compared without waiting: the click changes the model at once, before the relay has answered
    // the POST.
    QCOMPARE(f.vm->currentCode(), u"FR"_s);
    QTRY_COMPARE(f.text(u"currentCode"_s), u"FR"_s);
    // The rows are looked up afresh instead of using the earlier pointer, so the check holds even
    // if the list has replaced them.
    QTRY_VERIFY(itemNamed(f.routeRow(u"Paris"_s), u"currentMark"_s)->isVisible());
    QVERIFY(!itemNamed(f.routeRow(u"Berlin"_s), u"currentMark"_s)->isVisible());
    QTRY_COMPARE(f.relay.count("POST", u"/me/country"_s), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", u"/me/country"_s).first()),
             QJsonObject({{"countryCode", "FR"}, {"provider", "p"}}));
}

// Each row names a switch, the path it posts to and the exact body expected when it is turned on.
void ViewsTest::accountSwitchesShowAtOnceAndFollowLaterProfiles_data()
{
    QTest::addColumn<QString>("switchName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("sent");

    QTest::newRow("Share") << "shareSwitch"
                           << "/me/profile" << QJsonObject{{"shareTraffic", true}};
    QTest::newRow("80% Loss") << "lossSwitch"
                              << "/me/ebalka"
                              << QJsonObject{{"ip", QJsonValue::Null}, {"ebalka", true}};
}

void ViewsTest::accountSwitchesShowAtOnceAndFollowLaterProfiles()
{
    QFETCH(QString, switchName);
    QFETCH(QString, path);
    QFETCH(QJsonObject, sent);
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    QQuickItem *toggle = f.item(switchName);
    QVERIFY(!toggle->property("checked").toBool());
    f.relay.clearRequests();

    f.click(toggle);
    // No wait here: the switch must show the new state on the click itself, ahead of any answer.
    QVERIFY(toggle->property("checked").toBool());
    QTRY_COMPARE(f.relay.count("POST", path), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", path).first()), sent);

    // The relay did not take it: the next profile moves the switch back.
    f.vm->loadProfile();
    // The relay still answers with the fixture's profile, in which both are off. This also shows
    // that the click hasn't cut the switch loose from the model.
    QTRY_VERIFY(!toggle->property("checked").toBool());

    // And one that says "on" moves it on, with no click.
    f.relay.respondGet("/me/profile", R"({"user":"ana@relay","current":"de-1","provider":"p",
        "user_data":{"share":true},"ebalka":true})");
    // The answer turns on both the share and the loss setting, so the same profile serves both
    // data rows.
    f.vm->loadProfile();
    QTRY_VERIFY(toggle->property("checked").toBool());
}

void ViewsTest::noActiveServers()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    f.vm->setActiveTab(1);
    // Starting from four cards means the empty answer has to remove them, not just leave an empty
    // list empty.
    QTRY_COMPARE(itemsNamed(f.root(), u"serverCard"_s).size(), 4);
    QVERIFY(!f.item(u"noServers"_s)->isVisible());

    f.relay.respondGet("/stats", R"({"uptime":10,"servers":{}})");
    f.vm->loadStats();
    QTRY_VERIFY(itemsNamed(f.root(), u"serverCard"_s).isEmpty());
    QVERIFY(f.item(u"noServers"_s)->isVisible());
    QCOMPARE(f.text(u"noServers"_s), u"No active servers"_s);
    // The one text of the tab.
    int shown = 0;
    // texts() also returns hidden items, so only the visible ones are counted.
    for (QQuickItem *t : texts(f.tabContent()))
        shown += t->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
}

void ViewsTest::cardTexts_data()
{
    // The strings in "shown" are matched by position with the item names listed in cardTexts();
    // the two orders must change together.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>(
        "shown"); // header, users, ↓ traffic, speed, ↑ traffic, speed, ping, uptime
    QTest::addColumn<int>("pingLevel"); // 0 green, 1 yellow, 2 red

    // The two regional indicator letters D and E make the flag. The zero speed reads "0.0B/s" here
    // but "0B/s" on the card without fields, so the two zeros are told apart.
    QTest::newRow("figures") << "wg1"
                             << QStringList{QString::fromUtf16(u"\U0001F1E9\U0001F1EA wg1"),
                                            "9 users",
                                            "1.5KB",
                                            "(0.0B/s)",
                                            "2.0KB",
                                            "(512.0B/s)",
                                            "20.000 ms",
                                            "1d 1h"}
                             << 0;
    // A server that sends nothing still gets a full card, with a white flag in place of a
    // country's and zeros for the figures. Its ping of 0.000 ms counts as green.
    QTest::newRow("every field absent") << "wg9"
                                        << QStringList{QString::fromUtf16(u"\U0001F3F3\uFE0F wg9"),
                                                       "0 users",
                                                       "0B",
                                                       "(0B/s)",
                                                       "0B",
                                                       "(0B/s)",
                                                       "0.000 ms",
                                                       "0h 0m"}
                                        << 0;
    // 150 ms is in the red range, while the 20 ms of the first row is green.
    QTest::newRow("slow ping") << "wg0"
                               << QStringList{QString::fromUtf16(u"\U0001F3F3\uFE0F wg0"),
                                              "2 users",
                                              "0B",
                                              "(0B/s)",
                                              "0B",
                                              "(0B/s)",
                                              "150.000 ms",
                                              "0h 0m"}
                               << 2;
    // 60 ms falls between green and red. The count reads "1 users": there is no singular form.
    QTest::newRow("middling ping") << "wg2"
                                   << QStringList{QString::fromUtf16(u"\U0001F3F3\uFE0F wg2"),
                                                  "1 users",
                                                  "0B",
                                                  "(0B/s)",
                                                  "0B",
                                                  "(0B/s)",
                                                  "60.000 ms",
                                                  "0h 0m"}
                                   << 1;
}

void ViewsTest::cardTexts()
{
    QFETCH(QString, id);
    QFETCH(QStringList, shown);
    QFETCH(int, pingLevel);
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    f.vm->setActiveTab(1);
    QTRY_COMPARE(itemsNamed(f.root(), u"serverCard"_s).size(), 4);

    // Most users first.
    QStringList order;
    for (QQuickItem *card : itemsNamed(f.root(), u"serverCard"_s))
        order.append(card->property("serverId").toString());
    // By users this is 9, 2, 1 and 0, the same figures that the data rows expect in the cards'
    // users texts.
    QCOMPARE(order, (QStringList{"wg1", "wg0", "wg2", "wg9"}));

    QQuickItem *card = f.serverCard(id);
    QVERIFY(card);
    const QStringList names{"headerTitle", "usersText", "downTraffic", "downSpeed",
                            "upTraffic",   "upSpeed",   "pingText",    "uptimeText"};
    QStringList actual;
    for (const QString &name : names)
        actual.append(itemNamed(card, name)->property("text").toString());
    // The title's two parts are drawn bidi-isolated; it is heard as written.
    const qsizetype blank = shown.first().indexOf(u' ');
    // The flag and the id are isolated separately, with a plain blank between them. Splitting at
    // the first blank works because no flag contains one.
    shown.first() =
        isolated(shown.first().left(blank)) + u' ' + isolated(shown.first().mid(blank + 1));
    QCOMPARE(actual, shown);

    // The users text is always green; the ping matches it only when it is green too.
    const auto colourOf = [&](const char *name) {
        return itemNamed(card, QString::fromLatin1(name))->property("color").value<QColor>();
    };
    // The users text serves as the reference green, so the test depends on no particular shade.
    const QColor green = colourOf("usersText");
    QCOMPARE(colourOf("pingText") == green, pingLevel == 0);
    // For the slow ping, being different from green isn't enough: red has to outweigh green in the
    // colour.
    if (pingLevel == 2) {
        const QColor red = colourOf("pingText");
        QCOMPARE(red.red() > red.green(), true);
    }
}

// The admin paths end in the same action names that the model's runAdminAction() takes.
void ViewsTest::cardButtonsActOnTheirOwnServer_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");

    QTest::newRow("Connect") << "tinyBtn_Connect"
                             << "/admin/connect_by_id";
    QTest::newRow("Kill") << "tinyBtn_Kill"
                          << "/admin/kill_by_id";
    QTest::newRow("DPI") << "tinyBtn_DPI"
                         << "/admin/dpi_test_by_id";
}

void ViewsTest::cardButtonsActOnTheirOwnServer()
{
    QFETCH(QString, button);
    QFETCH(QString, path);
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    f.vm->setActiveTab(1);
    QTRY_VERIFY(f.serverCard(u"wg2"_s));
    // Drops the requests of the loading phase, so that the one POST counted below is the click's.
    f.relay.clearRequests();

    // The third card, so that neither the first nor the last id can pass by chance.
    f.click(itemNamed(f.serverCard(u"wg2"_s), button));
    QTRY_COMPARE(f.relay.count("POST", path), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", path).first()), QJsonObject({{"iface", "wg2"}}));
}

void ViewsTest::statsTabLoadsWhenItComesOnScreen()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    // The first load already asked for the statistics once; cleared, the counts below are 1 for
    // picking the tab and 2 after reopening on it.
    f.relay.clearRequests();

    // Selecting the tab: one reload.
    f.pickTab(1);
    QTRY_COMPARE(f.relay.count("GET", u"/stats"_s), 1);

    // Reopening the panel on the tab: one more.
    f.window->hide();
    // A moment for a GET wrongly set off by hiding to arrive; the count must still be 1.
    QTest::qWait(50);
    QCOMPARE(f.relay.count("GET", u"/stats"_s), 1);
    f.window->show();
    QTRY_COMPARE(f.relay.count("GET", u"/stats"_s), 2);

    // Reopening it on another tab: none.
    f.pickTab(0);
    f.window->hide();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    // Again time for an unwanted GET to arrive before the count is compared. Without it, the check
    // would pass simply by being too early.
    QTest::qWait(100);
    QCOMPARE(f.relay.count("GET", u"/stats"_s), 2);
}

void ViewsTest::reopeningOnStatsSendsOneStatsGet()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    QVERIFY(f.showTab(1));
    f.window->hide();
    RequestLog log;

    // Reopened right after a poll, so that no poll falls inside the reopening.
    QTRY_VERIFY_WITH_TIMEOUT(!log.matching("GET", u"/stats"_s).isEmpty(),
                             RelayViewModel::kTickIntervalMs + 1000);
    const qsizetype polled = log.matching("GET", u"/stats"_s).size();
    QElapsedTimer sincePoll;
    sincePoll.start();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    // Whatever the window system's activation and exposure set off has run by now.
    QCoreApplication::processEvents();
    // On a loaded machine the reopening can outlast a poll interval; each poll that
    // fell inside it is one GET more, and the reopening itself still sends one.
    const qsizetype polls = sincePoll.elapsed() / RelayViewModel::kTickIntervalMs
                            + (sincePoll.elapsed() % RelayViewModel::kTickIntervalMs > 2500 ? 1 : 0);
    const qsizetype sent = log.matching("GET", u"/stats"_s).size() - polled;
    QVERIFY2(sent >= 1 && sent <= 1 + polls,
             qPrintable(u"%1 GETs of /stats in %2 ms"_s.arg(sent).arg(sincePoll.elapsed())));
}

void ViewsTest::hiddenPanelHoldsItsFiguresAndShowsTheLatestOnReopen()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    QVERIFY(f.showTab(1));
    // The pointer is kept to check at the end that this very card was updated, not replaced by a
    // new one.
    QQuickItem *wg1 = f.serverCard(u"wg1"_s);
    QVERIFY(wg1);
    QCOMPARE(itemNamed(wg1, u"usersText"_s)->property("text").toString(), u"9 users"_s);
    f.window->hide();
    // Connected once the window is hidden. The four spies cover changed, inserted, removed and
    // moved rows, and their sum must stay 0 until the panel is shown again.
    QSignalSpy changed(f.state->servers(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(f.state->servers(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(f.state->servers(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(f.state->servers(), &QAbstractItemModel::rowsMoved);

    // Polled while hidden: one server changes, one comes, one goes, and the uptime moves on.
    f.relay.respondGet("/stats", R"({"uptime":7325,"servers":{
        "wg0":{"connected":2,"ping":["100","200"]},
        "wg1":{"connected":12,"traffic":[1536,2048],"speed":[0,512],"ping":["10","20","30"],
               "country":"de","uptime":90061},
        "wg2":{"connected":1,"ping":["60"]},
        "wg5":{"connected":20}}})");
    // 7325 s is 2 h 2 min 5 s. Waiting for the model's own label proves that the poll has been
    // applied; only then does an unchanged view mean that it holds its figures.
    QTRY_COMPARE_WITH_TIMEOUT(f.vm->statsLabel(), u"2h 2m"_s,
                              RelayViewModel::kTickIntervalMs + 1000);
    // Still four servers, as wg5 came and wg9 went. The count alone wouldn't reveal the change,
    // which is why the signals are counted too.
    QCOMPARE(f.vm->serverList().size(), 4);
    QCOMPARE(changed.count() + inserted.count() + removed.count() + moved.count(), 0);
    QCOMPARE(itemNamed(wg1, u"usersText"_s)->property("text").toString(), u"9 users"_s);
    QCOMPARE(f.text(u"uptimeLabel"_s), u"Up: 1h 2m"_s);

    // Up to date as soon as it is shown, before anything is drawn, in the same cards.
    f.window->show();
    // Nothing runs the event loop between show() and these checks, so the update must happen
    // within the call itself.
    QCOMPARE(f.serverCard(u"wg1"_s), wg1);
    QCOMPARE(itemNamed(wg1, u"usersText"_s)->property("text").toString(), u"12 users"_s);
    QCOMPARE(f.text(u"uptimeLabel"_s), u"Up: 2h 2m"_s);
    QCOMPARE(f.state->servers()->rowCount(), 4);
    // The rows are right at once, but the list view creates and removes its cards later, so these
    // two checks wait.
    QTRY_VERIFY(f.serverCard(u"wg5"_s));
    QTRY_VERIFY(!f.serverCard(u"wg9"_s));
    // With 12 users, wg1 now comes after wg5 with 20. Its card must have been moved, not built
    // anew.
    QCOMPARE(f.serverCard(u"wg1"_s), wg1);
}

void ViewsTest::featureSwitchChangesOnlyAfterReRead()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    f.vm->setActiveTab(2);
    QTRY_COMPARE(itemsNamed(f.root(), u"featureCard"_s).size(), 2);
    QQuickItem *card = itemsNamed(f.root(), u"featureCard"_s).first();
    QCOMPARE(itemNamed(card, u"featureName"_s)->property("text").toString(), u"ipv6"_s);
    QCOMPARE(itemNamed(card, u"featureDesc"_s)->property("text").toString(), u"Carry IPv6"_s);
    QQuickItem *toggle = itemNamed(card, u"featureSwitch"_s);
    QVERIFY(!toggle->property("checked").toBool());

    // The relay takes the change; its next profile says so.
    f.relay.respondGet("/me/profile", R"({"user":"ana@relay","current":"de-1","provider":"p",
        "features":[{"name":"ipv6","desc":"Carry IPv6","value":true},
                    {"name":"adblock","desc":"","value":true}]})");
    // Forgets the first load's profile GET, so the counts below show just the POST and the re-read
    // it leads to.
    f.relay.clearRequests();
    f.click(toggle);

    // Until the re-read the switch shows what the relay last said.
    QVERIFY(!toggle->property("checked").toBool());
    // The model holds the old value as well: it isn't just the switch that lags behind.
    QVERIFY(!f.vm->features().first().value);
    QTRY_COMPARE(f.relay.count("POST", u"/me/feature"_s), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", u"/me/feature"_s).first()),
             QJsonObject({{"name", "ipv6"}, {"value", true}}));
    // The POST has arrived but the re-read isn't due yet, as it follows 300 ms after the change.
    // If it were sent at once, the switch could show the state from before the POST.
    QCOMPARE(f.relay.count("GET", u"/me/profile"_s), 0);
    QVERIFY(!toggle->property("checked").toBool());

    QTRY_COMPARE(f.relay.count("GET", u"/me/profile"_s), 1);
    // The change can only come from the re-read profile, which is the first answer to say true for
    // this feature.
    QTRY_VERIFY(toggle->property("checked").toBool());
    // The card stayed the same card.
    QCOMPARE(itemsNamed(f.root(), u"featureCard"_s).first(), card);
}

void ViewsTest::relayMarkupIsShownLiterally()
{
    // Tags that a Text left to detect its format would take for rich text: it would hide them,
    // make a link and try to load the picture.
    const QString markup = u"<b>x</b><img src=\"http://127.0.0.1:9/x.png\"><a href=\"y\">y</a>"_s;
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    f.relay.respondGet("/me/profile", R"({"user":"<i>ana</i>","current":"de-1",
        "provider":"<u>p</u>","features":[{"name":"<b>f</b>","desc":"<s>d</s>","value":true}]})");
    f.relay.respondGet(
        "/routes", QJsonDocument(QJsonArray{QJsonObject{
                                     {"code", "de"}, {"name", markup}, {"provider", "<u>p</u>"}}})
                       .toJson());
    f.relay.respondGet("/stats", R"({"servers":{"<b>wg</b>":{"connected":1}}})");
    f.relay.answerUnanswered(404, "");
    f.vm->refreshAll();
    // Every list must have its marked-up entry in the model before the views are searched;
    // otherwise a tab could be checked while still empty.
    QTRY_VERIFY(f.vm->userLabel() == u"<i>ana</i>" && !f.vm->routes().isEmpty() &&
                !f.vm->serverList().isEmpty() && !f.vm->features().isEmpty());

    QTRY_VERIFY(f.routeRow(markup));
    QCOMPARE(itemNamed(f.routeRow(markup), u"routeName"_s)->property("text").toString(), markup);
    QCOMPARE(f.text(u"userLabel"_s), u"<i>ana</i>"_s);

    // On every tab, every text that holds markup is drawn as plain text.
    for (qint64 tab : {0, 1, 2}) {
        // Only the chosen tab's items exist, so each tab has to be opened in turn to be searched.
        f.vm->setActiveTab(tab);
        QTRY_VERIFY(f.tabContent() && f.tabContent()->isVisible());
        QTest::qWait(50);
        int withMarkup = 0;
        for (QQuickItem *t : texts(f.root())) {
            // Texts without a tag are of no interest here, as their format makes no visible
            // difference.
            if (!t->property("text").toString().contains(u'<'))
                continue;
            ++withMarkup;
            QVERIFY2(t->property("textFormat").toInt() == 0, // Text.PlainText
                     qPrintable(t->property("text").toString()));
        }
        // Guards against a loop that checks nothing. The user label in the header gives one text
        // on each tab, so a second has to come from elsewhere in the panel.
        QVERIFY2(withMarkup >= 2, qPrintable(u"tab %1"_s.arg(tab)));
    }
}

void ViewsTest::snapshotPicturesHaveThePanelGeometry_data()
{
    QTest::addColumn<bool>("noAnswer");

    QTest::newRow("relay answering") << false;
    // The tool waits for the relay to go away, which it does here once asked.
    QTest::newRow("relay gone") << true;
}

void ViewsTest::snapshotPicturesHaveThePanelGeometry()
{
    QFETCH(bool, noAnswer);
    auto relay = std::make_unique<FakeRelay>();
    relay->respondGet("/me/profile", kProfile);
    relay->respondGet("/routes", kRoutes);
    relay->respondGet("/stats", kStats);
    QTemporaryDir out;
    QVERIFY(out.isValid());

    QProcess snapshot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TINDRAVEL_BASE_URL"_s, relay->baseUrl());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    if (noAnswer)
        env.insert(u"TINDRAVEL_SNAPSHOT_AWAIT_NO_ANSWER"_s, u"1"_s);
    snapshot.setProcessEnvironment(env);
    QByteArray errors;
    int stats = 0;
    connect(&snapshot, &QProcess::readyReadStandardError, this, [&] {
        errors += snapshot.readAllStandardError();
        if (relay && errors.contains("stop the relay now")) {
            stats = relay->count("GET", u"/stats"_s);
            relay.reset();
        }
    });
    snapshot.start(QStringLiteral(TINDRAVEL_SNAPSHOT_BINARY), {out.path()});
    QVERIFY(snapshot.waitForStarted());
    // The relay answers from this thread's event loop while the tool runs.
    QTRY_VERIFY_WITH_TIMEOUT(snapshot.state() == QProcess::NotRunning, 60000);
    QVERIFY2(snapshot.exitCode() == 0, errors.constData());
    QCOMPARE(relay == nullptr, noAnswer);
    QVERIFY((relay ? relay->count("GET", u"/stats"_s) : stats) >= 2);

    for (const char *file : {"routes.png", "stats.png", "features.png"}) {
        const QImage image(out.filePath(QString::fromLatin1(file)));
        QVERIFY2(!image.isNull(), file);
        QCOMPARE(image.width(), 320);
        // The two dividers around the tab area are the only full-width one-pixel lines
        // that differ from the background; 320 rows lie between them.
        const QRgb background = image.pixel(0, 0);
        const auto uniform = [&](int y) {
            for (int x = 1; x < image.width(); ++x) {
                if (image.pixel(x, y) != image.pixel(0, y))
                    return false;
            }
            return true;
        };
        QList<int> lines;
        for (int y = 1; y + 1 < image.height(); ++y) {
            const QRgb c = image.pixel(0, y);
            if (c != background && uniform(y) && image.pixel(0, y - 1) != c &&
                image.pixel(0, y + 1) != c)
                lines.append(y);
        }
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1) - lines.at(0) - 1, 320);
        // The notice's line lies above the tabs and moves them down: lower than in
        // the answering row's pictures, when that row ran first.
        static int answeringTop = 0;
        if (!noAnswer)
            answeringTop = lines.at(0);
        else if (answeringTop > 0)
            QVERIFY2(lines.at(0) > answeringTop + 10, qPrintable(QString::number(lines.at(0))));
    }
}

void ViewsTest::relayTextsAndFiguresStayInsideThePanel_data()
{
    // Each set of bodies has to name a user and hold a route, a server and a feature, because
    // loadBodies() waits for all four.
    QTest::addColumn<RelayBodies>("bodies");

    // One unbroken word of wide letters: it can't wrap at a blank, so it has to be cut or elided
    // to stay inside.
    const QString huge(100000, u'w');
    // U+202E is the right-to-left override. Left open, it would also reverse what the panel draws
    // after the text.
    const QString override = u"pro\u202Evider (x) "_s + QString(300, u'y');
    QTest::newRow("long texts") << RelayBodies{
        json(QJsonObject{{"user", huge},
                         {"current", QString(100000, u'c')},
                         {"provider", huge},
                         {"features", QJsonArray{QJsonObject{{"name", huge},
                                                             {"desc", u"d "_s.repeated(50000)},
                                                             {"value", true}}}}}),
        json(QJsonArray{
            QJsonObject{{"code", QString(100000, u'c')}, {"name", huge}, {"provider", huge}},
            QJsonObject{{"code", "de"}, {"name", "Berlin"}, {"provider", huge}},
            QJsonObject{{"code", "de" + QString(50, u'q')}, {"name", "Q"}, {"provider", "p"}}}),
        json(QJsonObject{
            {"servers", QJsonObject{{huge, QJsonObject{{"connected", 1},
                                                       {"country", QString(100000, u'd')}}}}}})};
    // The current route is the one with the long provider, so its mark must show.
    QTest::newRow("bidi overrides") << RelayBodies{
        json(QJsonObject{{"user", u"\u202Egnp.exe"_s},
                         {"current", "de-1"},
                         {"provider", override},
                         {"features", QJsonArray{QJsonObject{{"name", u"\u202Eeman (x)"_s},
                                                             {"desc", u"(\u202E"_s + huge},
                                                             {"value", false}}}}}),
        json(QJsonArray{QJsonObject{{"code", "de"}, {"name", "Berlin"}, {"provider", override}},
                        QJsonObject{{"code", "il"},
                                    {"name", u"\u05D0\u202E ("_s + huge},
                                    {"provider", u"\u202B(q"_s}}}),
        json(QJsonObject{{"servers", QJsonObject{{u"\u202Ewg(1"_s, QJsonObject{{"connected", 1}}},
                                                 {u"\u05D0"_s + huge, QJsonObject{}}}}})};
    // 1e308 bytes are 300 digits in GB; the largest 64-bit count; "nan" and 1e308 pings.
    QTest::newRow("extreme numbers") << RelayBodies{
        json(QJsonObject{
            {"user", "ana"},
            {"current", "de-1"},
            {"provider", "p"},
            {"features", QJsonArray{QJsonObject{{"name", "f"}, {"desc", "d"}, {"value", true}}}}}),
        json(QJsonArray{QJsonObject{{"code", "de"}, {"name", "Berlin"}, {"provider", "p"}}}),
        R"({"uptime":3725,"servers":{
            "wg1":{"connected":9223372036854775807,"traffic":[1e308,-1.7976931348623157e308],
                   "speed":[1.7976931348623157e308,-1e308],"ping":["nan"],"uptime":9.2e18},
            "wg2":{"connected":-9223372036854775808,"ping":["1e308"],"uptime":1e300,
                   "traffic":[-1e-300,1e20],"speed":[1e20,1e30]},
            "wg3":{"ping":["-1e308","inf"],"uptime":-9.2e18}}})"};
}

void ViewsTest::relayTextsAndFiguresStayInsideThePanel()
{
    QFETCH(RelayBodies, bodies);
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(f, bodies));
    QQuickItem *panel = f.item(u"panel"_s);

    for (qint64 tab : {0, 1, 2}) {
        // Let the rows of the lists be created and laid out.
        QVERIFY(showTabWithRows(f, tab));
        QVERIFY(QQuickTest::qWaitForPolish(f.window));
        const QStringList outside = drawnOutside(panel, f.root());
        QVERIFY2(outside.isEmpty(), qPrintable(u"tab %1: "_s.arg(tab) + outside.join(u"; ")));
    }

    // The controls beside the relay's texts stay on screen.
    f.vm->setActiveTab(0);
    QTRY_VERIFY(f.item(u"routesView"_s));
    QTRY_VERIFY(shownInside(panel, f.item(u"refreshButton"_s)));
    if (f.vm->currentCode() == u"DE") {
        QTRY_VERIFY(f.routeRow(u"Berlin"_s));
        QVERIFY(shownInside(panel, itemNamed(f.routeRow(u"Berlin"_s), u"currentMark"_s)));
    }
    f.vm->setActiveTab(1);
    QTRY_VERIFY(!itemsNamed(f.root(), u"serverCard"_s).isEmpty());
    for (QQuickItem *card : itemsNamed(f.root(), u"serverCard"_s)) {
        for (const QString &name :
             {u"usersText"_s, u"pingText"_s, u"uptimeText"_s, u"downTraffic"_s, u"upSpeed"_s})
            QVERIFY2(shownInside(panel, itemNamed(card, name)), qPrintable(name));
    }
    f.vm->setActiveTab(2);
    QTRY_VERIFY(!itemsNamed(f.root(), u"featureCard"_s).isEmpty());
    for (QQuickItem *card : itemsNamed(f.root(), u"featureCard"_s)) {
        QVERIFY(shownInside(panel, itemNamed(card, u"featureSwitch"_s)));
        // A long name or description wraps in full; the tab scrolls.
        QVERIFY(!itemNamed(card, u"featureName"_s)->property("truncated").toBool());
        QVERIFY(!itemNamed(card, u"featureDesc"_s)->property("truncated").toBool());
    }
}

void ViewsTest::longRelayTextsAreLaidOutFromABoundedPrefix()
{
    // Four different letters, so that a text ending up in the wrong place shows in the comparisons
    // further down.
    const QString code(100000, u'c');
    const QString name(100000, u'n');
    const QString provider(100000, u'p');
    const QString id(100000, u'w');
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(
        f,
        RelayBodies{
            json(QJsonObject{
                {"user", name},
                {"current", code},
                {"provider", provider},
                {"features",
                 QJsonArray{QJsonObject{{"name", name}, {"desc", provider}, {"value", false}}}}}),
            json(QJsonArray{QJsonObject{{"code", code}, {"name", name}, {"provider", provider}}}),
            json(QJsonObject{{"servers", QJsonObject{{id, QJsonObject{{"country", code}}}}}})}));
    // The records keep every character.
    QCOMPARE(f.vm->routes().first().code, code.toUpper());
    // Each letter of the code becomes a regional indicator, which takes two UTF-16 units: 100000
    // letters give a flag of 200000.
    QCOMPARE(f.vm->routes().first().flag.size(), 2 * code.size());

    // No text of any tab hands more than the bound to the text layout; a flag
    // holds no more than its few scalars.
    qsizetype longest = 0;
    for (qint64 tab : {0, 1, 2}) {
        // The rows must exist before the texts are measured; on an empty tab the maximum would say
        // nothing about them.
        QVERIFY(showTabWithRows(f, tab));
        // size() counts UTF-16 units, not characters. That is why the bound below counts each of a
        // flag's scalars twice.
        for (QQuickItem *t : texts(f.root()))
            longest = std::max(longest, t->property("text").toString().size());
    }
    // The bound and its ellipsis; in a card title, the flag's few scalars and the isolates too.
    QVERIFY2(longest <= kShownTextLimit + 2 * kShownFlagScalars + 8,
             qPrintable(QString::number(longest)));
    f.vm->setActiveTab(0);
    QTRY_VERIFY(f.item(u"routeFlag"_s));
    // Two units for each scalar kept, and one more for the ellipsis that marks the cut.
    QCOMPARE(f.text(u"routeFlag"_s).size(), 2 * kShownFlagScalars + 1);

    // What goes back to the relay is the whole text.
    f.relay.clearRequests();
    // What is drawn was cut, but the click has to send the code and provider from the record, all
    // 100000 characters of each.
    f.click(f.item(u"routeRow"_s));
    QTRY_COMPARE(f.relay.count("POST", u"/me/country"_s), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", u"/me/country"_s).first()),
             QJsonObject({{"countryCode", code.toUpper()}, {"provider", provider}}));
    f.vm->setActiveTab(1);
    // Found by the whole id: the card keeps it uncut beside the shortened title, and its buttons
    // send that one.
    QTRY_VERIFY(f.serverCard(id));
    f.click(itemNamed(f.serverCard(id), u"tinyBtn_Kill"_s));
    QTRY_COMPARE(f.relay.count("POST", u"/admin/kill_by_id"_s), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", u"/admin/kill_by_id"_s).first()),
             QJsonObject({{"iface", id}}));
}

void ViewsTest::relayTextIsIsolatedNextToPanelText()
{
    // Right-to-left overrides that would draw a text in another order than sent
    // or, left open, turn the panel's own characters around: the provider's
    // parentheses, the card's flag.
    const QString label = u"\u202Egnp.exe"_s;
    // The override and the unpaired parenthesis together are the hard case: both could disturb the
    // parentheses that the panel puts around the provider.
    const QString provider = u"\u202Ep(1"_s;
    const QString id = u"\u202Ewg1"_s;
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(
        f,
        RelayBodies{
            json(QJsonObject{{"user", label},
                             {"current", "de-1"},
                             {"provider", provider},
                             {"features", QJsonArray{QJsonObject{
                                              {"name", "f"}, {"desc", "d"}, {"value", false}}}}}),
            json(QJsonArray{QJsonObject{{"code", "de"}, {"name", "B"}, {"provider", "q"}}}),
            json(QJsonObject{{"servers", QJsonObject{{id, QJsonObject{{"country", "de"}}}}}})}));

    // The override itself is gone from the drawn text. The isolates U+2068 and U+2069 enclose just
    // the provider, so the panel's parentheses stay outside.
    QTRY_COMPARE(f.text(u"currentProvider"_s), u"(\u2068p(1\u2069)"_s);
    // The label is drawn in the order sent, not as "exe.png", and the product
    // name keeps its place at the left.
    QCOMPARE(f.text(u"userLabel"_s), u"gnp.exe"_s);
    // Only the drawn text is altered; the model still has the label exactly as the relay sent it,
    // override included.
    QCOMPARE(f.vm->userLabel(), label);
    QCOMPARE(f.text(u"productName"_s), u"Tindravel"_s);
    QVERIFY(f.item(u"productName"_s)->mapToScene({0, 0}).x() <
            f.item(u"userLabel"_s)->mapToScene({0, 0}).x());

    f.vm->setActiveTab(1);
    // The lookup uses the id with its override, which the card keeps unchanged for sending back.
    QTRY_VERIFY(f.serverCard(id));
    QQuickItem *title = itemNamed(f.serverCard(id), u"headerTitle"_s);
    // The flag and the id each get isolates of their own, so neither can change the order of the
    // other or of the blank between them.
    QCOMPARE(title->property("text").toString(),
             u"\u2068\U0001F1E9\U0001F1EA\u2069 \u2068wg1\u2069"_s);
    // Heard as the card's title, without the marks.
    QCOMPARE(title->property("text").toString().remove(u'\u2068').remove(u'\u2069'),
             u"\U0001F1E9\U0001F1EA wg1"_s);
}

// The tab area is 320 pixels high: 40 routes would fit only at 8 pixels each, 20 servers at 16 and
// 30 features at under 11. The small counts leave room to spare.
void ViewsTest::listsShowAScrollIndicatorAtRestWhenTheyOverflow_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("shown");

    QTest::newRow("routes that fit") << qint64(0) << "routesScrollBar" << 3 << false;
    QTest::newRow("routes that overflow") << qint64(0) << "routesScrollBar" << 40 << true;
    QTest::newRow("one server") << qint64(1) << "statsScrollBar" << 1 << false;
    QTest::newRow("servers that overflow") << qint64(1) << "statsScrollBar" << 20 << true;
    QTest::newRow("features that fit") << qint64(2) << "featuresScrollBar" << 2 << false;
    QTest::newRow("features that overflow") << qint64(2) << "featuresScrollBar" << 30 << true;
}

void ViewsTest::listsShowAScrollIndicatorAtRestWhenTheyOverflow()
{
    QFETCH(qint64, tab);
    QFETCH(QString, bar);
    QFETCH(int, rows);
    QFETCH(bool, shown);
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(f, overflowingBodies(rows)));
    f.vm->setActiveTab(tab);
    QTRY_VERIFY(f.item(bar));
    QQuickItem *scrollBar = f.item(bar);
    QQuickItem *handle = scrollBar->property("contentItem").value<QQuickItem *>();
    QVERIFY(handle);
    QVERIFY(QQuickTest::qWaitForPolish(f.window));
    // At rest: nothing has scrolled or hovered since the list was filled.
    QVERIFY(!scrollBar->property("active").toBool());
    QTRY_COMPARE(scrollBar->isVisible() && handle->opacity() > 0, shown);
}

void ViewsTest::scrollIndicatorStandsOutFromTheList_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("bar");

    for (const bool dark : {false, true}) {
        const char *palette = dark ? "dark" : "light";
        QTest::addRow("%s routes", palette) << dark << qint64(0) << "routesScrollBar";
        QTest::addRow("%s stats", palette) << dark << qint64(1) << "statsScrollBar";
        QTest::addRow("%s features", palette) << dark << qint64(2) << "featuresScrollBar";
    }
}

void ViewsTest::scrollIndicatorStandsOutFromTheList()
{
    QFETCH(bool, dark);
    QFETCH(qint64, tab);
    QFETCH(QString, bar);
    if (dark)
        QGuiApplication::setPalette(darkPalette());
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(f, overflowingBodies(40)));
    f.vm->setActiveTab(tab);
    QTRY_VERIFY(f.item(bar));
    QQuickItem *scrollBar = f.item(bar);
    QQuickItem *handle = scrollBar->property("contentItem").value<QQuickItem *>();
    QTRY_VERIFY(scrollBar->isVisible() && handle->opacity() > 0 && handle->height() > 8);
    QTRY_VERIFY(!handle->property("running").toBool()); // no fade under way
    QVERIFY(QQuickTest::qWaitForPolish(f.window));

    // As drawn, at rest: the handle's middle against the list beside it, and
    // against the list under the bar where the handle is not.
    const QImage picture = f.window->grabWindow();
    const QColor drawn = drawnAt(picture, handle, {handle->width() / 2, handle->height() / 2});
    const QColor beside = drawnAt(picture, scrollBar, {-2, handle->y() + handle->height() / 2});
    const QColor track =
        drawnAt(picture, scrollBar, {scrollBar->width() / 2, scrollBar->height() - 3});
    QCOMPARE(dark, beside.lightnessF() < 0.5);
    for (const QColor &list : {beside, track}) {
        QVERIFY2(
            contrastRatio(drawn, list) >= 3.0,
            qPrintable(
                u"%1 on %2: %3"_s.arg(drawn.name(), list.name()).arg(contrastRatio(drawn, list))));
    }
}

void ViewsTest::relayNoticeShowsWhileTheRelayDoesNotAnswer_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qint64>("tab");

    QTest::newRow("light, routes") << false << qint64(0);
    QTest::newRow("light, stats") << false << qint64(1);
    QTest::newRow("light, features") << false << qint64(2);
    QTest::newRow("dark, stats") << true << qint64(1);
}

void ViewsTest::relayNoticeShowsWhileTheRelayDoesNotAnswer()
{
    QFETCH(bool, dark);
    QFETCH(qint64, tab);
    if (dark)
        QGuiApplication::setPalette(darkPalette());
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(tab));
    QQuickItem *panel = f.item(u"panel"_s);
    QQuickItem *notice = f.item(u"relayNotice"_s);
    QQuickItem *text = f.item(u"relayNoticeText"_s);
    QQuickItem *tabArea = f.item(u"tabArea"_s);
    QVERIFY(!notice->isVisible());
    const auto sceneY = [](QQuickItem *i) { return i->mapToScene({0, 0}).y(); };
    const qreal tabsAt = sceneY(f.item(u"tabPicker"_s));
    const qreal areaAt = sceneY(tabArea);
    const int panelHeight = f.window->height();
    const QList<ServerItem> servers = f.vm->serverList();

    // The relay goes silent: the next request brings the line.
    f.relay.hang("GET", u"/me/profile"_s);
    f.relay.hang("GET", u"/routes"_s);
    f.relay.hang("GET", u"/stats"_s);
    f.reachability->setTimingForTesting(std::chrono::milliseconds(200), {});
    f.vm->refreshAll();
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(QQuickTest::qWaitForPolish(f.window));

    const QTime at = f.reachability->lastAnswer().time();
    const QString expected = u"No answer from the relay since "_s +
                             QString::asprintf("%02d:%02d", at.hour(), at.minute());
    QCOMPARE(text->property("text").toString(), expected);
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(text);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::StaticText);
    QVERIFY(accessible->text(QAccessible::Name).startsWith(u"No answer from the relay"_s));
    QVERIFY(f.item(u"relayNoticeMark"_s)->isVisible());
    // In the secondary colour of the footer, readable on what it is drawn on.
    const QColor colour = text->property("color").value<QColor>();
    QCOMPARE(colour, f.item(u"uptimeLabel"_s)->property("color").value<QColor>());
    const QImage picture = f.window->grabWindow();
    const QColor under = drawnAt(picture, notice, {notice->width() - 1, 1});
    QVERIFY2(contrastRatio(colour, under) >= 4.5,
             qPrintable(u"%1 on %2"_s.arg(colour.name(), under.name())));
    QCOMPARE(dark, under.lightnessF() < 0.5);

    // Its own height: the picker and the tabs move down by it, the tab area
    // keeps its height, and everything stays inside the 320-wide panel.
    const qreal moved = sceneY(tabArea) - areaAt;
    QVERIFY2(moved >= text->height(), qPrintable(QString::number(moved)));
    QCOMPARE(sceneY(f.item(u"tabPicker"_s)) - tabsAt, moved);
    QCOMPARE(f.window->height(), panelHeight + qRound(moved));
    QCOMPARE(tabArea->height(), 320.0);
    QVERIFY(sceneY(notice) + notice->height() <= sceneY(f.item(u"tabPicker"_s)));
    QVERIFY(shownInside(panel, f.item(u"relayNoticeMark"_s)));
    QVERIFY(shownInside(panel, text));
    const QStringList outside = drawnOutside(panel, f.root());
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u"; ")));
    // What the relay sent last stays on screen.
    QCOMPARE(f.vm->serverList(), servers);

    // The next answer takes it away, and the tabs move back.
    f.relay.answerUnanswered(404, "");
    f.vm->loadProfile();
    QTRY_VERIFY(!notice->isVisible());
    QVERIFY(QQuickTest::qWaitForPolish(f.window));
    QCOMPARE(sceneY(tabArea), areaAt);
    QCOMPARE(f.window->height(), panelHeight);
}

void ViewsTest::longFeatureTextsAreShownWhole()
{
    // At an 11-point desktop font: a name of 81 characters, a description of 234.
    QFont font = g_font;
    font.setPointSize(11);
    QGuiApplication::setFont(font);
    const QString name =
        u"Route the traffic of every device in the household through the nearest exit nodes"_s;
    const QString desc =
        u"Sends DNS queries through the relay as well, so that the resolver of the local "
        "network never sees them; only works with the servers that support encrypted DNS "
        "upstream, which servers support is shown on the Stats tab for every server."_s;
    QCOMPARE(name.size(), 81);
    QCOMPARE(desc.size(), 234);
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(
        f, RelayBodies{json(QJsonObject{
                           {"user", "ana"},
                           {"features", QJsonArray{QJsonObject{
                                            {"name", name}, {"desc", desc}, {"value", true}}}}}),
                       kRoutes, kStats}));
    QVERIFY(showTabWithRows(f, 2));
    QVERIFY(QQuickTest::qWaitForPolish(f.window));
    QQuickItem *card = f.item(u"featureCard"_s);
    for (const QString &part : {u"featureName"_s, u"featureDesc"_s}) {
        QQuickItem *t = itemNamed(card, part);
        QVERIFY2(!t->property("truncated").toBool(), qPrintable(part));
        // The card holds every line it wraps to.
        const QRectF inCard = t->mapRectToItem(card, QRectF(0, 0, t->width(), t->height()));
        QVERIFY2(inCard.bottom() <= card->height() && t->height() >= t->implicitHeight(),
                 qPrintable(part));
    }
    QCOMPARE(itemNamed(card, u"featureDesc"_s)->property("text").toString(), desc);
    QVERIFY(itemNamed(card, u"featureDesc"_s)->property("lineCount").toInt() > 3);
    QVERIFY(shownInside(f.item(u"panel"_s), itemNamed(card, u"featureSwitch"_s)));
}

void ViewsTest::routeNameTakesTheRowsFreeWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");

    QTest::newRow("a long name that fits the row") << u"Frankfurt am Main, Equinix FR5"_s << true;
    QTest::newRow("a name longer than the row") << QString(200, u'n') << false;
}

void ViewsTest::routeNameTakesTheRowsFreeWidth()
{
    QFETCH(QString, name);
    QFETCH(bool, whole);
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QVERIFY(loadBodies(
        f,
        RelayBodies{
            json(QJsonObject{{"user", "ana"},
                             {"current", "de-1"},
                             {"provider", "Equinix"},
                             {"features", QJsonArray{QJsonObject{
                                              {"name", "f"}, {"desc", "d"}, {"value", true}}}}}),
            json(QJsonArray{QJsonObject{{"code", "de"}, {"name", name}, {"provider", "Equinix"}}}),
            kStats}));
    QVERIFY(showTabWithRows(f, 0));
    QVERIFY(QQuickTest::qWaitForPolish(f.window));
    QQuickItem *row = f.routeRow(name);
    QVERIFY(row);
    QQuickItem *nameText = itemNamed(row, u"routeName"_s);
    QQuickItem *provider = itemNamed(row, u"routeProvider"_s);
    QQuickItem *mark = itemNamed(row, u"currentMark"_s);
    QCOMPARE(!nameText->property("truncated").toBool(), whole);
    QVERIFY(mark->isVisible());
    QVERIFY(shownInside(f.item(u"panel"_s), mark));
    const auto right = [row](QQuickItem *i) {
        return i->mapRectToItem(row, QRectF(0, 0, i->width(), i->height())).right();
    };
    const auto left = [row](QQuickItem *i) { return i->mapToItem(row, QPointF(0, 0)).x(); };
    // Name, then provider, then the mark, none over the next; the provider
    // takes what the name leaves, even if that is nothing.
    QVERIFY(right(nameText) <= left(provider) || provider->width() == 0);
    QVERIFY(right(provider) <= left(mark));
    QVERIFY(right(mark) <= row->width());
    if (whole) {
        // The provider is drawn whole beside the whole name.
        QVERIFY(provider->width() > 0);
        QCOMPARE(provider->property("truncated").toBool(), false);
    } else {
        // The name ran out of room only where the row ends at the mark.
        QVERIFY(left(mark) - right(nameText) <= 3 * 8 + 1);
    }
}

// The views need a real window and input events, so this test runs with a GUI application, unlike
// the tests of the model alone.
QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
