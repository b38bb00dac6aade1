/*
 * Checks the text and colours that server cards show, from the single formatters up to whole
 * cards. Most tests come in pairs that Qt Test joins by name: the slot ending in _data fills a
 * table of inputs and expected results, and its partner runs once per row, fetching the columns by
 * the same names and types. The formatter rows pin boundaries, rounding and bad input; the card
 * rows then show how those results combine. The later tables cover text that is shortened,
 * stripped of direction controls and isolated before it is shown. initTestCase runs first and
 * stops the run if a requested German locale is not active.
 */
#include "display/card_texts.h"
#include "display/formatters.h"
#include "display/shown_text.h"

#include <QTest>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

using OptionalNumber = std::optional<double>;
using OptionalTexts = std::optional<QStringList>;
using OptionalText = std::optional<QString>;

// Qt Test finds this overload through the argument's type and prints its result when a QCOMPARE on
// two colours fails. Qt Test frees the text with delete[], so it must be allocated by qstrdup and
// never be a bare literal.
char *toString(PingColor color)
{
    switch (color) {
    case PingColor::Green:
        return qstrdup("Green");
    case PingColor::Yellow:
        return qstrdup("Yellow");
    case PingColor::Red:
        return qstrdup("Red");
    }
    // Reached only by a value that matches no enumerator. Leaving out a default case lets the
    // compiler warn when a new colour is not handled above.
    return qstrdup("?");
}

// Texts a card shows, checked under the C locale and (as tst_formatters_de)
// under a German one whose "," separator must not leak in.
class TestFormatters : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test recognises this name and runs the slot before all the others; a failure here skips
    // them.
    void initTestCase();

    // A table slot must keep the name of its test plus "_data". If only one of the two is renamed,
    // the test runs without its rows and QFETCH finds no data.
    void formatBytes_data();
    void formatBytes();
    void formatBytesOfHugeValueFitsAllDigits();

    void formatUptime_data();
    void formatUptime();

    void averagePing_data();
    void averagePing();
    void subnormalPingIsFlaggedByTheCLibrary();

    void pingColor_data();
    void pingColor();

    void countryFlag_data();
    void countryFlag();

    void cardTexts_data();
    void cardTexts();

    void shownText_data();
    void shownText();
    void shownFlag_data();
    void shownFlag();
    void shownCountryFlag_data();
    void shownCountryFlag();
    void relayTextIsIsolatedBesidePanelText_data();
    void relayTextIsIsolatedBesidePanelText();
};

// Does nothing unless LC_ALL asks for de_DE. Otherwise it checks the locale twice, first by name
// and then by what the C library prints, since the comma rows depend on the second.
void TestFormatters::initTestCase()
{
    // A German run that silently fell back to the C locale would prove nothing.
    if (!qgetenv("LC_ALL").startsWith("de_DE"))
        return;
    // A null second argument queries the locale without changing it. If the requested locale is
    // not installed, the process keeps its earlier one, so the name does not start with de_DE.
    const char *active = std::setlocale(LC_ALL, nullptr);
    if (!active || !QByteArray(active).startsWith("de_DE"))
        QFAIL(qPrintable(QStringLiteral("LC_ALL asks for de_DE but the process locale is %1; "
                                        "generate de_DE.UTF-8 with locale-gen")
                             .arg(QString::fromLatin1(active ? active : "(null)"))));
    // 1.5 is exact in binary, so one decimal involves no rounding and the separator is the only
    // thing that can differ: "1,5" here, "1.5" under the C locale.
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    QCOMPARE(QByteArray(printed), QByteArray("1,5"));
}

