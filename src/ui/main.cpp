// tindravel: the tray utility. No command-line options; the relay's base URL
// comes from TINDRAVEL_BASE_URL or the built-in default.

#include "ui/platform_choice.h"
#include "ui/quick_setup.h"
#include "ui/single_instance.h"
#include "ui/tindravel_app.h"
#include "ui/translations.h"

#include <QApplication>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef TINDRAVEL_TEST_HOOKS
#include <QFile>

#include <unistd.h>

namespace {

// Seconds since boot: now, and when this process started.
double sinceBoot()
{
    QFile uptime(QStringLiteral("/proc/uptime"));
    return uptime.open(QIODevice::ReadOnly) ? uptime.readAll().split(' ').value(0).toDouble() : 0;
}

double processStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    return fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
}

// For the budget measurement: reports when the first statistics have been drawn.
void reportFirstStatistics(TindravelApp &app)
{
    QObject::connect(app.viewModel(), &RelayViewModel::statsLabelChanged, app.panel(),
                     [window = app.panel()] {
                         auto *once = new QObject(window);
                         QObject::connect(window, &QQuickWindow::frameSwapped, once, [once] {
                             std::fprintf(stderr, "first statistics on screen after %.0f ms\n",
                                          (sinceBoot() - processStart()) * 1000);
                             once->deleteLater();
                         });
                         window->update();
                     },
                     Qt::SingleShotConnection);
}

} // namespace
#endif

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

int main(int argc, char *argv[])
{
    // A relay may send a huge body now and then; with these thresholds its memory goes
    // back to the system once it is dropped, instead of staying with the process (about
    // 3 MB kept after three 100 MB bodies, against 130-330 MB with glibc's defaults).
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif

    // With more than one screen, Qt's xcb plugin leaves the desktop's work area out of
    // the screens' available areas, so the panel would find no bar to sit against and
    // overlap it. The work area is one rectangle over all screens; the placement tells
    // a bar of the panel's screen from the strip another screen's bar cuts off it.
    if (qEnvironmentVariableIsEmpty("QT_RELY_ON_NET_WORKAREA_ATOM"))
        qputenv("QT_RELY_ON_NET_WORKAREA_ATOM", "1");
    // XWayland on a Wayland session, where it is there and the user chose nothing.
    choosePlatformForSession();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tindravel"));
    QApplication::setDesktopFileName(QStringLiteral("tindravel"));
    setUpQuickStyle();
    // The panel is small and mostly still: the software renderer draws it with a
    // third of the private memory and CPU of the OpenGL path (docs/performance.md).
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The panel's and the tray menu's labels in the desktop's language.
    installTranslation(app);

    // A second launch (from the launcher, say) shows the running instance's panel.
    SingleInstance instance;
    if (instance.forwardToRunningInstance())
        return EXIT_SUCCESS;

    TindravelApp tindravel;
    if (!tindravel.start()) {
        std::fputs("tindravel: the panel's QML failed to load\n", stderr);
        return EXIT_FAILURE;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, &tindravel,
                     &TindravelApp::showPanel);
#ifdef TINDRAVEL_TEST_HOOKS
    reportFirstStatistics(tindravel);
#endif
    return QApplication::exec();
}
