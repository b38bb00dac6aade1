// The app where the desktop has no tray: the panel becomes an ordinary titled
// window, shown at once, and closing it ends the program.

#include "ui/tindravel_app.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

class AppShellTest : public QObject
{
    Q_OBJECT

private slots:
    void withoutTrayThePanelIsATitledWindowThatQuitsOnClose();
    void anUnusedTitledWindowMovesIntoATrayThatComesUp();
    void aTitledWindowInUseStaysWhenATrayComesUpAndThenClosesIntoIt();
};

void AppShellTest::withoutTrayThePanelIsATitledWindowThatQuitsOnClose()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this platform has a tray");
    TindravelApp app;
    QVERIFY(app.start());
    QQuickWindow *panel = app.panel();
    QVERIFY(panel);
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(panel->title(), u"Tindravel");
    QVERIFY(!(panel->flags() & Qt::FramelessWindowHint));
    QCOMPARE(panel->width(), 320);
    // It shows the full-colour paw, not a generic icon.
    const QImage icon = panel->icon().pixmap(QSize(32, 32)).toImage();
    QVERIFY(!icon.isNull());
    QVERIFY2(icon.pixelColor(16, 20).red() > icon.pixelColor(16, 20).blue() + 64,
             "the window icon is not the orange paw");
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());

    // Closing the window ends the event loop, as it ends the program; a
    // window that does not quit would leave it running until the guard.
    QTimer::singleShot(200, panel, [panel] { panel->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
}

void AppShellTest::anUnusedTitledWindowMovesIntoATrayThatComesUp()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this platform has a tray");
    TindravelApp app;
    QVERIFY(app.start());
    QQuickWindow *panel = app.panel();
    QTRY_VERIFY(panel->isVisible());

    // The desktop's panel bar came up after the app (login): the window goes into the
    // tray at once, and comes back from it as the tray's frameless panel.
    app.adoptTray(TindravelApp::TrayKind::XEmbed);
    QVERIFY(!panel->isVisible());
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    app.showPanel();
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(panel->flags() & Qt::FramelessWindowHint);
}

void AppShellTest::aTitledWindowInUseStaysWhenATrayComesUpAndThenClosesIntoIt()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this platform has a tray");
    TindravelApp app;
    QVERIFY(app.start());
    QQuickWindow *panel = app.panel();
    QTRY_VERIFY(panel->isVisible());
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(4, 4));

    // The user is at it: it stays as it is...
    app.adoptTray(TindravelApp::TrayKind::XEmbed);
    QVERIFY(panel->isVisible());
    QVERIFY(!(panel->flags() & Qt::FramelessWindowHint));

    // ...and closing it now hides it into the tray instead of ending the program.
    QTimer::singleShot(200, panel, [panel] { panel->close(); });
    QTimer::singleShot(1500, qApp, [] { QCoreApplication::exit(7); });
    QCOMPARE(QApplication::exec(), 7);
    QVERIFY(!panel->isVisible());
    app.showPanel();
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(panel->flags() & Qt::FramelessWindowHint);
}

QTEST_MAIN(AppShellTest)
#include "tst_app_shell.moc"