// The rows pin a division by 1024 while the value is strictly greater than 1024, at most three
// times, then one decimal and the unit reached. They hold in both locales, so the point must stay
// a point under de_DE.
void TestFormatters::formatBytes_data()
{
    QTest::addColumn<OptionalNumber>("value");
    QTest::addColumn<QString>("expected");

    // An absent value gives "0B" without a decimal, while a present zero is formatted like any
    // number and gives "0.0B". The card rows rely on the same difference.
    QTest::newRow("absent") << OptionalNumber() << "0B";
    QTest::newRow("zero") << OptionalNumber(0.0) << "0.0B";
    QTest::newRow("512") << OptionalNumber(512.0) << "512.0B";
    // The unit is chosen before rounding: 1023.96 is not above 1024, so it stays in bytes, and one
    // decimal then turns it into 1024.0.
    QTest::newRow("rounds up to 1024 without rescaling") << OptionalNumber(1023.96) << "1024.0B";
    QTest::newRow("1024 stays in bytes") << OptionalNumber(1024.0) << "1024.0B";
    QTest::newRow("1025 becomes KB") << OptionalNumber(1025.0) << "1.0KB";
    // 1280 / 1024 is exactly 1.25, halfway between 1.2 and 1.3, and the even digit 2 wins. In the
    // next row 1792 / 1024 is 1.75, where the even digit is 8. Rounding halves upward would pass
    // that row but fail this one.
    QTest::newRow("1280 tie goes to even") << OptionalNumber(1280.0) << "1.2KB";
    QTest::newRow("1792 tie goes to even") << OptionalNumber(1792.0) << "1.8KB";
    QTest::newRow("1536") << OptionalNumber(1536.0) << "1.5KB";
    QTest::newRow("1048576 stays in KB") << OptionalNumber(1048576.0) << "1024.0KB";
    QTest::newRow("1572864") << OptionalNumber(1572864.0) << "1.5MB";
    QTest::newRow("123456789") << OptionalNumber(123456789.0) << "117.7MB";
    QTest::newRow("5368709120") << OptionalNumber(5368709120.0) << "5.0GB";
    QTest::newRow("no unit past GB") << OptionalNumber(4398046511104.0) << "4096.0GB";
    QTest::newRow("negative is never divided") << OptionalNumber(-2048.0) << "-2048.0B";
    QTest::newRow("fraction") << OptionalNumber(0.25) << "0.2B";
    // Infinity stays above 1024 after every division, so the cap on units is what ends the
    // scaling, at GB.
    QTest::newRow("infinity") << OptionalNumber(std::numeric_limits<double>::infinity()) << "infGB";
    // Every comparison with NaN is false, so it is never divided and keeps the unit B.
    QTest::newRow("nan") << OptionalNumber(std::numeric_limits<double>::quiet_NaN()) << "nanB";
    QTest::newRow("minus infinity is never divided")
        << OptionalNumber(-std::numeric_limits<double>::infinity()) << "-infB";
    // Unary minus flips the sign bit of the NaN, and the expected text keeps that sign.
    QTest::newRow("negative nan") << OptionalNumber(-std::numeric_limits<double>::quiet_NaN())
                                  << "-nanB";
}

void TestFormatters::formatBytes()
{
    QFETCH(OptionalNumber, value);
    QFETCH(QString, expected);
    // The leading :: is needed in all these tests: the slot has the same name as the function it
    // checks and would hide it inside the class.
    QCOMPARE(::formatBytes(value), expected);
}

// Guards against a fixed buffer that is too small: about 1.8e308 divided by 2^30 is about
// 1.67e299, which has 300 integer digits. The ".0GB" ending adds the 4 characters in the size
// check.
void TestFormatters::formatBytesOfHugeValueFitsAllDigits()
{
    // The largest double is still 300 integer digits after three divisions.
    const QString text = ::formatBytes(std::numeric_limits<double>::max());
    QVERIFY2(text.startsWith(u"167423219872854") && text.endsWith(u".0GB"), qPrintable(text));
    QCOMPARE(text.size(), 300 + 4);
}

// The rows pin truncation to whole seconds, then days with hours once there is at least one day,
// and hours with minutes otherwise. Values that do not fit a signed 64-bit integer give "--".
void TestFormatters::formatUptime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << "0h 0m";
    QTest::newRow("fraction truncated") << 59.9 << "0h 0m";
    QTest::newRow("3661") << 3661.0 << "1h 1m";
    QTest::newRow("last second of a day") << 86399.0 << "23h 59m";
    QTest::newRow("one day") << 86400.0 << "1d 0h";
    // 90061 is 86400 + 3600 + 60 + 1, so one day and one hour are shown and the remaining minute
    // is dropped.
    QTest::newRow("90061 drops minutes") << 90061.0 << "1d 1h";
    QTest::newRow("1000000") << 1000000.0 << "11d 13h";
    QTest::newRow("negative truncates toward zero") << -3661.9 << "-1h -1m";
    // Division and remainder truncate toward zero: -90061 gives -1 day and a remainder of -3661
    // seconds. The day count is not positive, so the expected text holds just the remainder as -1h
    // -1m.
    QTest::newRow("negative below a day") << -90061.0 << "-1h -1m";
    // This is 2^63 - 1024, the largest double below 2^63. Doubles are 1024 apart here, so the "out
    // of range" row two lines down is the very next one.
    QTest::newRow("largest in range") << 9223372036854774784.0 << "106751991167300d 15h";
    QTest::newRow("smallest in range") << -9223372036854775808.0 << "-15h -30m";
    // Converting this to a 64-bit integer is undefined behaviour in C++, so the range must be
    // tested on the double before the conversion. -2^63 itself still fits, which makes the lower
    // bound inclusive.
    QTest::newRow("2^63 out of range") << 9223372036854775808.0 << "--";
    QTest::newRow("below -2^63") << -9223372036854777856.0 << "--";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "--";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "--";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "--";
}

