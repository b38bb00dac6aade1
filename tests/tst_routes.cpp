/*
 * Feeds JSON bodies and codes to parseRoutes, makeRoute and flagEmoji and compares the results
 * with expectations spelled out by hand. The table-driven tests take one named row at a time from
 * a data slot, call the function under test and compare once or twice. Parsing and sorting happen
 * in one call, so an expected route list has to be in name order as well as hold the right fields.
 * The tests share no state beyond the small helpers that build and print strings, so a new row or
 * test can be added without regard to the others.
 */
#include "api/routes.h"

#include <QTest>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Takes whole code points, so a symbol above U+FFFF can be written as one number although it fills
// two QChars in the result.
QString scalars(std::initializer_list<char32_t> values)
{
    return QString::fromUcs4(values.begin(), qsizetype(values.size()));
}

// Regional-indicator symbol for an ASCII capital letter.
char32_t ri(char letter)
{
    // 'A' gives U+1F1E6 and 'D', three further on, U+1F1E9. The base less 'A' (0x41) is 0x1F1A5,
    // the offset that rows with other characters add directly.
    return char32_t(0x1F1E6 + (letter - 'A'));
}

// Every field, code unit for code unit: route equality is canonical, but names
// and providers must reach the screen exactly as the relay wrote them.
QString describe(const QList<Route> &routes)
{
    // One line per route with its five fields in a fixed order. A route whose fields are all empty
    // still prints four separators, so it can't be mistaken for an empty list.
    QStringList lines;
    for (const Route &r : routes)
        lines.append(QStringList{r.id, r.code, r.provider, r.name, r.flag}.join(u" | "));
    return lines.join(u'\n');
}

} // namespace

// Untyped reading of GET /routes bodies, their order on screen, and flag texts.
class TestRoutes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row,
    // so both names must change together.
    void parseRoutes_data();
    void parseRoutes();

    void repeatedNamesThatCollide();

    void sortsByName_data();
    void sortsByName();

    void flagEmoji_data();
    void flagEmoji();

    void makeRouteJoinsIdAndDerivesFlag();
};

