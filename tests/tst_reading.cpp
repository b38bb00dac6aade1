/*
 * Feeds JSON bodies to readUserProfile and readServerStats and checks the optional record that
 * comes back, where an empty optional means the whole body was refused. Most cases are table rows
 * pairing a body with the expected record, built by fill functions that set just the fields the
 * row is about. The show overloads turn records into text, and the toString functions hand that
 * text to QTest when a comparison fails. Further tests check the exact code units of texts, their
 * independence from the record they came from, reading on several threads, and the equality
 * operators on which the table comparisons themselves rest.
 */
#include "api/readers.h"
#include "api/records.h"

#include <QTest>

#include <atomic>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

using OptionalProfile = std::optional<UserProfile>;
using OptionalStats = std::optional<ServerStats>;
using Servers = QMap<QString, ServerDetail>;

// addColumn and QFETCH carry values through Qt's meta-type system under these names, so a table
// column and its QFETCH have to name the same type.
Q_DECLARE_METATYPE(OptionalProfile)
Q_DECLARE_METATYPE(OptionalStats)
Q_DECLARE_METATYPE(ServerDetail)

// Readable renderings, so that a failed comparison shows which field differs.
namespace {

// These declarations have to stand before the templates. A template finds overloads for QString,
// bool or double only among those visible where it is defined, as argument-dependent lookup does
// not reach into this unnamed namespace. A new field type needs its show declared here as well.
QString show(const QString &text);
QString show(bool value);
QString show(qint64 value);
QString show(double value);
QString show(const UserData &data);
QString show(const Feature &feature);
QString show(const ServerDetail &detail);
QString show(const QMap<QString, ServerDetail> &servers);
template<typename T> QString show(const QList<T> &list);

// Shows an absent value as a bare dash. A present but empty text comes out as two quotes and an
// empty list as [], so the three states stay apart in a failure message.
template<typename T> QString show(const std::optional<T> &value)
{
    return value ? show(*value) : u"-"_s;
}

// Also serves QStringList, which in Qt 6 is the same type as QList<QString>; its elements come out
// quoted. Elements keep their order, since list equality depends on it.
template<typename T> QString show(const QList<T> &list)
{
    QStringList parts;
    for (const T &item : list)
        parts.append(show(item));
    return u'[' + parts.join(u',') + u']';
}

// The quotes keep a text such as - or true apart from an absent value or a bool. Quotes inside the
// text are not escaped, so the result is for reading only, not for parsing.
QString show(const QString &text)
{
    return u'"' + text + u'"';
}

QString show(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString show(qint64 value)
{
    return QString::number(value);
}

QString show(double value)
{
    // Seventeen significant digits are enough to tell any two different doubles apart. With the
    // default of six, two unequal values could print alike in a failed comparison.
    return QString::number(value, 'g', 17);
}

// QMap iterates in key order, so maps with the same entries print the same whatever order they
// were filled in. Quoted keys keep an empty server id visible as "".
QString show(const QMap<QString, ServerDetail> &servers)
{
    QStringList parts;
    for (auto it = servers.cbegin(); it != servers.cend(); ++it)
        parts.append(show(it.key()) + u':' + show(it.value()));
    return u'{' + parts.join(u',') + u'}';
}

QString show(const UserData &data)
{
    return u"{share:"_s + show(data.share) + u'}';
}

QString show(const Feature &feature)
{
    return u'{' + show(feature.name) + u',' + show(feature.desc) + u',' + show(feature.value) +
           u'}';
}

QString show(const ServerDetail &d)
{
    return u"{connected:"_s + show(d.connected) + u" traffic:"_s + show(d.traffic) + u" uptime:"_s +
           show(d.uptime) + u" ping:"_s + show(d.ping) + u" speed:"_s + show(d.speed) +
           u" country:"_s + show(d.country) + u'}';
}

QString show(const UserProfile &p)
{
    return u"{user:"_s + show(p.user) + u" current:"_s + show(p.current) + u" ebalka:"_s +
           show(p.ebalka) + u" userData:"_s + show(p.userData) + u" features:"_s +
           show(p.features) + u" provider:"_s + show(p.provider) + u'}';
}

QString show(const ServerStats &s)
{
    return u"{uptime:"_s + show(s.uptime) + u" servers:"_s + show(s.servers) + u'}';
}

// A record with every field absent except those that `fill` sets.
template<typename Record, typename Fill> Record make(Fill fill)
{
    // The fill function gets the record by reference and runs before make returns, so a lambda
    // that captures the caller's locals by reference is still valid here.
    Record record;
    fill(record);
    return record;
}

// Returning a UserProfile as an OptionalProfile always gives a filled optional. Even a fill that
// sets nothing yields a profile with absent fields, which differs from the empty optional that
// stands for a refused body.
OptionalProfile profile(auto fill)
{
    return make<UserProfile>(fill);
}

OptionalStats stats(auto fill)
{
    return make<ServerStats>(fill);
}

ServerDetail detail(auto fill)
{
    return make<ServerDetail>(fill);
}

} // namespace

// Found by QTest through argument-dependent lookup on the record inside the optional.
char *toString(const OptionalProfile &profile)
{
    // QTest frees the returned text with delete[], which is what qstrdup allocates for. The copy
    // is also needed because the buffer behind qUtf8Printable is gone at the end of this
    // statement.
    return qstrdup(qUtf8Printable(profile ? show(*profile) : u"unreadable"_s));
}

char *toString(const OptionalStats &stats)
{
    return qstrdup(qUtf8Printable(stats ? show(*stats) : u"unreadable"_s));
}

char *toString(const ServerDetail &detail)
{
    return qstrdup(qUtf8Printable(show(detail)));
}

// Strict typed reading of the profile and statistics bodies, and equality of the records.
class TestReading : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a slot with the one of the same name ending in _data: it runs the _data slot
    // first to fill the table, then the test once for each row. Renaming one without the other
    // breaks the pair.
    void rejectsBodiesThatAreNotAnObject_data();
    void rejectsBodiesThatAreNotAnObject();