void TestFormatters::formatUptime()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(::formatUptime(seconds), expected);
}

// Pings arrive as text. The rows pin that an entry which is not wholly a number adds 0 to the sum
// but still counts in the divisor, and that no entries at all average 0.
void TestFormatters::averagePing_data()
{
    QTest::addColumn<OptionalTexts>("pings");
    QTest::addColumn<double>("expected");

    const auto list = [](std::initializer_list<QString> texts) {
        return OptionalTexts(QStringList(texts));
    };
    const double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("absent") << OptionalTexts() << 0.0;
    QTest::newRow("empty list") << list({}) << 0.0;
    QTest::newRow("10 20 30") << list({"10", "20", "30"}) << 20.0;
    QTest::newRow("bad entry still divides") << list({"10", "x"}) << 5.0;
    QTest::newRow("decimal point") << list({"23.4567"}) << 23.4567;
    // "1,5" must count as unreadable in both locales: (10 + 0) / 2 is 5. A parser that followed
    // the German locale would read 1.5 and give 5.75, and would also stop at the point in the row
    // above.
    QTest::newRow("decimal comma") << list({"10", "1,5"}) << 5.0;
    QTest::newRow("exponent") << list({"1e2"}) << 100.0;
    QTest::newRow("signs") << list({"+30", "-10"}) << 10.0;
    QTest::newRow("hex") << list({"0x10"}) << 16.0;
    QTest::newRow("hex float") << list({"0x1.8p1"}) << 3.0;
    QTest::newRow("unit") << list({"12.5ms"}) << 0.0;
    QTest::newRow("empty text") << list({"", "8"}) << 4.0;
    // strtod skips leading white space by itself, which would make this average 10. The expected 5
    // needs a check before parsing, and the rows below repeat it for each other character that
    // strtod skips in the C locale.
    QTest::newRow("leading space") << list({" 10", "10"}) << 5.0;
    QTest::newRow("leading tab") << list({"\t10", "10"}) << 5.0;
    QTest::newRow("leading line feed") << list({"\n10", "10"}) << 5.0;
    QTest::newRow("leading vertical tab") << list({"\v10", "10"}) << 5.0;
    QTest::newRow("leading form feed") << list({"\f10", "10"}) << 5.0;
    QTest::newRow("leading carriage return") << list({"\r10", "10"}) << 5.0;
    QTest::newRow("trailing space") << list({"10 ", "10"}) << 5.0;
    // The literal is split because "\05" would be read as one octal escape. The length 4 is passed
    // so that the text does not end at the NUL; a parser that stopped there would read 10 and the
    // average would be 10, not 5.
    QTest::newRow("embedded nul") << list({QString::fromUtf16(u"10\0"
                                                              "5",
                                                              4),
                                           "10"})
                                  << 5.0;
    // A finite number too large for a double counts as 0, unlike the literal "inf" further down,
    // which is kept. Both come out of strtod as infinity, so the value alone cannot tell them
    // apart.
    QTest::newRow("overflow") << list({"1e999", "10"}) << 5.0;
    QTest::newRow("negative overflow") << list({"-1e999", "10"}) << 5.0;
    QTest::newRow("subnormal is kept") << list({"1e-320"}) << 1e-320;
    QTest::newRow("inf") << list({"inf", "10"}) << inf;
    QTest::newRow("infinity any case") << list({"-INFINITY"}) << -inf;
    QTest::newRow("nan") << list({"nan", "10"}) << std::numeric_limits<double>::quiet_NaN();
}