void TestRoutes::parseRoutes_data()
{
    // The column names and types here must match the QFETCH lines of parseRoutes().
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<Route>>("expected");

    const QString de = scalars({ri('D'), ri('E')});
    const QString fr = scalars({ri('F'), ri('R')});
    const QString us = scalars({ri('U'), ri('S')});
    const QString it = scalars({ri('I'), ri('T')});
    const QString gb = scalars({ri('G'), ri('B')});

    // Expected routes list id, code, provider, name and flag. The id is code, provider and name
    // run together without a separator. An entry given as a plain string has an empty provider, so
    // this id is "DE" + "" + "Germany".
    QTest::newRow("object member de: Germany")
        << R"({"de":"Germany"})"_ba
        << QList<Route>{{u"DEGermany"_s, u"DE"_s, u""_s, u"Germany"_s, de}};
    QTest::newRow("array string de: code upper-cased, name as received")
        << R"(["de"])"_ba << QList<Route>{{u"DEde"_s, u"DE"_s, u""_s, u"de"_s, de}};
    QTest::newRow("array object with code, name and provider")
        << R"([{"code":"fr","name":"France","provider":"p1"}])"_ba
        << QList<Route>{{u"FRp1France"_s, u"FR"_s, u"p1"_s, u"France"_s, fr}};
    // Unlike a plain string, an object without a provider takes its code for one, which puts "FR"
    // into the id twice.
    QTest::newRow("missing provider defaults to the code")
        << R"([{"code":"fr","name":"France"}])"_ba
        << QList<Route>{{u"FRFRFrance"_s, u"FR"_s, u"FR"_s, u"France"_s, fr}};
    QTest::newRow("missing name defaults to the code")
        << R"([{"code":"fr","provider":"p1"}])"_ba
        << QList<Route>{{u"FRp1FR"_s, u"FR"_s, u"p1"_s, u"FR"_s, fr}};
    QTest::newRow("member key gives the code of an object without one")
        << R"({"it":{"name":"Italia","provider":"p2"}})"_ba
        << QList<Route>{{u"ITp2Italia"_s, u"IT"_s, u"p2"_s, u"Italia"_s, it}};
    // The key only stands in for a code the entry lacks: "us" is present here, so "it" leaves no
    // trace in the route.
    QTest::newRow("code member overrides the key it")
        << R"({"it":{"code":"us","name":"USA","provider":"p1"}})"_ba
        << QList<Route>{{u"USp1USA"_s, u"US"_s, u"p1"_s, u"USA"_s, us}};
    QTest::newRow("member key wins over a string value")
        << R"({"fr":"de"})"_ba << QList<Route>{{u"FRde"_s, u"FR"_s, u""_s, u"de"_s, fr}};
    QTest::newRow("empty member key: code from the string value")
        << R"({"":"gb"})"_ba << QList<Route>{{u"GBgb"_s, u"GB"_s, u""_s, u"gb"_s, gb}};
    // An array offers no key to fall back on, so the code stays empty, and the id starts with the
    // provider.
    QTest::newRow("array object without code: empty code and flag")
        << R"([{"name":"Nowhere","provider":"p"}])"_ba
        << QList<Route>{{u"pNowhere"_s, u""_s, u"p"_s, u"Nowhere"_s, u""_s}};
    QTest::newRow("empty array object: every field empty")
        << R"([{}])"_ba << QList<Route>{{u""_s, u""_s, u""_s, u""_s, u""_s}};
    QTest::newRow("non-string members of an entry count as missing")
        << R"({"gb":{"code":5,"name":["x"],"provider":null},"us":{"code":{},"name":true}})"_ba
        << QList<Route>{{u"GBGBGB"_s, u"GB"_s, u"GB"_s, u"GB"_s, gb},
                        {u"USUSUS"_s, u"US"_s, u"US"_s, u"US"_s, us}};
    QTest::newRow("other members of an entry ignored")
        << R"([{"code":"fr","name":"France","id":"X","flag":"Y","country":"de"}])"_ba
        << QList<Route>{{u"FRFRFrance"_s, u"FR"_s, u"FR"_s, u"France"_s, fr}};
    // Upper-casing can lengthen a code: one sharp s becomes two letters, hence two flag symbols.
    // The defaults take the upper-cased code, so provider and name are "SS" too. "SS" sorts before
    // "Street" because 'S' is below 't'.
    QTest::newRow("sharp s upper-cases to SS")
        << R"({"stra\u00dfe":"Street",".":{"code":"\u00df"}})"_ba
        << QList<Route>{{u"SSSSSS"_s, u"SS"_s, u"SS"_s, u"SS"_s, scalars({ri('S'), ri('S')})},
                        {u"STRASSEStreet"_s, u"STRASSE"_s, u""_s, u"Street"_s,
                         scalars({ri('S'), ri('T'), ri('R'), ri('A'), ri('S'), ri('S'), ri('E')})}};
    // The combining marks must stay separate characters. Comparing the lists alone would accept
    // composed letters in their place; the describe() comparison doesn't.
    QTest::newRow("texts kept exactly as received")
        << R"([{"code":"de","name":"Mu\u0308nchen","provider":"e\u0301"}])"_ba
        << QList<Route>{
               {u"DEe\u0301Mu\u0308nchen"_s, u"DE"_s, u"e\u0301"_s, u"Mu\u0308nchen"_s, de}};

    QTest::newRow("numbers, null, Booleans and arrays skipped")
        << R"({"a":1,"b":null,"c":true,"d":["de"],"e":"Estonia","f":false,"g":2.5})"_ba
        << QList<Route>{{u"EEstonia"_s, u"E"_s, u""_s, u"Estonia"_s, scalars({ri('E')})}};
    QTest::newRow("array elements of other kinds skipped")
        << R"([1,null,false,["de"],[{"code":"us"}],"fr"])"_ba
        << QList<Route>{{u"FRfr"_s, u"FR"_s, u""_s, u"fr"_s, fr}};
    QTest::newRow("only unusable members") << R"({"a":1,"b":null,"c":[]})"_ba << QList<Route>{};
    QTest::newRow("duplicate identical entries kept twice")
        << R"(["de","de"])"_ba
        << QList<Route>{{u"DEde"_s, u"DE"_s, u""_s, u"de"_s, de},
                        {u"DEde"_s, u"DE"_s, u""_s, u"de"_s, de}};
    // Keys are told apart as written, before upper-casing, so "de" and "DE" are two members that
    // end up as equal routes.
    QTest::newRow("two members giving the same id both kept")
        << R"({"de":"Germany","DE":"Germany"})"_ba
        << QList<Route>{{u"DEGermany"_s, u"DE"_s, u""_s, u"Germany"_s, de},
                        {u"DEGermany"_s, u"DE"_s, u""_s, u"Germany"_s, de}};

    // Repeated member names resolve as in the records: the last occurrence wins.
    QTest::newRow("repeated member name: the last value wins")
        << R"({"de":"Germany","fr":"France","de":"Deutschland"})"_ba
        << QList<Route>{{u"DEDeutschland"_s, u"DE"_s, u""_s, u"Deutschland"_s, de},
                        {u"FRFrance"_s, u"FR"_s, u""_s, u"France"_s, fr}};
    // The last value counts before it is known to be usable: 5 and null replace the earlier good
    // values and are then skipped, leaving nothing. Falling back to the last usable value would
    // wrongly bring back Germany and France.
    QTest::newRow("repeated member name whose last value is unusable")
        << R"({"de":"Germany","de":5,"fr":{"name":"France"},"fr":null})"_ba << QList<Route>{};
    QTest::newRow("repeated member name: a later object replaces a text")
        << R"({"it":"Italia","it":{"provider":"p2"}})"_ba
        << QList<Route>{{u"ITp2IT"_s, u"IT"_s, u"p2"_s, u"IT"_s, it}};
    // The last two keys look alike, but one is a single code point and the other 'E' plus a
    // combining mark once upper-cased, as the one and two flag scalars show. Both are named "z",
    // so they stay in body order.
    QTest::newRow("member names differing in case or composition are distinct")
        << R"({"de":"x","DE":"y","é":"z","é":"z"})"_ba
        << QList<Route>{{u"DEx"_s, u"DE"_s, u""_s, u"x"_s, de},
                        {u"DEy"_s, u"DE"_s, u""_s, u"y"_s, de},
                        {u"Éz"_s, u"É"_s, u""_s, u"z"_s, scalars({0xC9 + 0x1F1A5})},
                        {u"Éz"_s, u"É"_s, u""_s, u"z"_s, scalars({ri('E'), 0x301 + 0x1F1A5})}};
    // The number replaces "fr" and then counts as missing. With no key to stand in, provider and
    // name default to an empty code, yet the route is kept.
    QTest::newRow("repeated code: the last one wins even when it is no text")
        << R"([{"code":"fr","code":1}])"_ba << QList<Route>{{u""_s, u""_s, u""_s, u""_s, u""_s}};
    QTest::newRow("repeated code in a keyed entry: the key stands in")
        << R"({"it":{"code":"us","name":"Roma","code":null}})"_ba
        << QList<Route>{{u"ITITRoma"_s, u"IT"_s, u"IT"_s, u"Roma"_s, it}};
    QTest::newRow("repeated entry members: each last one wins")
        << R"([{"code":"fr","name":"A","provider":5,"name":"B","provider":"q","code":"de",
                "name":"C","provider":"p"}])"_ba
        << QList<Route>{{u"DEpC"_s, u"DE"_s, u"p"_s, u"C"_s, de}};

    // A number beyond 64 bits is still a number: skipped like any other.
    QTest::newRow("big integers beside usable entries")
        << R"({"n":18446744073709551616,"de":"Germany","x":[-99999999999999999999999]})"_ba
        << QList<Route>{{u"DEGermany"_s, u"DE"_s, u""_s, u"Germany"_s, de}};
    QTest::newRow("big integer in an ignored entry member")
        << R"([{"code":"fr","name":"France","id":123456789012345678901234567890},
               18446744073709551616])"_ba
        << QList<Route>{{u"FRFRFrance"_s, u"FR"_s, u"FR"_s, u"France"_s, fr}};
    // Syntax errors reject the whole body, so the valid "de" before the trailing comma is lost as
    // well.
    QTest::newRow("big integer does not excuse a malformed body")
        << R"(["de",18446744073709551616,])"_ba << QList<Route>{};

    QTest::newRow("empty object") << "{}"_ba << QList<Route>{};
    QTest::newRow("empty array") << "[]"_ba << QList<Route>{};
    QTest::newRow("empty body") << QByteArray() << QList<Route>{};
    QTest::newRow("error page") << "<html><h1>502 Bad Gateway</h1></html>"_ba << QList<Route>{};
    QTest::newRow("top-level string") << R"("de")"_ba << QList<Route>{};
    QTest::newRow("top-level number") << "5"_ba << QList<Route>{};
    QTest::newRow("top-level null") << "null"_ba << QList<Route>{};
    // A complete first member isn't enough: without the closing brace no route is returned.
    QTest::newRow("truncated object") << R"({"de":"Germany")"_ba << QList<Route>{};
    QTest::newRow("trailing garbage") << R"(["de"] x)"_ba << QList<Route>{};
    QTest::newRow("trailing comma") << R"(["de",])"_ba << QList<Route>{};
    QTest::newRow("invalid UTF-8") << "[\"d\xff\"]"_ba << QList<Route>{};
    QTest::newRow("a leading U+FEFF is part of the name and the code")
        << R"(["\ufeffx"])"_ba
        << QList<Route>{{u"\uFEFFX\uFEFFx"_s, u"\uFEFFX"_s, u""_s, u"\uFEFFx"_s,
                         scalars({0xFEFF + 0x1F1A5, ri('X')})}};
}