    void readsProfile_data();
    void readsProfile();

    void readsStats_data();
    void readsStats();

    void keepsTextsAsReceived();
    void textsOutliveTheirRecord();
    void readsEachBodyOnItsOwn();

    void serverDetailEquality_data();
    void serverDetailEquality();

    void recordsCompareTextsUnderCanonicalEquivalence();
    void listsCompareInOrder();
};

// Each body here goes to both readers, so a row belongs in this table only if neither a profile
// nor statistics may come out of it.
void TestReading::rejectsBodiesThatAreNotAnObject_data()
{
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("empty body") << QByteArray();
    QTest::newRow("whitespace only") << " \n"_ba;
    QTest::newRow("top-level array") << "[]"_ba;
    QTest::newRow("array holding an object") << "[{}]"_ba;
    // The string's content is itself the text of an object, but the top-level value is still a
    // string and must not be unwrapped.
    QTest::newRow("top-level string") << "\"{}\""_ba;
    QTest::newRow("top-level number") << "5"_ba;
    QTest::newRow("top-level null") << "null"_ba;
    QTest::newRow("truncated object") << R"({"user":"a")"_ba;
    QTest::newRow("trailing comma") << R"({"user":"a",})"_ba;
    QTest::newRow("two objects") << "{} {}"_ba;
    QTest::newRow("trailing garbage") << "{}x"_ba;
    QTest::newRow("single quotes") << "{'user':'a'}"_ba;
    QTest::newRow("html error page") << "<html><body>502 Bad Gateway</body></html>"_ba;
    // The byte 0xFF never occurs in UTF-8. This is an ordinary literal, not a raw one, so that the
    // escape becomes that single byte in the body.
    QTest::newRow("invalid UTF-8 in a string") << "{\"user\":\"\xff\"}"_ba;
    // 0xC3 opens a two-byte sequence, but the closing quote follows in place of the second byte.
    // The member is unknown to both readers, yet its encoding still counts.
    QTest::newRow("invalid UTF-8 in an ignored member") << "{\"x\":\"\xc3\"}"_ba;
    // Ignoring a member means ignoring its value, not its syntax: the comma before the bracket
    // makes the whole body invalid.
    QTest::newRow("malformed ignored member") << R"({"x":[1,]})"_ba;
    // The compiler turns \t into a real tab byte here. JSON allows a tab inside a string only in
    // escaped form.
    QTest::newRow("raw control character") << "{\"user\":\"a\tb\"}"_ba;
}

void TestReading::rejectsBodiesThatAreNotAnObject()
{
    QFETCH(QByteArray, body);
    // A default-constructed optional is empty, so this demands a refusal; a profile with every
    // field absent would fail the comparison.
    QCOMPARE(readUserProfile(body), OptionalProfile());
    QCOMPARE(readServerStats(body), OptionalStats());
}

