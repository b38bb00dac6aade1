// Which platform the app runs on, decided before the application object exists.

#include "ui/platform_choice.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Runs choosePlatform against a table of environments, with a lambda standing in for the X server,
// so no real display is contacted. Each row fixes two things: the platform name returned and
// whether the lambda was called at all. Only the first row expects "xcb".
class PlatformChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

void PlatformChoiceTest::choice_data()
{
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("userPlatform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("xAnswers");
    QTest::addColumn<QByteArray>("expected");
    // Whether the X server had to be asked.
    QTest::addColumn<bool>("asked");

    QTest::newRow("Wayland session with XWayland") << "wayland"_ba
                                                   << ""_ba
                                                   << ":0"_ba << true << "xcb"_ba << true;
    // DISPLAY alone is not enough: the server is asked about ":0", says no, and "xcb" is not
    // chosen.
    QTest::newRow("Wayland session, DISPLAY set, no X server") << "wayland"_ba
                                                               << ""_ba
                                                               << ":0"_ba << false << ""_ba << true;
    QTest::newRow("Wayland session without DISPLAY") << "wayland"_ba
                                                     << ""_ba
                                                     << ""_ba << true << ""_ba << false;
    QTest::newRow("the user chose Wayland") << "wayland"_ba
                                            << "wayland"_ba
                                            << ":0"_ba << true << ""_ba << false;
    QTest::newRow("the user chose xcb") << "wayland"_ba
                                        << "xcb"_ba
                                        << ":0"_ba << true << ""_ba << false;
    // A list counts as the user's choice too, so the server is not asked even though "xcb" is in
    // it.
    QTest::newRow("the user chose a list") << "wayland"_ba
                                           << "wayland;xcb"_ba
                                           << ":0"_ba << true << ""_ba << false;
    QTest::newRow("X11 session") << "x11"_ba
                                 << ""_ba
                                 << ":0"_ba << true << ""_ba << false;
    QTest::newRow("no session type (a bare X server)") << ""_ba
                                                       << ""_ba
                                                       << ":1"_ba << true << ""_ba << false;
    QTest::newRow("tty session") << "tty"_ba
                                 << ""_ba
                                 << ""_ba << false << ""_ba << false;
}

void PlatformChoiceTest::choice()
{
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, userPlatform);
    QFETCH(QByteArray, display);
    QFETCH(bool, xAnswers);
    QFETCH(QByteArray, expected);
    QFETCH(bool, asked);

    // Doubles as the "was asked" flag: it stays empty unless the lambda runs, so rows that expect
    // a question need a non-empty display.
    QByteArray askedFor;
    const QByteArray chosen =
        choosePlatform({sessionType, userPlatform, display}, [&](const QByteArray &name) {
            askedFor = name;
            return xAnswers;
        });
    QCOMPARE(chosen, expected);
    QCOMPARE(!askedFor.isEmpty(), asked);
    // The server asked must be the one DISPLAY names. Unasked rows skip this, since a display of
    // ":1" would never equal the empty askedFor.
    if (asked)
        QCOMPARE(askedFor, display);
}

// Creates no application object, so the choice is tested at the stage where it is made.
QTEST_APPLESS_MAIN(PlatformChoiceTest)
#include "tst_platform_choice.moc"
