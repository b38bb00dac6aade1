// tindravel-snapshot OUTPUT_DIR: renders the panel offscreen against the relay
// at TINDRAVEL_BASE_URL once the profile, routes and statistics have arrived,
// and writes one picture per tab: routes.png, stats.png, features.png.

#include "ui/app_state.h"
#include "ui/quick_setup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

namespace {

constexpr int kDataTimeoutMs = 10000;
// Time for a tab's own reload and a frame after a switch.
constexpr int kSettleMs = 700;

int fail(const QString &message)
{
    std::fputs(("tindravel-snapshot: " + message + '\n').toUtf8().constData(), stderr);
    return 1;
}

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    runUntil([] { return false; }, ms);
}

} // namespace

int main(int argc, char *argv[])
{
    // A picture needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    setUpQuickStyle();

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2)
        return fail(QStringLiteral("usage: tindravel-snapshot OUTPUT_DIR"));
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path()))
        return fail(QStringLiteral("cannot create %1").arg(out.path()));

    const RelayViewModel::Ptr vm = RelayViewModel::create();
    AppState state(vm);
    AppState::setInstance(&state);
    QQmlApplicationEngine engine;
    prepareEngine(engine);
    bool failed = false;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [&failed] { failed = true; });
    engine.load(QUrl(QString::fromLatin1(kMainQmlUrl)));
    auto *window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (failed || !window)
        return fail(QStringLiteral("the panel's QML failed to load"));
    window->show();

    const bool arrived = runUntil(
        [&] {
            return vm->userLabel() != u"..." && vm->statsLabel() != u"--" &&
                   !vm->routes().isEmpty();
        },
        kDataTimeoutMs);
    if (!arrived)
        return fail(QStringLiteral("no data from %1").arg(vm->baseURL()));

    const struct
    {
        int tab;
        const char *file;
    } shots[] = {{0, "routes.png"}, {1, "stats.png"}, {2, "features.png"}};
    for (const auto &shot : shots) {
        vm->setActiveTab(shot.tab);
        settle(kSettleMs);
        const QString path = out.absoluteFilePath(QString::fromLatin1(shot.file));
        if (!window->grabWindow().save(path))
            return fail(QStringLiteral("cannot write %1").arg(path));
        std::printf("%s\n", qPrintable(path));
    }
    std::fflush(stdout);
    vm->setActiveTab(0);
    return 0;
}