void TestReading::readsProfile_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<OptionalProfile>("expected");

    // Stays empty and marks the rows that must be refused as a whole. It is not the same as
    // OptionalProfile(UserProfile{}), which is a body that was read but held no known field.
    const OptionalProfile unreadable;

    QTest::newRow("empty object: every field absent") << "{}"_ba << OptionalProfile(UserProfile{});
    QTest::newRow("every field given")
        << R"({"user":"Ann","current":"de-1","ebalka":true,"user_data":{"share":false},
               "provider":"p1","features":[{"name":"ads","desc":"Block ads","value":true},
                                           {"name":"dns","desc":"","value":false}]})"_ba
        << profile([](UserProfile &p) {
               p.user = u"Ann"_s;
               p.current = u"de-1"_s;
               p.ebalka = true;
               p.userData = UserData{false};
               p.features =
                   QList<Feature>{{u"ads"_s, u"Block ads"_s, true}, {u"dns"_s, u""_s, false}};
               p.provider = u"p1"_s;
           });
    // Null counts as absent for the profile's own fields. The members of a feature are stricter:
    // the rows further down refuse null for its name and desc.
    QTest::newRow("null is absent for every optional field")
        << R"({"user":null,"current":null,"ebalka":null,"user_data":null,"features":null,
               "provider":null})"_ba
        << OptionalProfile(UserProfile{});
    QTest::newRow("empty texts are present, not absent")
        << R"({"user":"","current":"","provider":""})"_ba
        << profile([](UserProfile &p) { p.user = p.current = p.provider = u""_s; });
    // An empty object gives a present UserData whose share is absent, whereas "user_data":null
    // leaves userData itself absent.
    QTest::newRow("user_data {} has share absent")
        << R"({"user_data":{}})"_ba << profile([](UserProfile &p) { p.userData = UserData{}; });
    QTest::newRow("user_data share null is absent")
        << R"({"user_data":{"share":null}})"_ba
        << profile([](UserProfile &p) { p.userData = UserData{}; });
    QTest::newRow("user_data share true, extra member ignored")
        << R"({"user_data":{"share":true,"quota":"5"}})"_ba
        << profile([](UserProfile &p) { p.userData = UserData{true}; });
    QTest::newRow("features [] is an empty list")
        << R"({"features":[]})"_ba
        << profile([](UserProfile &p) { p.features = QList<Feature>{}; });
    QTest::newRow("feature extra member ignored")
        << R"({"features":[{"name":"a","desc":"d","value":false,"since":[1,{}]}]})"_ba
        << profile([](UserProfile &p) {
               p.features = QList<Feature>{{u"a"_s, u"d"_s, false}};
           });
    // Each stray key carries a value of a type the real field would refuse, such as 5 for User or
    // a list for userData. If keys were matched loosely, or share were looked up at the top level,
    // the row would come back unreadable.
    QTest::newRow("unknown and differently cased keys ignored")
        << R"({"User":5,"EBALKA":"x","userData":[],"share":"no","extra":{"features":1},
               "user":"Ann"})"_ba
        << profile([](UserProfile &p) { p.user = u"Ann"_s; });
    QTest::newRow("deep unknown member ignored")
        << R"({"x":[[[[[[[[[[{"y":[null,true,1.5e300,"\u00e9"]}]]]]]]]]]]})"_ba
        << OptionalProfile(UserProfile{});

    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold. Such a
    // literal in an unknown member must neither fail the body nor disturb the fields around it.
    QTest::newRow("big integers in unknown members ignored")
        << R"({"x":18446744073709551616,"user":"Ann","y":[-99999999999999999999999,{"z":1e2}]})"_ba
        << profile([](UserProfile &p) { p.user = u"Ann"_s; });

    // From here on the rows expect refusal. Types are not converted into one another: 1 and "true"
    // are no bools, and 5 is no text.
    QTest::newRow("ebalka 1 fails") << R"({"ebalka":1})"_ba << unreadable;
    QTest::newRow("ebalka big integer fails")
        << R"({"ebalka":18446744073709551616})"_ba << unreadable;
    QTest::newRow("user big integer fails") << R"({"user":-18446744073709551616})"_ba << unreadable;
    QTest::newRow("ebalka \"true\" fails") << R"({"ebalka":"true"})"_ba << unreadable;
    QTest::newRow("share \"true\" fails") << R"({"user_data":{"share":"true"}})"_ba << unreadable;
    QTest::newRow("share 0 fails") << R"({"user_data":{"share":0}})"_ba << unreadable;
    QTest::newRow("user number fails") << R"({"user":5})"_ba << unreadable;
    QTest::newRow("current array fails") << R"({"current":["de"]})"_ba << unreadable;
    QTest::newRow("provider object fails") << R"({"provider":{}})"_ba << unreadable;
    QTest::newRow("user_data array fails") << R"({"user_data":[]})"_ba << unreadable;
    QTest::newRow("user_data string fails") << R"({"user_data":"{}"})"_ba << unreadable;
    QTest::newRow("features object fails") << R"({"features":{}})"_ba << unreadable;
    QTest::newRow("feature that is a string fails") << R"({"features":["ads"]})"_ba << unreadable;
    // Null means absent only for a field as a whole. As a list element it has no such meaning and
    // fails the profile.
    QTest::newRow("feature null element fails") << R"({"features":[null]})"_ba << unreadable;
    // A feature needs all of its members. One incomplete feature is not skipped; it costs the
    // whole profile, the valid user and the first feature included.
    QTest::newRow("one feature without desc fails the profile")
        << R"({"user":"Ann","features":[{"name":"a","desc":"d","value":true},
                                        {"name":"b","value":true}]})"_ba
        << unreadable;
    QTest::newRow("feature name null fails")
        << R"({"features":[{"name":null,"desc":"d","value":true}]})"_ba << unreadable;
    QTest::newRow("feature desc null fails")
        << R"({"features":[{"name":"a","desc":null,"value":true}]})"_ba << unreadable;
    QTest::newRow("feature without value fails")
        << R"({"features":[{"name":"a","desc":"d"}]})"_ba << unreadable;
    QTest::newRow("feature value 1 fails")
        << R"({"features":[{"name":"a","desc":"d","value":1}]})"_ba << unreadable;
    QTest::newRow("feature desc number fails")
        << R"({"features":[{"name":"a","desc":7,"value":false}]})"_ba << unreadable;
    // The two good fields come first, so a reader that returned what it had gathered up to the
    // error would be caught here.
    QTest::newRow("a bad field after good ones fails")
        << R"({"user":"Ann","current":"de","ebalka":"no"})"_ba << unreadable;
}

void TestReading::readsProfile()
{
    QFETCH(QByteArray, body);
    QFETCH(OptionalProfile, expected);
    QCOMPARE(readUserProfile(body), expected);
}