void TestFormatters::averagePing()
{
    QFETCH(OptionalTexts, pings);
    QFETCH(double, expected);
    // Exact: QCOMPARE on doubles would accept 0 for the subnormal row.
    const double actual = ::averagePing(pings);
    // NaN is not equal to itself, so two NaNs need their own test. Seventeen significant digits
    // are enough to tell any two different doubles apart in the message.
    QVERIFY2((std::isnan(actual) && std::isnan(expected)) || actual == expected,
             QByteArray::number(actual, 'g', 17) + " != " + QByteArray::number(expected, 'g', 17));
}

void TestFormatters::subnormalPingIsFlaggedByTheCLibrary()
{
    // strtod reports ERANGE for "1e-320" although the result is not zero; the
    // "subnormal is kept" row only means something while that holds.
    errno = 0;
    // strtod sets errno on a range error but never clears it, hence the reset above. The check of
    // errno must follow at once, before another call can overwrite it.
    const double value = std::strtod("1e-320", nullptr);
    QCOMPARE(errno, ERANGE);
    QVERIFY(value != 0.0);
}

// The rows pin half-open ranges: Green below 50, Yellow from 50 up to but not including 150, Red
// from there on. nextafter gives the closest double below each limit, so a limit moved by the
// smallest step is noticed.
void TestFormatters::pingColor_data()
{
    QTest::addColumn<double>("average");
    QTest::addColumn<PingColor>("expected");

    QTest::newRow("zero") << 0.0 << PingColor::Green;
    QTest::newRow("negative") << -5.0 << PingColor::Green;
    QTest::newRow("just below 50") << std::nextafter(50.0, 0.0) << PingColor::Green;
    QTest::newRow("50") << 50.0 << PingColor::Yellow;
    QTest::newRow("just below 150") << std::nextafter(150.0, 0.0) << PingColor::Yellow;
    QTest::newRow("150") << 150.0 << PingColor::Red;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << PingColor::Red;
    // NaN fails every comparison, so Red has to be the result left over when the tests for Green
    // and Yellow fail, not the result of a test for 150 or more.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << PingColor::Red;
}

void TestFormatters::pingColor()
{
    QFETCH(double, average);
    QFETCH(PingColor, expected);
    QCOMPARE(::pingColor(average), expected);
}

void TestFormatters::countryFlag_data()
{
    QTest::addColumn<OptionalText>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent") << OptionalText() << QString::fromUtf16(u"\U0001F3F3\uFE0F");
    // A country that is present but empty gives no flag at all, whereas an absent one gives the
    // white flag.
    QTest::newRow("empty") << OptionalText(QString()) << QString();
    // Each letter is upper-cased and moved to the regional indicators, which start at U+1F1E6 for
    // A: D is 3 further on at U+1F1E9, E is 4 further on at U+1F1EA.
    QTest::newRow("lower case") << OptionalText("de")
                                << QString::fromUtf16(u"\U0001F1E9\U0001F1EA");
    QTest::newRow("upper case") << OptionalText("US")
                                << QString::fromUtf16(u"\U0001F1FA\U0001F1F8");
}

void TestFormatters::countryFlag()
{
    QFETCH(OptionalText, code);
    QFETCH(QString, expected);
    QCOMPARE(::countryFlag(code), expected);
}

