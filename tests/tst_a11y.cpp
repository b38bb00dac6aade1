// What a screen reader is told, through Qt's accessibility interfaces: the
// name, role and state of every control, a server card read as one group in
// reading order, and controls worked through their accessible actions.

#include "support/panel_fixture.h"
#include "display/formatters.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin has to be referenced explicitly, or the linker may drop it and
// the QML import fails at run time.
Q_IMPORT_QML_PLUGIN(TindravelPlugin)

using namespace Qt::StringLiterals;
using namespace panel_fixture;

namespace {

// Null passes through, so a control that locate() did not find shows up as a failed check in the
// test and not as a crash.
QAccessibleInterface *accessible(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// The names of the accessible objects under `iface`, depth first, as a reader walks them.
void readingOrder(QAccessibleInterface *iface, QStringList &out)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child)
            continue;
        // A parent's name comes before those of its descendants, and `iface` itself is left out.
        // Unnamed objects add an empty string, so a stray one breaks an exact comparison.
        out.append(child->text(QAccessible::Name));
        readingOrder(child, out);
    }
}

// A control by [row:key/]objectName; "row:key/" alone is the row or card itself.
QQuickItem *locate(const PanelFixture &f, const QString &path)
{
    // "serverCard:wg2/tinyBtn_Kill" splits into the card and the button. "routeRow:Paris/" also
    // gives two parts, the second empty, which selects the row itself. "segment0" has one part and
    // is searched from the window's root.
    const QStringList parts = path.split(u'/');
    QQuickItem *scope = f.root();
    if (parts.size() == 2) {
        const QStringList row = parts.first().split(u':');
        // Any prefix other than the two named here is taken as a feature card.
        scope = row.first() == u"routeRow"     ? f.routeRow(row.last())
                : row.first() == u"serverCard" ? f.serverCard(row.last())
                                               : f.featureCard(row.last());
        if (!scope)
            return nullptr;
        if (parts.last().isEmpty())
            return scope;
    }
    // The search stays inside the row or card because the cards repeat the same button names. From
    // the root, "tinyBtn_Kill" would find the first card's button, whichever server was asked for.
    return itemNamed(scope, parts.last());
}

} // namespace

// The tests that need the panel build a new fixture for each data row, so a press or toggle in one
// cannot affect the next.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controlsHaveNamesRolesAndStates_data();
    void controlsHaveNamesRolesAndStates();
    void serverCardIsOneGroupInReadingOrder();
    void pressActionsAct_data();
    void pressActionsAct();
    void checkedStateFollowsTheRelay();
    void countryName_data();
    void countryName();
};

void AccessibilityTest::initTestCase()
{
    // The graphics API has to be chosen before the first window exists, so this belongs here and
    // not in a fixture.
    setUpRendering();
    // What a screen reader's bridge does: Qt Quick builds its accessible objects only then.
    QAccessible::setActive(true);
}

