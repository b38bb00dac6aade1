// How the tray icon's clicks and the panel's focus open and close the panel.

#include "ui/tray_controller.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

class TrayControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void clicks_data();
    void clicks();
    void focusLossHidesAndTheClickThatCausedItDoesNotReopen();
    void doubleClickEndsOpenEvenWhenItsFirstClickTookTheFocus();
    void toolTipSaysWhenTheRelayDoesNotAnswer();
};

namespace {

struct Fixture
{
    Fixture() : tray(&panel, QIcon())
    {
        panel.resize(320, 400);
        other.resize(100, 100);
    }

    QWindow panel;
    QWindow other;
    TrayController tray;
};

} // namespace

void TrayControllerTest::clicks_data()
{
    // Steps: T a click (Trigger), D an XEmbed double click's DoubleClick, C the context
    // menu's click, "." a pause longer than the double-click interval.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("shown");

    QTest::newRow("a click opens") << "T" << true << 1;
    QTest::newRow("the next click closes") << "T.T" << false << 1;
    QTest::newRow("and the one after opens again") << "T.T.T" << true << 2;
    // StatusNotifierItem hosts send a double click as two Triggers about 100 ms apart.
    QTest::newRow("double click as two Triggers stays open") << "TT" << true << 1;
    QTest::newRow("a click after a double click closes") << "TT.T" << false << 1;
    QTest::newRow("a double click on the open panel ends open") << "T.TT" << true << 2;
    // XEmbed trays send Trigger and then DoubleClick for one double click.
    QTest::newRow("XEmbed double click stays open") << "TD" << true << 1;
    QTest::newRow("XEmbed double click on the open panel ends open") << "T.TD" << true << 2;
    QTest::newRow("a DoubleClick only shows") << "DD" << true << 1;
    // The context menu's own click does nothing to the panel.
    QTest::newRow("context click leaves it closed") << "C" << false << 0;
    QTest::newRow("context click leaves it open") << "TC" << true << 1;
}

void TrayControllerTest::clicks()
{
    QFETCH(QString, steps);
    QFETCH(bool, open);
    QFETCH(int, shown);

    Fixture f;
    QSignalSpy shownSpy(&f.tray, &TrayController::panelShown);
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case 'T':
            f.tray.handleActivation(QSystemTrayIcon::Trigger);
            break;
        case 'D':
            f.tray.handleActivation(QSystemTrayIcon::DoubleClick);
            break;
        case 'C':
            f.tray.handleActivation(QSystemTrayIcon::Context);
            break;
        case '.':
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
            break;
        }
    }
    QCOMPARE(f.panel.isVisible(), open);
    QCOMPARE(shownSpy.count(), shown);
}

void TrayControllerTest::focusLossHidesAndTheClickThatCausedItDoesNotReopen()
{
    Fixture f;
    f.tray.showPanel();
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));

    // Focus goes elsewhere (for instance to the tray, by the click on the icon).
    f.other.show();
    f.other.requestActivate();
    QTRY_VERIFY(!f.panel.isVisible());

    // That click's Trigger arrives right after: the panel stays closed.
    f.tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(!f.panel.isVisible());

    // A later click opens it again.
    QTest::qWait(350);
    f.tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.panel.isVisible());
}

void TrayControllerTest::doubleClickEndsOpenEvenWhenItsFirstClickTookTheFocus()
{
    Fixture f;
    f.tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(QTest::qWaitForWindowActive(&f.panel));

    // The host (or the second press on it) takes the focus, which hides the panel...
    f.other.show();
    f.other.requestActivate();
    QTRY_VERIFY(!f.panel.isVisible());

    // ...and the double click's second Trigger follows within the interval: open again.
    f.tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.panel.isVisible());
}

void TrayControllerTest::toolTipSaysWhenTheRelayDoesNotAnswer()
{
    Fixture f;
    QCOMPARE(f.tray.toolTip(), QStringLiteral("Tindravel"));
    f.tray.setRelayAnswering(false);
    QCOMPARE(f.tray.toolTip(), QStringLiteral("Tindravel — no answer from the relay"));
    f.tray.setRelayAnswering(true);
    QCOMPARE(f.tray.toolTip(), QStringLiteral("Tindravel"));
}

QTEST_MAIN(TrayControllerTest)
#include "tst_tray_controller.moc"