// Each row pairs an item with the whole card expected for it. Most expected cards are copies of
// `blank` with just the affected fields changed, so a field that changes by accident also fails
// the row.
void TestFormatters::cardTexts_data()
{
    QTest::addColumn<ServerItem>("item");
    QTest::addColumn<ServerCardTexts>("expected");

    // A server "wg0" whose detail is filled in by `fill`; every other field stays absent.
    const auto server = [](const QString &id, auto fill) {
        // `fill` gets the detail by reference and must change it in place; the finished item is
        // then returned by value.
        ServerItem item{id, {}};
        fill(item.detail);
        return item;
    };

    const ServerCardTexts blank{
        .headerTitle = QString::fromUtf16(u"\U0001F3F3\uFE0F wg0"),
        .usersText = "0 users",
        .downTraffic = "0B",
        .downSpeed = "0B/s",
        .upTraffic = "0B",
        .upSpeed = "0B/s",
        .pingText = "0.000 ms",
        .pingColor = PingColor::Green,
        .uptimeText = "0h 0m",
    };

    QTest::newRow("every field absent") << ServerItem{"wg0", {}} << blank;

    ServerCardTexts figures = blank;
    figures.downTraffic = "1.5KB";
    figures.downSpeed = "0.0B/s";
    figures.upTraffic = "2.0KB";
    figures.upSpeed = "512.0B/s";
    QTest::newRow("traffic and speed") << server("wg0", [](ServerDetail &d) {
        d.traffic = QList<double>{1536, 2048};
        d.speed = QList<double>{0, 512};
    }) << figures;

    ServerCardTexts shortLists = blank;
    shortLists.downTraffic = "1.5KB";
    shortLists.downSpeed = "1.5KB/s";
    // Element 0 of each list feeds the down texts and element 1 the up texts. With one element the
    // up texts fall back to the absent form "0B", not to the "0.0B" of a real zero.
    QTest::newRow("lists too short for the up row") << server("wg0", [](ServerDetail &d) {
        d.traffic = QList<double>{1536};
        d.speed = QList<double>{1536};
    }) << shortLists;
    QTest::newRow("empty lists") << server("wg0", [](ServerDetail &d) {
        d.traffic = QList<double>{};
        d.speed = QList<double>{};
    }) << blank;

    ServerCardTexts busy{
        .headerTitle = QString::fromUtf16(u"\U0001F1E9\U0001F1EA wg1"),
        .usersText = "1234567 users",
        .downTraffic = "117.7MB",
        .downSpeed = "1.5KB/s",
        .upTraffic = "5.0GB",
        .upSpeed = "1024.0B/s",
        .pingText = "60.000 ms",
        .pingColor = PingColor::Yellow,
        .uptimeText = "1d 1h",
    };
    // ServerDetail is filled by position here: users, traffic, uptime, pings, speed, country.
    // Reordering its members would break this row. The third traffic figure, 7, has no place on
    // the card and must be ignored.
    QTest::newRow("every field present")
        << ServerItem{"wg1", ServerDetail{1234567, QList<double>{123456789, 5368709120, 7}, 90061.5,
                                          QStringList{"60"}, QList<double>{1536, 1024}, "de"}}
        << busy;

    ServerCardTexts rounded = blank;
    // The empty country leaves an empty flag, but the space between flag and id stays.
    rounded.headerTitle = " wg0";
    rounded.usersText = "1 users";
    rounded.pingText = "23.457 ms";
    QTest::newRow("empty country, three decimals") << server("wg0", [](ServerDetail &d) {
        d.connected = 1;
        d.ping = QStringList{"23.4567"};
        d.country = "";
    }) << rounded;

    // (100 + 200) / 2 is exactly 150, the lowest average that is Red.
    ServerCardTexts red = blank;
    red.pingText = "150.000 ms";
    red.pingColor = PingColor::Red;
    QTest::newRow("red ping") << server("wg0", [](ServerDetail &d) {
        d.ping = QStringList{"100", "200"};
    }) << red;

    ServerCardTexts notANumber = blank;
    notANumber.pingText = "nan ms";
    notANumber.pingColor = PingColor::Red;
    QTest::newRow("nan ping") << server("wg0", [](ServerDetail &d) { d.ping = QStringList{"nan"}; })
                              << notANumber;

    ServerCardTexts infinite = blank;
    infinite.pingText = "inf ms";
    infinite.pingColor = PingColor::Red;
    infinite.uptimeText = "--";
    QTest::newRow("infinite ping, uptime beyond 64 bits") << server("wg0", [](ServerDetail &d) {
        d.ping = QStringList{"inf"};
        d.uptime = 1e300;
    }) << infinite;

    // The colour stays Green from `blank`, as minus infinity is below 50. 9.2e18 seconds still fit
    // 64 bits and give 106481481481481 days and 11 hours. The least qint64 catches code that
    // negates the count to print it, which would overflow.
    ServerCardTexts negative = blank;
    negative.pingText = "-inf ms";
    negative.uptimeText = "106481481481481d 11h";
    negative.usersText = "-9223372036854775808 users";
    QTest::newRow("minus infinite ping, huge uptime, least count")
        << server("wg0",
                  [](ServerDetail &d) {
                      d.ping = QStringList{"-inf"};
                      d.uptime = 9.2e18;
                      d.connected = std::numeric_limits<qint64>::min();
                  })
        << negative;
}