void TestRoutes::parseRoutes()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<Route>, expected);
    // The leading :: is needed because inside the class the plain name finds this slot, which
    // takes no arguments.
    const QList<Route> routes = ::parseRoutes(body);
    // Checked ahead of the lists because it is the stricter test for text, and a failure prints
    // readable fields.
    QCOMPARE(describe(routes), describe(expected));
    QCOMPARE(routes, expected);
}

// Member names chosen so that their hashes collide, as a hostile relay could
// choose them, still resolve repeated names like any others.
void TestRoutes::repeatedNamesThatCollide()
{
    // Names are taken as colliding when the low 16 bits of their hashes agree.
    constexpr size_t kBits = 0xFFFF; // more than the table of a few dozen names uses
    const auto hash = [](const std::string &name) { return std::hash<std::string_view>{}(name); };
    std::vector<std::string> names;
    const size_t target = hash("k0") & kBits;
    // Numbering the names keeps them distinct. "k0" matches itself, so it is the first; on average
    // about one candidate in 65,536 follows, so the loop tries some millions of names before it
    // has 40.
    for (int i = 0; names.size() < 40; ++i) {
        const std::string name = 'k' + std::to_string(i);
        if ((hash(name) & kBits) == target)
            names.push_back(name);
    }

    // Every name appears once with "first", then those at even indexes again with "last".
    QByteArray body = "{";
    for (const std::string &name : names)
        body += '"' + QByteArray::fromStdString(name) + R"(":"first",)";
    for (size_t i = 0; i < names.size(); i += 2)
        body += '"' + QByteArray::fromStdString(names[i]) + R"(":"last",)";
    // Overwrites the comma left by the last member, since a trailing comma would make the body
    // malformed and the result empty.
    body.back() = '}';

    QList<Route> expected;
    // Routes sort by name, so the 20 odd-indexed names that kept "first" precede the 20
    // even-indexed ones now holding "last". Within each group the names are equal, and the order
    // is that of first appearance.
    for (const char *value : {"first", "last"}) {
        for (size_t i = value[0] == 'f' ? 1 : 0; i < names.size(); i += 2)
            expected.append(makeRoute(QString::fromStdString(names[i]).toUpper(), QString(),
                                      QString::fromLatin1(value)));
    }
    QCOMPARE(describe(::parseRoutes(body)), describe(expected));
}