void TestReading::readsStats_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<OptionalStats>("expected");

    const OptionalStats unreadable;
    // Wraps one detail as the only server, under the id s1. The inner lambda may hold the detail
    // by reference because stats runs it before returning.
    const auto oneServer = [](const ServerDetail &d) {
        return stats([&d](ServerStats &s) { s.servers = Servers{{u"s1"_s, d}}; });
    };
    // The rows for connected differ only in the number, so this builds the whole expected record
    // from it: connected(3) is statistics with the single server s1 whose connected is 3 and whose
    // other fields are absent.
    const auto connected = [&oneServer](qint64 users) {
        return oneServer(detail([users](ServerDetail &d) { d.connected = users; }));
    };
    const auto uptime = [](double seconds) {
        return stats([seconds](ServerStats &s) { s.uptime = seconds; });
    };

    QTest::newRow("empty object: both fields absent") << "{}"_ba << OptionalStats(ServerStats{});
    QTest::newRow("servers {} is an empty map")
        << R"({"servers":{}})"_ba << stats([](ServerStats &s) { s.servers = Servers{}; });
    QTest::newRow("servers null is absent")
        << R"({"uptime":12.5,"servers":null})"_ba << uptime(12.5);
    QTest::newRow("servers missing is absent") << R"({"uptime":7})"_ba << uptime(7);
    QTest::newRow("every field given") << R"({"uptime":3600.5,"servers":{
               "wg0":{"connected":4,"traffic":[1024,2.5e9],"uptime":60,"ping":["12.5","n/a"],
                      "speed":[0,-1.5],"country":"de"},
               "wg1":{}}})"_ba << stats([](ServerStats &s) {
        ServerDetail d;
        d.connected = 4;
        d.traffic = QList<double>{1024, 2.5e9};
        d.uptime = 60;
        d.ping = QStringList{u"12.5"_s, u"n/a"_s};
        d.speed = QList<double>{0, -1.5};
        d.country = u"de"_s;
        s.uptime = 3600.5;
        s.servers = Servers{{u"wg0"_s, d}, {u"wg1"_s, ServerDetail{}}};
    });
    // The server ids are the map's keys: a dropped U+FEFF would merge the two.
    QTest::newRow("a leading U+FEFF is part of a text")
        << R"({"servers":{
               "\ufeffs1":{"country":"\ufeffde","ping":["\ufeff1"]},"s1":{}}})"_ba
        << stats([](ServerStats &s) {
               ServerDetail d;
               d.country = u"\uFEFFde"_s;
               d.ping = QStringList{u"\uFEFF1"_s};
               s.servers = Servers{{u"\uFEFFs1"_s, d}, {u"s1"_s, ServerDetail{}}};
           });
    QTest::newRow("null detail fields are absent")
        << R"({"servers":{"s1":{"connected":null,"traffic":null,"uptime":null,"ping":null,
                                "speed":null,"country":null}}})"_ba
        << oneServer(ServerDetail{});
    // An empty list is a value of its own and differs from an absent one, which is what null gives
    // in the row above.
    QTest::newRow("empty lists are present")
        << R"({"servers":{"s1":{"traffic":[],"ping":[],"speed":[]}}})"_ba
        << oneServer(detail([](ServerDetail &d) {
               d.traffic = d.speed = QList<double>{};
               d.ping = QStringList{};
           }));
    QTest::newRow("unknown detail members ignored")
        << R"({"servers":{"s1":{"load":"high","Connected":"x","connected":2}},"version":[1]})"_ba
        << connected(2);
    QTest::newRow("empty server id") << R"({"servers":{"":{}}})"_ba << stats([](ServerStats &s) {
        s.servers = Servers{{u""_s, ServerDetail{}}};
    });

    // What counts is the value, not the spelling: 3.0, 1e2 and -0 are whole numbers in range and
    // read as 3, 100 and 0, while 3.5 below is refused.
    QTest::newRow("connected 3.0 reads as 3")
        << R"({"servers":{"s1":{"connected":3.0}}})"_ba << connected(3);
    QTest::newRow("connected 1e2 reads as 100")
        << R"({"servers":{"s1":{"connected":1e2}}})"_ba << connected(100);
    QTest::newRow("connected -0 reads as 0")
        << R"({"servers":{"s1":{"connected":-0}}})"_ba << connected(0);
    QTest::newRow("connected 2^63-1 reads")
        << R"({"servers":{"s1":{"connected":9223372036854775807}}})"_ba
        << connected(std::numeric_limits<qint64>::max());
    // The range of qint64 is lopsided. -9223372036854775808 still fits, but the same digits
    // without the sign are one too many and are refused further down.
    QTest::newRow("connected -2^63 reads")
        << R"({"servers":{"s1":{"connected":-9223372036854775808}}})"_ba
        << connected(std::numeric_limits<qint64>::min());
    QTest::newRow("connected -2^63 as a real reads")
        << R"({"servers":{"s1":{"connected":-9.223372036854775808e18}}})"_ba
        << connected(std::numeric_limits<qint64>::min());
    QTest::newRow("connected 3.5 fails")
        << R"({"servers":{"s1":{"connected":3.5}}})"_ba << unreadable;
    QTest::newRow("connected 2^63 fails")
        << R"({"servers":{"s1":{"connected":9223372036854775808}}})"_ba << unreadable;
    // This real is exactly 2^63, one above the largest qint64. The largest itself, 2^63-1, has no
    // double of its own and rounds up to 2^63, so a comparison against it in doubles would let
    // this value through.
    QTest::newRow("connected 2^63 as a real fails")
        << R"({"servers":{"s1":{"connected":9.223372036854775808e18}}})"_ba << unreadable;
    // Fits an unsigned 64-bit integer but not a signed one, so it must not wrap round to -1.
    QTest::newRow("connected 2^64-1 fails")
        << R"({"servers":{"s1":{"connected":18446744073709551615}}})"_ba << unreadable;
    QTest::newRow("connected 1e19 fails")
        << R"({"servers":{"s1":{"connected":1e19}}})"_ba << unreadable;
    QTest::newRow("connected -1e19 fails")
        << R"({"servers":{"s1":{"connected":-1e19}}})"_ba << unreadable;
    // Beyond 64 bits an integer literal is still a number, never an integer in range.
    QTest::newRow("connected 2^64 fails")
        << R"({"servers":{"s1":{"connected":18446744073709551616}}})"_ba << unreadable;
    QTest::newRow("connected -2^63-1 fails, though its double is -2^63")
        << R"({"servers":{"s1":{"connected":-9223372036854775809}}})"_ba << unreadable;
    // Doubles just beyond -2^63 lie 2048 apart, so a distance of 1024 falls exactly halfway and
    // rounds to the even neighbour, -2^63. This is the farthest literal that becomes an in-range
    // double, and a check made after the conversion would accept it.
    QTest::newRow("connected -2^63-1024 fails, though its double is -2^63")
        << R"({"servers":{"s1":{"connected":-9223372036854776832}}})"_ba << unreadable;
    QTest::newRow("connected of 30 digits fails")
        << R"({"servers":{"s1":{"connected":123456789012345678901234567890}}})"_ba << unreadable;
    // The key stands twice and the second value, 1, would read. The bad first value still has to
    // fail the body, so a later duplicate cannot cover it up.
    QTest::newRow("connected big integer fails, even when a later one reads")
        << R"({"servers":{"s1":{"connected":-9223372036854775809,"connected":1}}})"_ba
        << unreadable;
    QTest::newRow("connected \"3\" fails")
        << R"({"servers":{"s1":{"connected":"3"}}})"_ba << unreadable;
    QTest::newRow("connected true fails")
        << R"({"servers":{"s1":{"connected":true}}})"_ba << unreadable;

    QTest::newRow("uptime integer is a number") << R"({"uptime":60})"_ba << uptime(60);
    // uptime is a double, so large integers are accepted and rounded. 2^64-1 has no exact double
    // and becomes 2^64; the expected literal is rounded by the compiler in the same way.
    QTest::newRow("uptime 2^64-1 is a number")
        << R"({"uptime":18446744073709551615})"_ba << uptime(18446744073709551615.0);
    QTest::newRow("uptime 1e300 is a number") << R"({"uptime":1e300})"_ba << uptime(1e300);
    QTest::newRow("uptime 2^64 is a number")
        << R"({"uptime":18446744073709551616})"_ba << uptime(18446744073709551616.0);
    // The nearest double to -2^63-1 is -2^63, hence the different last digit in the expected
    // value. The same literal is refused for connected, which needs the exact integer.
    QTest::newRow("uptime -2^63-1 is a number")
        << R"({"uptime":-9223372036854775809})"_ba << uptime(-9223372036854775808.0);
    QTest::newRow("uptime of 40 digits is a number")
        << R"({"uptime":1234567890123456789012345678901234567890})"_ba
        << uptime(1234567890123456789012345678901234567890.0);
    // Lists of numbers follow the rule for uptime. -18446744073709551617 rounds to -2^64, and
    // twenty nines round to 1e20, on both sides of the comparison.
    QTest::newRow("big integers in lists of numbers")
        << R"({"servers":{"s1":{"traffic":[18446744073709551616,-18446744073709551617],
                                "speed":[1e2,99999999999999999999,0]}}})"_ba
        << oneServer(detail([](ServerDetail &d) {
               d.traffic = QList<double>{18446744073709551616.0, -18446744073709551617.0};
               d.speed = QList<double>{100, 99999999999999999999.0, 0};
           }));
    QTest::newRow("big integers in unknown members ignored")
        << R"({"version":123456789012345678901234567890,"servers":{"s1":{"connected":2,
               "load":[-99999999999999999999999,{"peak":18446744073709551616}]}}})"_ba
        << connected(2);
    // Long runs of digits inside strings must not be taken for numbers. The second ping holds an
    // escaped quote before its digits, which does not end the string, and an escaped backslash
    // after them, which does not escape the closing quote.
    QTest::newRow("digits in texts beside a big integer stay texts")
        << R"({"uptime":18446744073709551616,"servers":{"18446744073709551616":{
               "ping":["18446744073709551616","a\"99999999999999999999\\"],
               "country":"-99999999999999999999"}}})"_ba
        << stats([](ServerStats &s) {
               s.uptime = 18446744073709551616.0;
               s.servers = Servers{{u"18446744073709551616"_s, detail([](ServerDetail &d) {
                                        d.ping = QStringList{u"18446744073709551616"_s,
                                                             u"a\"99999999999999999999\\"_s};
                                        d.country = u"-99999999999999999999"_s;
                                    })}};
           });
    // This row and the next three hold the big integer to ordinary JSON grammar: being accepted as
    // a number must not make the reader lenient about the rest of the body or about its own
    // spelling.
    QTest::newRow("big integer does not excuse a malformed number")
        << R"({"uptime":18446744073709551616,"x":1.})"_ba << unreadable;
    QTest::newRow("big integer does not excuse a trailing comma")
        << R"({"uptime":18446744073709551616,"x":[1,]})"_ba << unreadable;
    QTest::newRow("big integer with a leading zero fails")
        << R"({"uptime":018446744073709551616})"_ba << unreadable;
    QTest::newRow("big integer glued to a letter fails")
        << R"({"uptime":18446744073709551616x})"_ba << unreadable;
    QTest::newRow("uptime text fails") << R"({"uptime":"60"})"_ba << unreadable;
    QTest::newRow("uptime false fails") << R"({"uptime":false})"_ba << unreadable;
    QTest::newRow("servers array fails") << R"({"servers":[]})"_ba << unreadable;
    QTest::newRow("servers text fails") << R"({"servers":"none"})"_ba << unreadable;
    // Null makes a field of a detail absent, but a server id must map to an object; {} is the way
    // to write a server with nothing known.
    QTest::newRow("server detail null fails") << R"({"servers":{"s1":null}})"_ba << unreadable;
    QTest::newRow("server detail number fails") << R"({"servers":{"s1":5}})"_ba << unreadable;
    // The bad server stands between two good ones, so neither stopping early nor skipping it gives
    // the expected result.
    QTest::newRow("one bad server fails the statistics")
        << R"({"uptime":1,"servers":{"a":{"connected":1},"b":{"connected":"2"},"c":{}}})"_ba
        << unreadable;
    QTest::newRow("traffic null element fails")
        << R"({"servers":{"s1":{"traffic":[1,null]}}})"_ba << unreadable;
    QTest::newRow("traffic text element fails")
        << R"({"servers":{"s1":{"traffic":[1,"2"]}}})"_ba << unreadable;
    QTest::newRow("traffic object fails")
        << R"({"servers":{"s1":{"traffic":{"rx":1}}}})"_ba << unreadable;
    QTest::newRow("speed number fails") << R"({"servers":{"s1":{"speed":5}}})"_ba << unreadable;
    // The ping values are texts, as in "12.5" or "n/a", so a bare number is refused just as a text
    // is refused in traffic.
    QTest::newRow("ping numbers fail") << R"({"servers":{"s1":{"ping":[12]}}})"_ba << unreadable;
    QTest::newRow("ping nested list fails")
        << R"({"servers":{"s1":{"ping":[["12"]]}}})"_ba << unreadable;
    QTest::newRow("country number fails")
        << R"({"servers":{"s1":{"country":49}}})"_ba << unreadable;
}

