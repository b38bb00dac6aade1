// What the panel shows and sends: the QML views on an offscreen window, bound
// to a model that talks to a fake relay.

#include "support/panel_fixture.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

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
    QList<QQuickItem *> out;
    collect(
        root, [](QQuickItem *i) { return i->inherits("QQuickText"); }, out);
    return out;
}

} // namespace

class ViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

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
    void featureSwitchChangesOnlyAfterReRead();
    void relayMarkupIsShownLiterally();
    void snapshotPicturesHaveThePanelGeometry();
};

void ViewsTest::initTestCase()
{
    setUpRendering();
}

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
    QCOMPARE(f.tabContent()->objectName(), u"routesView"_s);

    f.vm->setActiveTab(tab);
    QTRY_COMPARE(f.tabContent()->objectName(), view);
    // Only the chosen tab exists.
    for (const QString &other : {u"routesView"_s, u"statsView"_s, u"featuresView"_s})
        QCOMPARE(f.item(other) != nullptr, other == view);

    QCOMPARE(f.item(u"panel"_s)->width(), 320.0);
    QCOMPARE(f.window->width(), 320);
    QCOMPARE(f.item(u"tabArea"_s)->height(), 320.0);
    QCOMPARE(f.tabContent()->height(), 320.0);
    for (int segment = 0; segment < 3; ++segment) {
        QCOMPARE(f.item(u"segment%1"_s.arg(segment))->property("isSelected").toBool(),
                 segment == tab);
    }
    // Ctrl+Tab moves on from the tab that shows: past Features comes Routes.
    f.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.vm->activeTab(), tab == 0 ? 1 : tab == 1 ? 2 : 0);
}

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
    PanelFixture f(/*hangLoads=*/true);
    QVERIFY(f.ready());
    QCOMPARE(f.text(u"productName"_s), u"Tindravel"_s);
    QCOMPARE(f.text(u"userLabel"_s), u"..."_s);
    QCOMPARE(f.text(u"uptimeLabel"_s), u"Up: --"_s);
    // Before any profile: an empty code, no provider, no marks, both switches off.
    QCOMPARE(f.text(u"currentCode"_s), QString());
    QVERIFY(!f.item(u"currentProvider"_s)->isVisible());
    QVERIFY(!f.item(u"shareSwitch"_s)->property("checked").toBool());

    f.relay.answerUnanswered(404, "");
    f.relay.respondGet("/me/profile", kProfile);
    f.relay.respondGet("/stats", kStats);
    f.vm->refreshAll();
    QTRY_COMPARE(f.text(u"userLabel"_s), u"ana@relay"_s);
    QTRY_COMPARE(f.text(u"uptimeLabel"_s), u"Up: 1h 2m"_s);
    QCOMPARE(f.text(u"currentCode"_s), u"DE"_s);
    QTRY_VERIFY(f.item(u"currentProvider"_s)->isVisible());
    QCOMPARE(f.text(u"currentProvider"_s), u"(p)"_s);

    // Name left and label right in the header; uptime left and Quit right in the footer.
    const auto sceneX = [&](const QString &name) {
        QQuickItem *i = f.item(name);
        return i->mapToScene(QPointF(0, 0)).x();
    };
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
    QTRY_VERIFY(f.routeRow(u"Paris"_s));

    // Same code and provider: marked, however many; same code, other provider: not.
    const QHash<QString, bool> expected{
        {u"Berlin"_s, true}, {u"Munich"_s, true}, {u"Hamburg"_s, false}, {u"Paris"_s, false}};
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
    for (QQuickItem *t : texts(row))
        QVERIFY(!t->contains(t->mapFromItem(row, middle)));
    f.relay.clearRequests();
    f.click(row, middle);

    QCOMPARE(f.vm->currentCode(), u"FR"_s);
    QTRY_COMPARE(f.text(u"currentCode"_s), u"FR"_s);
    QTRY_VERIFY(itemNamed(f.routeRow(u"Paris"_s), u"currentMark"_s)->isVisible());
    QVERIFY(!itemNamed(f.routeRow(u"Berlin"_s), u"currentMark"_s)->isVisible());
    QTRY_COMPARE(f.relay.count("POST", u"/me/country"_s), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", u"/me/country"_s).first()),
             QJsonObject({{"countryCode", "FR"}, {"provider", "p"}}));
}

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
    QVERIFY(toggle->property("checked").toBool());
    QTRY_COMPARE(f.relay.count("POST", path), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", path).first()), sent);

    // The relay did not take it: the next profile moves the switch back.
    f.vm->loadProfile();
    QTRY_VERIFY(!toggle->property("checked").toBool());

    // And one that says "on" moves it on, with no click.
    f.relay.respondGet("/me/profile", R"({"user":"ana@relay","current":"de-1","provider":"p",
        "user_data":{"share":true},"ebalka":true})");
    f.vm->loadProfile();
    QTRY_VERIFY(toggle->property("checked").toBool());
}

void ViewsTest::noActiveServers()
{
    PanelFixture f;
    QVERIFY(f.ready() && f.loaded);
    f.vm->setActiveTab(1);
    QTRY_COMPARE(itemsNamed(f.root(), u"serverCard"_s).size(), 4);
    QVERIFY(!f.item(u"noServers"_s)->isVisible());

    f.relay.respondGet("/stats", R"({"uptime":10,"servers":{}})");
    f.vm->loadStats();
    QTRY_VERIFY(itemsNamed(f.root(), u"serverCard"_s).isEmpty());
    QVERIFY(f.item(u"noServers"_s)->isVisible());
    QCOMPARE(f.text(u"noServers"_s), u"No active servers"_s);
    // The one text of the tab.
    int shown = 0;
    for (QQuickItem *t : texts(f.tabContent()))
        shown += t->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
}