// Rows check order only, through the codes. Where names are equal or hard to tell apart, each
// entry gets its own code to identify it.
void TestRoutes::sortsByName_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("upper-case ASCII before lower-case")
        << R"(["Zeta","alpha","Beta"])"_ba << QStringList{u"BETA"_s, u"ZETA"_s, u"ALPHA"_s};
    QTest::newRow("object members sorted by name, not key")
        << R"({"us":"United States","de":"Germany","fr":"France","at":"Zz"})"_ba
        << QStringList{u"FR"_s, u"DE"_s, u"US"_s, u"AT"_s};
    QTest::newRow("prefix first, empty name before all")
        << R"([{"code":"b","name":"ab"},{"code":"a","name":"a"},{"code":"e","name":""}])"_ba
        << QStringList{u"E"_s, u"A"_s, u"B"_s};
    // All names are equal, so only position decides. If the repeated "de" moved to its later
    // place, FR would come first.
    QTest::newRow("a repeated member name keeps the place of its first")
        << R"({"de":"X","fr":"X","de":"X"})"_ba << QStringList{u"DE"_s, u"FR"_s};
    QTest::newRow("equal names keep their order")
        << R"([{"code":"b","name":"X"},{"code":"a","name":"X"},{"code":"c","name":"W"},
               {"code":"d","name":"X"}])"_ba
        << QStringList{u"C"_s, u"B"_s, u"A"_s, u"D"_s};
    QTest::newRow("canonically equivalent names keep their order")
        << R"([{"code":"a","name":"\u00e9"},{"code":"b","name":"e\u0301"},
               {"code":"c","name":"\u00e9"}])"_ba
        << QStringList{u"A"_s, u"B"_s, u"C"_s};
    // Composed, the first name is U+00E9, which comes after 'f' (U+0066). Compared as received, it
    // would start with 'e' and land before 'f'.
    QTest::newRow("decomposed name sorts by its composed form")
        << R"([{"code":"a","name":"e\u0301"},{"code":"b","name":"f"},{"code":"c","name":"e"}])"_ba
        << QStringList{u"C"_s, u"B"_s, u"A"_s};
    // Order goes by code point, not by UTF-16 unit: U+1F600 is stored starting with the unit
    // 0xD83D, which is below 0xFFFD and would put it first.
    QTest::newRow("scalar above U+FFFF after U+FFFD")
        << R"([{"code":"a","name":"\ud83d\ude00"},{"code":"b","name":"\ufffd"}])"_ba
        << QStringList{u"B"_s, u"A"_s};
    QTest::newRow("U+E000 before U+FFFD before U+10000")
        << R"([{"code":"a","name":"\ud800\udc00"},{"code":"b","name":"\ufffd"},
               {"code":"c","name":"\ue000"}])"_ba
        << QStringList{u"C"_s, u"B"_s, u"A"_s};
    // A name that is a prefix of another comes first, even when the extra character is a NUL.
    // Digits compare as characters, so "12" precedes "2". The _s literal keeps the embedded NUL in
    // the expected code.
    QTest::newRow("names alike in their first units")
        << R"(["Frankfurt 12","Frankfurt 2","Frankfurt 11","Fran","Fran\u0000"])"_ba
        << QStringList{u"FRAN"_s, u"FRAN\0"_s, u"FRANKFURT 11"_s, u"FRANKFURT 12"_s,
                       u"FRANKFURT 2"_s};
    // Eight shared letters push the deciding character further in, so the code point order must
    // also hold beyond the start of a name.
    QTest::newRow("U+E000 before U+10000 past the first units")
        << R"([{"code":"a","name":"abcdefgh\ud800\udc00"},{"code":"b","name":"abcdefgh\ue000"}])"_ba
        << QStringList{u"B"_s, u"A"_s};
    QTest::newRow("no case folding or locale")
        << R"([{"code":"a","name":"\u00e4"},{"code":"b","name":"z"},{"code":"c","name":"A"}])"_ba
        << QStringList{u"C"_s, u"B"_s, u"A"_s};
}