void TestReading::readsStats()
{
    QFETCH(QByteArray, body);
    QFETCH(OptionalStats, expected);
    QCOMPARE(readServerStats(body), expected);
}

// Record equality is canonical, so this checks the code units themselves: the
// texts are shown and sent back exactly as the relay wrote them.
void TestReading::keepsTextsAsReceived()
{
    // An e followed by the combining accent U+0301, two code units where the composed form below
    // has one. A reader that normalised its texts would turn the first into the second.
    const QString decomposed = u"Ame\u0301lie"_s;
    const QString composed = u"Am\u00e9lie"_s;
    // The doubled backslash leaves a six-character JSON escape in the body, so the accent passes
    // through the reader's unescaping and not just through its UTF-8 decoding.
    const QByteArray escaped = "Ame\\u0301lie";

    const auto user = readUserProfile(R"({"user":")" + escaped + R"(","current":")" + escaped +
                                      R"(","provider":")" + escaped + R"(","features":[
            {"name":")" + escaped + R"(","desc":"\u00e9 \ud83d\ude00 a\u0000b","value":true}]})");
    QVERIFY(user);
    for (const auto &text : {user->user, user->current, user->provider})
        QCOMPARE(text->toUtf8(), decomposed.toUtf8());
    QCOMPARE(user->features->at(0).name.toUtf8(), decomposed.toUtf8());
    QCOMPARE(user->features->at(0).desc, u"\u00e9 \U0001F600 a\0b"_s);
    QCOMPARE_NE(user->user->toUtf8(), composed.toUtf8());

    const auto relay = readServerStats(R"({"servers":{")" + escaped + R"(":{"ping":[")" + escaped +
                                       R"("],"country":")" + escaped + R"("}}})");
    QVERIFY(relay);
    // The server id is a map key, not a field, and has to keep its code units as well.
    QCOMPARE(relay->servers->firstKey().toUtf8(), decomposed.toUtf8());
    const ServerDetail &detail = relay->servers->first();
    QCOMPARE(detail.ping->at(0).toUtf8(), decomposed.toUtf8());
    QCOMPARE(detail.country->toUtf8(), decomposed.toUtf8());
}