void AccessibilityTest::controlsHaveNamesRolesAndStates_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("control"); // [row:key/]objectName, or row:key/ for the row itself
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    // "checked", "unchecked", "selected", "unselected" or empty: the state that must show.
    QTest::addColumn<QString>("state");

    // Roles travel through the int column and are cast back to QAccessible::Role for the
    // comparison.
    const int tab = QAccessible::PageTab;
    const int button = QAccessible::Button;
    const int check = QAccessible::CheckBox;
    QTest::newRow("Routes tab") << qint64(0) << "segment0" << tab << "Routes"
                                << "selected";
    QTest::newRow("Stats tab") << qint64(0) << "segment1" << tab << "Stats"
                               << "unselected";
    QTest::newRow("Features tab") << qint64(0) << "segment2" << tab << "Features"
                                  << "unselected";
    QTest::newRow("tab picker") << qint64(0) << "tabPicker" << int(QAccessible::PageTabList)
                                << "Tabs"
                                << "";
    QTest::newRow("refresh") << qint64(0) << "refreshButton" << button << "Refresh"
                             << "";
    // The expected name joins country, city and provider, and the route in use adds "current". The
    // country is spelled out from the code "de".
    QTest::newRow("current route")
        << qint64(0) << "routeRow:Berlin/" << button << "Germany, Berlin, p, current"
        << "";
    // Hamburg shares the code "de" with Berlin but has provider q, so a match on the code alone
    // would wrongly announce it as current.
    QTest::newRow("same code, other provider")
        << qint64(0) << "routeRow:Hamburg/" << button << "Germany, Hamburg, q"
        << "";
    QTest::newRow("other route") << qint64(0) << "routeRow:Paris/" << button << "France, Paris, p"
                                 << "";
    // The expected states come from the fixture's profile, where share and ebalka are false, ipv6
    // is false and adblock is true.
    QTest::newRow("Share") << qint64(0) << "shareSwitch" << check << "Share"
                           << "unchecked";
    QTest::newRow("80% Loss") << qint64(0) << "lossSwitch" << check << "80% Loss"
                              << "unchecked";
    QTest::newRow("Quit") << qint64(0) << "quitButton" << button << "Quit"
                          << "";
    // The same control as in an earlier row, now with tab 1 open, which shows that the selected
    // state moves with the tab.
    QTest::newRow("Stats selected") << qint64(1) << "segment1" << tab << "Stats"
                                    << "selected";
    QTest::newRow("server card") << qint64(1) << "serverCard:wg1/" << int(QAccessible::Grouping)
                                 << "wg1"
                                 << "";
    // The visible label repeats on the cards, so the accessible name has to add the server's id to
    // tell the buttons apart.
    QTest::newRow("Connect") << qint64(1) << "serverCard:wg2/tinyBtn_Connect" << button
                             << "Connect wg2"
                             << "";
    QTest::newRow("Kill") << qint64(1) << "serverCard:wg2/tinyBtn_Kill" << button << "Kill wg2"
                          << "";
    // The relay sends an empty object for wg9, so this row also covers a card without statistics.
    QTest::newRow("DPI") << qint64(1) << "serverCard:wg9/tinyBtn_DPI" << button << "DPI wg9"
                         << "";
    QTest::newRow("feature off") << qint64(2) << "featureCard:ipv6/featureSwitch" << check << "ipv6"
                                 << "unchecked";
    QTest::newRow("feature on") << qint64(2) << "featureCard:adblock/featureSwitch" << check
                                << "adblock"
                                << "checked";
}

void AccessibilityTest::controlsHaveNamesRolesAndStates()
{
    QFETCH(qint64, tab);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, state);
    PanelFixture f;
    QVERIFY(f.ready());
    // Waits until the tab's rows exist. Looking up a control earlier could find nothing.
    QVERIFY(f.showTab(tab));
    QAccessibleInterface *iface = accessible(locate(f, control));
    QVERIFY2(iface && iface->isValid(), qPrintable(control));

    QCOMPARE(iface->role(), QAccessible::Role(role));
    QCOMPARE(iface->text(QAccessible::Name), name);
    const QAccessible::State s = iface->state();
    // The ability is checked along with the value. Otherwise a control that reports no checked
    // state at all would pass as "unchecked".
    if (state == u"checked" || state == u"unchecked") {
        QVERIFY(s.checkable);
        QCOMPARE(bool(s.checked), state == u"checked");
    } else if (state == u"selected" || state == u"unselected") {
        QVERIFY(s.selectable);
        QCOMPARE(bool(s.selected), state == u"selected");
    }
    // Whatever can be worked can be pressed by a reader.
    if (role == QAccessible::PageTab || role == QAccessible::Button ||
        role == QAccessible::CheckBox) {
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 qPrintable(actions->actionNames().join(u", ")));
    }
}

void AccessibilityTest::serverCardIsOneGroupInReadingOrder()
{
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(1));
    QAccessibleInterface *card = accessible(f.serverCard(u"wg1"_s));
    QVERIFY(card);
    QStringList heard;
    readingOrder(card, heard);
    // The values follow from wg1's statistics: 1536 and 2048 bytes divided by 1024 give 1.5KB and
    // 2.0KB, pings of 10, 20 and 30 give 20.000 ms, and 90061 seconds are 86400 + 3600 + 61, shown
    // as 1d 1h. The two escaped characters are the regional indicators D and E, which form the
    // flag. The comparison is exact, so extra, missing or reordered texts fail.
    QCOMPARE(heard, (QStringList{QString::fromUtf16(u"\U0001F1E9\U0001F1EA wg1"), u"9 users"_s,
                                 u"Download"_s, u"1.5KB"_s, u"(0.0B/s)"_s, u"Upload"_s, u"2.0KB"_s,
                                 u"(512.0B/s)"_s, u"20.000 ms"_s, u"1d 1h"_s, u"Connect wg1"_s,
                                 u"Kill wg1"_s, u"DPI wg1"_s}));
    // A route row is read as its one name, not again as its texts.
    QVERIFY(f.showTab(0));
    QAccessibleInterface *row = accessible(f.routeRow(u"Paris"_s));
    QVERIFY(row);
    QCOMPARE(row->childCount(), 0);
}