// Collects the codes in the order returned, so a missing or extra route fails the comparison as
// well as a misplaced one.
void TestRoutes::sortsByName()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, codes);
    QStringList actual;
    for (const Route &route : ::parseRoutes(body))
        actual.append(route.code);
    QCOMPARE(actual, codes);
}

void TestRoutes::flagEmoji_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("flag");

    // The first rows spell out the code points instead of calling ri(), so a mistake in that
    // helper can't hide here.
    QTest::newRow("us") << u"us"_s << scalars({0x1F1FA, 0x1F1F8});
    QTest::newRow("US") << u"US"_s << scalars({0x1F1FA, 0x1F1F8});
    QTest::newRow("mixed case") << u"dE"_s << scalars({0x1F1E9, 0x1F1EA});
    QTest::newRow("A and Z bound the letters") << u"AZ"_s << scalars({0x1F1E6, 0x1F1FF});
    QTest::newRow("USA gives three symbols") << u"USA"_s << scalars({0x1F1FA, 0x1F1F8, 0x1F1E6});
    QTest::newRow("empty") << QString() << QString();
    // No character is refused for not being a letter: '-' (0x2D) becomes U+1F1D2 and '1' (0x31)
    // becomes U+1F1D6.
    QTest::newRow("digit and dash shifted too")
        << u"gb-1"_s << scalars({ri('G'), ri('B'), U'-' + 0x1F1A5, U'1' + 0x1F1A5});
    QTest::newRow("sharp s upper-cased first") << u"\u00df"_s << scalars({ri('S'), ri('S')});
    QTest::newRow("non-ASCII letter upper-cased and shifted")
        << u"\u00e9"_s << scalars({0xC9 + 0x1F1A5});
    // 0xF0E5A + 0x1F1A5 is exactly 0x10FFFF, the highest Unicode code point. One more would leave
    // the range, so such characters are dropped and their neighbours close up.
    QTest::newRow("U+F0E5A is the last kept") << scalars({0xF0E5A}) << scalars({0x10FFFF});
    QTest::newRow("U+F0E5B and above dropped")
        << scalars({U'u', 0xF0E5B, 0x10FFFF, U's'}) << scalars({0x1F1FA, 0x1F1F8});
    // This input is a surrogate pair and must be shifted as one code point; shifting its two
    // halves separately would give something else.
    QTest::newRow("scalar above U+FFFF shifted")
        << scalars({0x10000}) << scalars({0x10000 + 0x1F1A5});
}

void TestRoutes::flagEmoji()
{
    QFETCH(QString, code);
    QFETCH(QString, flag);
    // Qualified for the same reason as in parseRoutes(): the slot hides the free function.
    QCOMPARE(::flagEmoji(code), flag);
}

void TestRoutes::makeRouteJoinsIdAndDerivesFlag()
{
    // Three different, non-empty parts show the order in which the id joins them.
    const Route route = makeRoute(u"NL"_s, u"p1"_s, u"Amsterdam"_s);
    QCOMPARE(route.id, u"NLp1Amsterdam"_s);
    QCOMPARE(route.code, u"NL"_s);
    QCOMPARE(route.provider, u"p1"_s);
    QCOMPARE(route.name, u"Amsterdam"_s);
    QCOMPARE(route.flag, scalars({ri('N'), ri('L')}));

    // Nothing is rejected for being empty.
    QCOMPARE(makeRoute({}, {}, {}).id, QString());
}

// Runs the tests without creating an application object, as none of them needs an event loop. The
// moc output is included below because the Q_OBJECT class is defined in a source file rather than
// a header.
QTEST_APPLESS_MAIN(TestRoutes)
#include "tst_routes.moc"