// A server's texts share storage, yet each stays a text of its own: it outlives
// the record and the body, and a change to one leaves the others as they were.
void TestReading::textsOutliveTheirRecord()
{
    // Declared outside the block so that the texts are still in use once the record and the body
    // are destroyed.
    QString id, country, ping, otherPing;
    {
        QByteArray body = R"({"servers":{"srv-1":{"country":"de","ping":["12.5","n/a"]}}})"_ba;
        auto relay = readServerStats(body);
        QVERIFY(relay);
        id = relay->servers->firstKey();
        country = *relay->servers->first().country;
        ping = relay->servers->first().ping->at(0);
        otherPing = relay->servers->first().ping->at(1);
        body.fill('x');
    }
    QCOMPARE(id, u"srv-1"_s);
    QCOMPARE(country, u"de"_s);

    // The edits cover growing at the end, overwriting in place, growing at the front and
    // shortening. For ping, 12.5 becomes "12.5 ms" and then "92.5 ms".
    ping.append(u" ms"_s);
    ping[0] = u'9';
    country.prepend(u'>');
    id.truncate(3);
    QCOMPARE(ping, u"92.5 ms"_s);
    // This text came from the same list as ping and was not edited, so it shows whether a change
    // to ping spilled over.
    QCOMPARE(otherPing, u"n/a"_s);
    QCOMPARE(country, u">de"_s);
    QCOMPARE(id, u"srv"_s);
    // Each text still ends where it should for callers that take its characters whole.
    QCOMPARE(QString(otherPing.constData()), u"n/a"_s);
}

