// How the tray icon's clicks and the panel's focus open and close the panel.

#include "ui/tray_controller.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

class TrayControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void clickTogglesAndDoubleClickOnlyShows();
    void focusLossHidesAndTheClickThatCausedItDoesNotReopen();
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

void TrayControllerTest::clickTogglesAndDoubleClickOnlyShows()
{
    Fixture f;
    QSignalSpy shown(&f.tray, &TrayController::panelShown);

    f.tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.panel.isVisible());
    QCOMPARE(shown.count(), 1);

    // One double click on an XEmbed tray: Trigger, then DoubleClick. It ends open.
    f.tray.handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(!f.panel.isVisible());
    f.tray.handleActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(f.panel.isVisible());
    f.tray.handleActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(f.panel.isVisible());
    QCOMPARE(shown.count(), 2);

    // The context menu's own click does nothing to the panel.
    f.tray.handleActivation(QSystemTrayIcon::Context);
    QVERIFY(f.panel.isVisible());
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

QTEST_MAIN(TrayControllerTest)
#include "tst_tray_controller.moc"
