// One launch's single-instance check and nothing else, for the tests. Prints
// "forwarded" when a running instance took the request and ends; "unlocked:
// <why>" when it would start without the lock and ends; otherwise "primary",
// then "show" for every request a later launch sends, until it is stopped.
// With "--quit-on-show" it quits at the first request instead, and then takes
// a second to end, holding the lock, as an instance that is shutting down does.

#include "ui/single_instance.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SingleInstance instance;
    if (instance.forwardToRunningInstance()) {
        std::puts("forwarded");
        return 0;
    }
    if (!instance.lockProblem().isEmpty()) {
        std::printf("unlocked: %s\n", qPrintable(instance.lockProblem()));
        return 0;
    }
    std::puts("primary");
    std::fflush(stdout);
    const bool quitOnShow = app.arguments().contains(QStringLiteral("--quit-on-show"));
    QObject::connect(&instance, &SingleInstance::activationRequested, [quitOnShow] {
        std::puts("show");
        std::fflush(stdout);
        if (quitOnShow)
            QCoreApplication::quit();
    });
    const int status = QCoreApplication::exec();
    if (quitOnShow)
        QThread::sleep(1);
    return status;
}