// Bodies read one after the other on one thread, and at once on several: what
// one body held never shows in the reading of another, whatever came before it.
void TestReading::readsEachBodyOnItsOwn()
{
    // Builds statistics with the ids 0 to servers-1, each server's connected equal to its id.
    // body(1, "nl") gives
    // {"uptime":1,"servers":{"0":{"connected":0,"country":"nl","ping":["1"]}}}.
    const auto body = [](int servers, const char *country) {
        QByteArray out = R"({"uptime":1,"servers":{)";
        for (int i = 0; i < servers; ++i) {
            // The comma goes before every entry but the first, as a trailing one would make the
            // body unreadable.
            out += (i ? ",\"" : "\"") + QByteArray::number(i) + R"(":{"connected":)" +
                   QByteArray::number(i) + R"(,"country":")" + country + R"(","ping":["1"]})";
        }
        return out + "}}";
    };
    // The large body passes the size up to which a thread's parser is kept.
    const QList<QByteArray> bodies{body(3, "de"),
                                   body(40000, "fi"),
                                   R"({"servers":{"x":{"connected":"1"}}})"_ba,
                                   body(1, "nl"),
                                   R"({"servers":{"y":{"country":"se"},)"_ba,
                                   R"({"servers":{"z":{"connected":18446744073709551616}}})"_ba,
                                   body(2, "us")};
    // The results of this first pass are the yardstick for the later ones, so the two checks below
    // pin down independently that the large body was read in full and that the three bad ones were
    // refused: a text for connected, a truncated object and 2^64.
    QList<OptionalStats> expected;
    for (const QByteArray &b : bodies)
        expected.append(readServerStats(b));
    QVERIFY(expected[1] && expected[1]->servers->size() == 40000);
    QVERIFY(!expected[2] && !expected[4] && !expected[5]);

    for (int round = 0; round < 2; ++round) {
        // Going backwards gives the bodies other predecessors than in the first pass: body 3
        // followed the refused body 2 then and follows the refused body 4 now. The index is
        // signed, so the loop can end at -1.
        for (qsizetype i = bodies.size() - 1; i >= 0; --i)
            QVERIFY2(readServerStats(bodies[i]) == expected[i], QByteArray::number(i));
    }

    // The threads only count failures, and the verdict comes after the join. A QVERIFY inside the
    // lambda would return from the lambda alone, not from the test.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The other
        // captures are references to locals that outlive the joins; bodies and expected are only
        // read.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 20; ++n) {
                // Each thread starts one body further on, so at the same step the four are at
                // different bodies: at n = 0 they read 0, 1, 2 and 3.
                const qsizetype i = (t + n) % bodies.size();
                // Index 1 is the body with 40000 servers. It is passed over here, so its reading
                // is checked on the main thread only.
                if (i != 1 && !(readServerStats(bodies[i]) == expected[i]))
                    ++mismatches;
            }
        });
    }
    // Joining comes before the count is read, so no increment is missed, and before the vector is
    // destroyed, since destroying a joinable std::thread ends the program.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

