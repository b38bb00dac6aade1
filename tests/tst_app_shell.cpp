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

QTEST_MAIN(AppShellTest)
#include "tst_app_shell.moc"