void ViewsTest::cardTexts_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>(
        "shown"); // header, users, ↓ traffic, speed, ↑ traffic, speed, ping, uptime
    QTest::addColumn<int>("pingLevel"); // 0 green, 1 yellow, 2 red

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
    QCOMPARE(order, (QStringList{"wg1", "wg0", "wg2", "wg9"}));

    QQuickItem *card = f.serverCard(id);
    QVERIFY(card);
    const QStringList names{"headerTitle", "usersText", "downTraffic", "downSpeed",
                            "upTraffic",   "upSpeed",   "pingText",    "uptimeText"};
    QStringList actual;
    for (const QString &name : names)
        actual.append(itemNamed(card, name)->property("text").toString());
    QCOMPARE(actual, shown);

    // The users text is always green; the ping matches it only when it is green too.
    const auto colourOf = [&](const char *name) {
        return itemNamed(card, QString::fromLatin1(name))->property("color").value<QColor>();
    };
    const QColor green = colourOf("usersText");
    QCOMPARE(colourOf("pingText") == green, pingLevel == 0);
    if (pingLevel == 2) {
        const QColor red = colourOf("pingText");
        QCOMPARE(red.red() > red.green(), true);
    }
}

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
    f.relay.clearRequests();

    // Selecting the tab: one reload.
    f.pickTab(1);
    QTRY_COMPARE(f.relay.count("GET", u"/stats"_s), 1);

    // Reopening the panel on the tab: one more.
    f.window->hide();
    QTest::qWait(50);
    QCOMPARE(f.relay.count("GET", u"/stats"_s), 1);
    f.window->show();
    QTRY_COMPARE(f.relay.count("GET", u"/stats"_s), 2);

    // Reopening it on another tab: none.
    f.pickTab(0);
    f.window->hide();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window));
    QTest::qWait(100);
    QCOMPARE(f.relay.count("GET", u"/stats"_s), 2);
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
    f.relay.clearRequests();
    f.click(toggle);

    // Until the re-read the switch shows what the relay last said.
    QVERIFY(!toggle->property("checked").toBool());
    QVERIFY(!f.vm->features().first().value);
    QTRY_COMPARE(f.relay.count("POST", u"/me/feature"_s), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", u"/me/feature"_s).first()),
             QJsonObject({{"name", "ipv6"}, {"value", true}}));
    QCOMPARE(f.relay.count("GET", u"/me/profile"_s), 0);
    QVERIFY(!toggle->property("checked").toBool());

    QTRY_COMPARE(f.relay.count("GET", u"/me/profile"_s), 1);
    QTRY_VERIFY(toggle->property("checked").toBool());
    // The card stayed the same card.
    QCOMPARE(itemsNamed(f.root(), u"featureCard"_s).first(), card);
}

void ViewsTest::relayMarkupIsShownLiterally()
{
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
    QTRY_VERIFY(f.vm->userLabel() == u"<i>ana</i>" && !f.vm->routes().isEmpty() &&
                !f.vm->serverList().isEmpty() && !f.vm->features().isEmpty());

    QTRY_VERIFY(f.routeRow(markup));
    QCOMPARE(itemNamed(f.routeRow(markup), u"routeName"_s)->property("text").toString(), markup);
    QCOMPARE(f.text(u"userLabel"_s), u"<i>ana</i>"_s);

    // On every tab, every text that holds markup is drawn as plain text.
    for (qint64 tab : {0, 1, 2}) {
        f.vm->setActiveTab(tab);
        QTRY_VERIFY(f.tabContent() && f.tabContent()->isVisible());
        QTest::qWait(50);
        int withMarkup = 0;
        for (QQuickItem *t : texts(f.root())) {
            if (!t->property("text").toString().contains(u'<'))
                continue;
            ++withMarkup;
            QVERIFY2(t->property("textFormat").toInt() == 0, // Text.PlainText
                     qPrintable(t->property("text").toString()));
        }
        QVERIFY2(withMarkup >= 2, qPrintable(u"tab %1"_s.arg(tab)));
    }
}

void ViewsTest::snapshotPicturesHaveThePanelGeometry()
{
    FakeRelay relay;
    relay.respondGet("/me/profile", kProfile);
    relay.respondGet("/routes", kRoutes);
    relay.respondGet("/stats", kStats);
    QTemporaryDir out;
    QVERIFY(out.isValid());

    QProcess snapshot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TINDRAVEL_BASE_URL"_s, relay.baseUrl());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    snapshot.setProcessEnvironment(env);
    snapshot.start(QStringLiteral(TINDRAVEL_SNAPSHOT_BINARY), {out.path()});
    QVERIFY(snapshot.waitForStarted());
    // The relay answers from this thread's event loop while the tool runs.
    QTRY_VERIFY_WITH_TIMEOUT(snapshot.state() == QProcess::NotRunning, 60000);
    QCOMPARE(snapshot.exitCode(), 0);
    QVERIFY(relay.count("GET", u"/stats"_s) >= 2);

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
    }
}

QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