void TestReading::serverDetailEquality_data()
{
    QTest::addColumn<ServerDetail>("a");
    QTest::addColumn<ServerDetail>("b");
    QTest::addColumn<bool>("equal");

    // Every field is set, so a row that changes one field differs in nothing else, and rows may
    // reach into an optional such as ping without checking it.
    const ServerDetail full = detail([](ServerDetail &d) {
        d.connected = 3;
        d.traffic = QList<double>{1, 2};
        d.uptime = 5.5;
        d.ping = QStringList{u"10"_s, u"20"_s};
        d.speed = QList<double>{3, 4};
        d.country = u"de"_s;
    });
    // Works on a copy, so full is the same for every row.
    const auto with = [&full](auto change) {
        ServerDetail d = full;
        change(d);
        return d;
    };

    QTest::newRow("all absent") << ServerDetail{} << ServerDetail{} << true;
    QTest::newRow("all fields equal") << full << full << true;
    QTest::newRow("ping in another order") << full << with([](ServerDetail &d) {
        d.ping = QStringList{u"20"_s, u"10"_s};
    }) << false;
    QTest::newRow("ping one element longer")
        << full << with([](ServerDetail &d) { d.ping->append(u"30"_s); }) << false;
    // Both sides start from full and differ only in traffic. Absent and empty have to count as
    // different, or the reading tests could not tell null from [].
    QTest::newRow("traffic absent vs empty")
        << with([](ServerDetail &d) { d.traffic.reset(); })
        << with([](ServerDetail &d) { d.traffic = QList<double>{}; }) << false;
    QTest::newRow("speed absent vs empty")
        << with([](ServerDetail &d) { d.speed.reset(); })
        << with([](ServerDetail &d) { d.speed = QList<double>{}; }) << false;
    QTest::newRow("traffic in another order") << full << with([](ServerDetail &d) {
        d.traffic = QList<double>{2, 1};
    }) << false;
    QTest::newRow("connected absent vs 0")
        << with([](ServerDetail &d) { d.connected.reset(); })
        << with([](ServerDetail &d) { d.connected = 0; }) << false;
    QTest::newRow("uptime differs")
        << full << with([](ServerDetail &d) { d.uptime = 5.25; }) << false;
    QTest::newRow("country absent vs empty")
        << with([](ServerDetail &d) { d.country.reset(); })
        << with([](ServerDetail &d) { d.country = u""_s; }) << false;
    QTest::newRow("country differs in case")
        << full << with([](ServerDetail &d) { d.country = u"DE"_s; }) << false;
    // Under IEEE rules -0.0 == 0.0 is true although the bits differ, so equality must not compare
    // the raw bytes of the numbers.
    QTest::newRow("numbers compare by value: -0 equals 0")
        << with([](ServerDetail &d) { d.speed = QList<double>{0.0}; })
        << with([](ServerDetail &d) { d.speed = QList<double>{-0.0}; }) << true;
    QTest::newRow("ping texts canonically equivalent")
        << with([](ServerDetail &d) { d.ping = QStringList{u"\u00e9"_s}; })
        << with([](ServerDetail &d) { d.ping = QStringList{u"e\u0301"_s}; }) << true;
    // A with ring above and the Angstrom sign are canonically the same letter.
    QTest::newRow("country canonically equivalent")
        << with([](ServerDetail &d) { d.country = u"\u00c5"_s; })
        << with([](ServerDetail &d) { d.country = u"\u212b"_s; }) << true;
}

void TestReading::serverDetailEquality()
{
    QFETCH(ServerDetail, a);
    QFETCH(ServerDetail, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // The swapped comparison checks that equality is symmetric; a rule that looked at one side's
    // optionals only could pass one way and fail the other.
    QCOMPARE(b == a, equal);
}

void TestReading::recordsCompareTextsUnderCanonicalEquivalence()
{
    const QString composed = u"Caf\u00e9"_s;
    const QString decomposed = u"Cafe\u0301"_s;
    // QString's own operators compare code units. This confirms that the two texts really differ
    // there, so the comparisons below succeed through the records' equality alone.
    QVERIFY(composed != decomposed); // different code units, same text

    // The parentheses around the braces are needed: the preprocessor splits macro arguments at
    // commas inside bare braces, but not inside parentheses.
    QCOMPARE(Feature({composed, composed, true}), Feature({decomposed, decomposed, true}));
    QVERIFY(!(Feature{composed, u"d"_s, true} == Feature{composed, u"d"_s, false}));
    QVERIFY(!(Feature{composed, u"d"_s, true} == Feature{u"Cafe"_s, u"d"_s, true}));

    const Route route{u"FRp1"_s + composed, u"FR"_s, u"p1"_s, composed, u"x"_s};
    const Route equivalent{u"FRp1"_s + decomposed, u"FR"_s, u"p1"_s, decomposed, u"x"_s};
    QCOMPARE(route, equivalent);
    // Walks the fields through pointers to members and changes one at a time in a fresh copy. A
    // field added to Route has to be added to this list by hand to be covered.
    for (QString Route::*field :
         {&Route::id, &Route::code, &Route::provider, &Route::name, &Route::flag}) {
        Route other = route;
        other.*field += u'!';
        QVERIFY2(!(route == other), "every field takes part in route equality");
    }

    const ServerDetail busy = detail([](ServerDetail &d) { d.connected = 1; });
    QCOMPARE(ServerItem({composed, busy}), ServerItem({decomposed, busy}));
    // With the same name on both sides, the details alone must be enough to make the items
    // unequal.
    QVERIFY(!(ServerItem{composed, busy} == ServerItem{composed, ServerDetail{}}));

    // A profile is equal field by field, with texts compared the same way.
    QCOMPARE(readUserProfile(R"({"user":"Cafe\u0301"})"),
             readUserProfile(R"({"user":"Caf\u00e9"})"));
}

void TestReading::listsCompareInOrder()
{
    const ServerDetail busy = detail([](ServerDetail &d) { d.connected = 1; });
    const ServerItem a{u"a"_s, busy};
    const ServerItem b{u"b"_s, busy};
    QCOMPARE(QList<ServerItem>({a, b}), QList<ServerItem>({a, b}));
    // The same two items in another order make a different list. The next lines do the same for a
    // repeated item and for an empty list, so lists are not compared as sets.
    QVERIFY(QList<ServerItem>({a, b}) != QList<ServerItem>({b, a}));
    QVERIFY(QList<ServerItem>({a}) != QList<ServerItem>({a, a}));
    QVERIFY(QList<ServerItem>() != QList<ServerItem>({a}));
}

// Runs the tests without creating an application object. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestReading)
#include "tst_reading.moc"