void AccessibilityTest::pressActionsAct_data()
{
    QTest::addColumn<qint64>("tab");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    // Rows with GET leave the body empty, and the test does not compare it. The tab column says
    // which tab is open before the press.
    QTest::newRow("Stats tab") << qint64(0) << "segment1" << QByteArray("GET") << "/stats"
                               << QJsonObject();
    QTest::newRow("refresh") << qint64(0) << "refreshButton" << QByteArray("GET") << "/routes"
                             << QJsonObject();
    // The route's code arrives as "fr" but is expected upper-cased in the request.
    QTest::newRow("route row") << qint64(0) << "routeRow:Paris/" << QByteArray("POST")
                               << "/me/country"
                               << QJsonObject{{"countryCode", "FR"}, {"provider", "p"}};
    QTest::newRow("80% Loss") << qint64(0) << "lossSwitch" << QByteArray("POST") << "/me/ebalka"
                              << QJsonObject{{"ip", QJsonValue::Null}, {"ebalka", true}};
    QTest::newRow("DPI") << qint64(1) << "serverCard:wg2/tinyBtn_DPI" << QByteArray("POST")
                         << "/admin/dpi_test_by_id" << QJsonObject{{"iface", "wg2"}};
    QTest::newRow("feature switch")
        << qint64(2) << "featureCard:ipv6/featureSwitch" << QByteArray("POST") << "/me/feature"
        << QJsonObject{{"name", "ipv6"}, {"value", true}};
}

void AccessibilityTest::pressActionsAct()
{
    QFETCH(qint64, tab);
    QFETCH(QString, control);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    PanelFixture f;
    QVERIFY(f.ready());
    QVERIFY(f.showTab(tab));
    QAccessibleInterface *iface = accessible(locate(f, control));
    QVERIFY2(iface && iface->actionInterface(), qPrintable(control));
    // Loading the panel has already fetched /stats and /routes. Without clearing, those requests
    // would be counted as results of the press.
    f.relay.clearRequests();

    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The request leaves asynchronously, so the count is polled while events are processed.
    QTRY_COMPARE(f.relay.count(method, path), 1);
    if (method == "POST")
        QCOMPARE(QJsonDocument::fromJson(f.relay.requests(method, path).first().body).object(),
                 body);
    if (control == u"segment1")
        QCOMPARE(f.vm->activeTab(), 1);
    // One press, one request: a second one would have left with the first, before this load.
    f.vm->loadProfile();
    QTRY_VERIFY(f.relay.count("GET", u"/me/profile"_s) >= 1);
    // The profile request was issued after the press and has now arrived, so a duplicate from the
    // press should be counted by this point.
    QCOMPARE(f.relay.count(method, path), 1);
}

void AccessibilityTest::checkedStateFollowsTheRelay()
{
    PanelFixture f;
    QVERIFY(f.ready());
    QAccessibleInterface *share = accessible(f.item(u"shareSwitch"_s));
    QVERIFY(share);
    QVERIFY(!share->state().checked);
    // Toggled through the reader: on at once, as on screen.
    share->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Checked without waiting: the switch has to turn on before the relay has answered.
    QVERIFY(share->state().checked);
    // The change must reach the relay before the profile is loaded again, so that the reload is
    // what turns the switch off.
    QTRY_COMPARE(f.relay.count("POST", u"/me/profile"_s), 1);
    // The relay's next profile says off: the reader hears off.
    f.vm->loadProfile();
    // The fixture's canned profile still has share set to false, whatever was posted. The wait
    // covers the round trip.
    QTRY_VERIFY(!share->state().checked);
}

void AccessibilityTest::countryName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("upper case") << "DE"
                                << "Germany";
    QTest::newRow("lower case") << "fr"
                                << "France";
    // Text that names no known country comes back unchanged, so a reader still hears something
    // that identifies the entry.
    QTest::newRow("unknown code") << "ZZ"
                                  << "ZZ";
    QTest::newRow("not a code") << "wg-1"
                                << "wg-1";
    QTest::newRow("empty") << ""
                           << "";
}

void AccessibilityTest::countryName()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    // The leading :: is needed because inside this class the plain name finds the test method,
    // which takes no argument.
    QCOMPARE(::countryName(code), name);
}

// Supplies main() with an application object and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AccessibilityTest)
#include "tst_a11y.moc"
