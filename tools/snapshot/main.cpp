// tindravel-snapshot OUTPUT_DIR [PREFIX]: renders the panel offscreen against
// the relay at TINDRAVEL_BASE_URL once the profile, routes and statistics have
// arrived, and writes one picture per tab: PREFIXroutes.png, PREFIXstats.png,
// PREFIXfeatures.png. The labels follow the locale, as in the app
// (LC_ALL=de_DE.UTF-8 for German); QT_SCALE_FACTOR=2 gives a 2x picture; and
// TINDRAVEL_SNAPSHOT_PALETTE=dark draws on a dark desktop palette, since an
// offscreen platform has no desktop theme to take one from.
//
// TINDRAVEL_SNAPSHOT_AWAIT_NO_ANSWER=1 pictures the panel once the relay has
// stopped answering: after the data has arrived the tool polls on the Stats
// tab, prints "stop the relay now" on stderr and waits (up to a minute) for the
// panel's notice, which the caller brings about by stopping the relay.

#include "api/http_client.h"
#include "state/relay_reachability.h"
#include "ui/app_state.h"
#include "ui/quick_setup.h"
#include "ui/translations.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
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
// Longest wait for the relay to stop answering, when asked to picture that.
constexpr int kNoAnswerTimeoutMs = 60000;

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

// A dark desktop palette, after the common dark themes (a grey-blue window,
// near-white text, a blue highlight).
QPalette darkPalette()
{
    const QColor window(0x31, 0x36, 0x3b);
    const QColor text(0xef, 0xf0, 0xf1);
    const QColor base(0x23, 0x26, 0x29);
    const QColor highlight(0x3d, 0xae, 0xe9);
    QPalette palette(text, window, window.lighter(130), window.darker(130), window.darker(115),
                     text, text, base, window);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, text.darker(150));
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(170));
    palette.setColor(QPalette::Disabled, QPalette::Text, text.darker(170));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, text.darker(170));
    return palette;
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
    installTranslation(app);
    const QByteArray paletteName = qgetenv("TINDRAVEL_SNAPSHOT_PALETTE");
    if (paletteName == "dark")
        QGuiApplication::setPalette(darkPalette());
    else if (!paletteName.isEmpty())
        return fail(QStringLiteral("TINDRAVEL_SNAPSHOT_PALETTE is \"dark\" or unset"));

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 && args.size() != 3)
        return fail(QStringLiteral("usage: tindravel-snapshot OUTPUT_DIR [PREFIX]"));
    const QDir out(args.at(1));
    const QString prefix = args.value(2);
    if (!QDir().mkpath(out.path()))
        return fail(QStringLiteral("cannot create %1").arg(out.path()));

    const bool awaitNoAnswer = qgetenv("TINDRAVEL_SNAPSHOT_AWAIT_NO_ANSWER") == "1";

    RelayReachability reachability(HttpClient::shared());
    const RelayViewModel::Ptr vm = RelayViewModel::create();
    AppState state(vm, &reachability);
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
    if (awaitNoAnswer) {
        vm->setActiveTab(1);
        settle(kSettleMs);
        std::fputs("tindravel-snapshot: stop the relay now\n", stderr);
        if (!runUntil([&] { return !reachability.isAnswering(); }, kNoAnswerTimeoutMs))
            return fail(QStringLiteral("the relay kept answering"));
    }

    const struct
    {
        int tab;
        const char *file;
    } shots[] = {{0, "routes.png"}, {1, "stats.png"}, {2, "features.png"}};
    for (const auto &shot : shots) {
        vm->setActiveTab(shot.tab);
        settle(kSettleMs);
        const QString path = out.absoluteFilePath(prefix + QString::fromLatin1(shot.file));
        if (!window->grabWindow().save(path))
            return fail(QStringLiteral("cannot write %1").arg(path));
        std::printf("%s\n", qPrintable(path));
    }
    std::fflush(stdout);
    vm->setActiveTab(0);
    return 0;
}