// Compares field by field so that a failure names the field. A member added to ServerCardTexts
// goes unchecked until it gets its own line here.
void TestFormatters::cardTexts()
{
    QFETCH(ServerItem, item);
    QFETCH(ServerCardTexts, expected);

    const ServerCardTexts texts = ::cardTexts(item);
    QCOMPARE(texts.headerTitle, expected.headerTitle);
    QCOMPARE(texts.usersText, expected.usersText);
    QCOMPARE(texts.downTraffic, expected.downTraffic);
    QCOMPARE(texts.downSpeed, expected.downSpeed);
    QCOMPARE(texts.upTraffic, expected.upTraffic);
    QCOMPARE(texts.upSpeed, expected.upSpeed);
    QCOMPARE(texts.pingText, expected.pingText);
    QCOMPARE(texts.pingColor, expected.pingColor);
    QCOMPARE(texts.uptimeText, expected.uptimeText);
}

// The limit counts UTF-16 units of the text as received. Rows are built from kShownTextLimit, so
// they stay valid if the limit changes.
void TestFormatters::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString limit(kShownTextLimit, u'a');
    const QString ellipsis(u'\u2026');
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short, verbatim") << "Berlin"
                                     << "Berlin";
    // Drawn in the order sent: "\u202Egnp.exe" would otherwise show as "exe.png".
    QTest::newRow("embeddings and overrides left out")
        << u"\u202Egnp\u202A.\u202B\u202Dexe\u202C"_s << u"gnp.exe"_s;
    // A U+2069 left in the text would close the isolate that is put around it for display, and
    // what follows would escape that isolate.
    QTest::newRow("isolates left out") << u"a\u2066b\u2067c\u2068d\u2069"_s << u"abcd"_s;
    QTest::newRow("right-to-left letters and marks kept")
        << u"\u05D0\u05D1\u200F (x)\u200E"_s << u"\u05D0\u05D1\u200F (x)\u200E"_s;
    // Shows that the cut comes before the removal: the first kShownTextLimit units are all
    // overrides and vanish, and the "x" lies beyond the cut, so just the ellipsis remains.
    // Removing first would give "x".
    QTest::newRow("overrides past the limit")
        << QString(kShownTextLimit + 1, u'\u202E') + u'x' << ellipsis;
    QTest::newRow("exactly the limit") << limit << limit;
    QTest::newRow("one past the limit") << limit + u'b' << limit + ellipsis;
    QTest::newRow("100000 characters") << QString(100000, u'a') << limit + ellipsis;
    // A scalar that would straddle the limit is left out whole.
    QTest::newRow("pair across the limit") << limit.left(kShownTextLimit - 1) + u"\U0001F600b"_s
                                           << limit.left(kShownTextLimit - 1) + ellipsis;
    // The pair takes the last two units within the limit, so it is kept whole, and the "b" after
    // it is what brings on the ellipsis.
    QTest::newRow("pair ending at the limit")
        << limit.left(kShownTextLimit - 2) + u"\U0001F600b"_s
        << limit.left(kShownTextLimit - 2) + u"\U0001F600"_s + ellipsis;
}

void TestFormatters::shownText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::shownText(text), expected);
}

// Flags are bounded by Unicode scalars, not UTF-16 units: an indicator takes two units but counts
// once, so the longest flag kept whole here has twice kShownFlagScalars units.
void TestFormatters::shownFlag_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("expected");

    // Regional indicators: one surrogate pair each.
    const auto indicators = [](qsizetype count) {
        QString out;
        for (qsizetype i = 0; i < count; ++i)
            out += u"\U0001F1E6"_s;
        return out;
    };
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one flag") << u"\U0001F1E9\U0001F1EA"_s << u"\U0001F1E9\U0001F1EA"_s;
    QTest::newRow("white flag") << u"\U0001F3F3\uFE0F"_s << u"\U0001F3F3\uFE0F"_s;
    QTest::newRow("exactly the bound")
        << indicators(kShownFlagScalars) << indicators(kShownFlagScalars);
    QTest::newRow("one past the bound")
        << indicators(kShownFlagScalars + 1) << indicators(kShownFlagScalars) + u'\u2026';
    QTest::newRow("100000 scalars")
        << indicators(100000) << indicators(kShownFlagScalars) + u'\u2026';
    // A high surrogate followed by another high surrogate forms no pair, so each counts alone.
    // Counting two units per scalar without looking would keep twice as many.
    QTest::newRow("lone surrogates count as one each")
        << QString(kShownFlagScalars + 2, QChar(0xD800))
        << QString(kShownFlagScalars, QChar(0xD800)) + u'\u2026';
}

