// The floor for the running app's budget: what a tray utility that polls costs
// at the least. A tray icon, a bare Qt Quick Controls window of the panel's
// size, and a 3-s timer that fetches GET /stats from TINDRAVEL_BASE_URL and
// throws the body away. Nothing is parsed or drawn from it.

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const QUrl url(qEnvironmentVariable("TINDRAVEL_BASE_URL") + QStringLiteral("/stats"));
    if (!url.isValid() || url.host() != u"127.0.0.1") {
        std::fputs("floor: TINDRAVEL_BASE_URL must be a 127.0.0.1 address\n", stderr);
        return 2;
    }

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::gray);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 320; height: 423; visible: true; title: "floor"
            Label { anchors.centerIn: parent; text: "floor" }
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;

    QNetworkAccessManager network;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &network, [&] {
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            reply->readAll();
            reply->deleteLater();
        });
    });
    poll.start(3000);
    return QApplication::exec();
}