void TestFormatters::shownFlag()
{
    QFETCH(QString, flag);
    QFETCH(QString, expected);
    QCOMPARE(::shownFlag(flag), expected);
}

void TestFormatters::shownCountryFlag_data()
{
    QTest::addColumn<OptionalText>("code");
    QTest::addColumn<QString>("expected");

    // The loop runs to kShownFlagScalars, so the expected flag follows that constant whatever the
    // variable's name says. U+1F1E8 is the indicator for C, two after A.
    QString eightC;
    for (qsizetype i = 0; i < kShownFlagScalars; ++i)
        eightC += u"\U0001F1E8"_s;
    QTest::newRow("absent") << OptionalText() << u"\U0001F3F3\uFE0F"_s;
    QTest::newRow("empty") << OptionalText(QString()) << QString();
    QTest::newRow("two letters") << OptionalText("de") << u"\U0001F1E9\U0001F1EA"_s;
    // Upper-casing U+00DF gives the two letters "SS", so one letter becomes two indicators. The
    // bound therefore has to hold for the result and not just for the length of the code.
    QTest::newRow("upper-casing that grows")
        << OptionalText(u"\u00DF"_s) << u"\U0001F1F8\U0001F1F8"_s;
    QTest::newRow("100000 letters") << OptionalText(QString(100000, u'c')) << eightC + u'\u2026';
}

void TestFormatters::shownCountryFlag()
{
    QFETCH(OptionalText, code);
    QFETCH(QString, expected);
    QCOMPARE(::shownCountryFlag(code), expected);
}

// The functions under test are called here, while the rows are built, and the slot below merely
// compares two strings.
void TestFormatters::relayTextIsIsolatedBesidePanelText_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");

    // U+2068 opens an isolate that takes its direction from its first strong character, and U+2069
    // closes it, so the text inside cannot reorder what stands around it.
    const QString fsi(u'\u2068');
    const QString pdi(u'\u2069');
    const auto server = [](const QString &id, const QString &country) {
        ServerItem item{id, {}};
        item.detail.country = country;
        return item;
    };
    QTest::newRow("isolated") << ::isolated(u"x") << fsi + u'x' + pdi;
    // The parentheses stay outside the isolate. Inside it, a right-to-left name could move or
    // mirror them.
    QTest::newRow("provider") << ::parenthesized(u"p") << u'(' + fsi + u'p' + pdi + u')';
    // Right-to-left letters keep to the isolate, inside the parentheses; an
    // override is not drawn at all.
    QTest::newRow("right-to-left provider")
        << ::parenthesized(u"\u05D0(1") << u'(' + fsi + u"\u05D0(1"_s + pdi + u')';
    QTest::newRow("provider with an override")
        << ::parenthesized(u"\u202Ep(1") << u'(' + fsi + u"p(1"_s + pdi + u')';
    QTest::newRow("long provider") << ::parenthesized(QString(100000, u'p'))
                                   << u'(' + fsi + ::shownText(QString(100000, u'p')) + pdi + u')';
    // Flag and id get an isolate each, with the space between them outside both, so neither can
    // affect the other. The override at the start of the id is removed as well.
    QTest::newRow("card title") << ::cardShownHeaderTitle(server(u"\u202Ewg1"_s, u"de"_s))
                                << fsi + u"\U0001F1E9\U0001F1EA"_s + pdi + u' ' + fsi + u"wg1"_s +
                                       pdi;
    QTest::newRow("card title, absent country")
        << ::cardShownHeaderTitle(ServerItem{u"wg0"_s, {}})
        << fsi + u"\U0001F3F3\uFE0F"_s + pdi + u' ' + fsi + u"wg0"_s + pdi;
    // Id and country are shortened separately, so a very long country cannot use up the room for
    // the id.
    QTest::newRow("card title, long id and country")
        << ::cardShownHeaderTitle(server(QString(100000, u'w'), QString(100000, u'c')))
        << fsi + ::shownCountryFlag(QString(100000, u'c')) + pdi + u' ' + fsi +
               ::shownText(QString(100000, u'w')) + pdi;
}

void TestFormatters::relayTextIsIsolatedBesidePanelText()
{
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    QCOMPARE(shown, expected);
}

// Runs the tests under a QCoreApplication, without a GUI. On Unix its constructor adopts the
// locale of the environment, which is how LC_ALL takes effect before initTestCase checks it.
QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
