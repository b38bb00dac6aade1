// tindravel-relay-sim: a relay control API on the local machine for demos and
// tests of the app. Prints "listening ADDRESS:PORT" once bound, then one line
// per request served.

#include "relay_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr quint16 kDefaultPort = 7777;

// Each line goes out at once, so that a reader on a pipe sees it as it happens.
void printLine(const QString &line)
{
    // The QByteArray that toUtf8() returns lives until the end of the statement, long enough for
    // fputs to read its data.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Returns 2 so that main can report a bad argument and leave in one statement. A failed bind uses
// it for the message alone and exits with 1, which lets a caller tell the two apart.
int fail(const QString &message)
{
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tindravel-relay-sim"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Serves a simulated relay control API and prints every request it serves."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"port"_s, u"Port to listen on (default 7777; 0 picks one)."_s,
                                 u"[port]"_s);
    const QCommandLineOption listenOption(u"listen"_s, u"Address to bind instead of 127.0.0.1."_s,
                                          u"address"_s, u"127.0.0.1"_s);
    const QCommandLineOption seedOption(u"seed"_s, u"Seed of the statistics' random walk."_s,
                                        u"number"_s, QString::number(RelaySimulator::kDefaultSeed));
    parser.addOption(listenOption);
    parser.addOption(seedOption);
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return fail(u"expected at most one argument, the port"_s);
    quint16 port = kDefaultPort;
    if (!positional.isEmpty()) {
        bool valid = false;
        // toUShort() reports failure for anything outside 0 to 65535, so 70000 is refused here
        // rather than wrapped to 4464.
        port = positional.first().toUShort(&valid);
        if (!valid)
            return fail(u"not a port: "_s + positional.first());
    }

    QHostAddress address;
    if (!address.setAddress(parser.value(listenOption)))
        return fail(u"not an IP address: "_s + parser.value(listenOption));

    bool validSeed = false;
    const quint64 seed = parser.value(seedOption).toULongLong(&validSeed);
    if (!validSeed)
        return fail(u"not a seed: "_s + parser.value(seedOption));

    RelaySimulator simulator(seed);
    const quint16 bound = simulator.listen(address, port);
    if (bound == 0) {
        fail(u"cannot listen on %1 port %2"_s.arg(address.toString()).arg(port));
        return 1;
    }
    // An IPv6 address contains colons itself, so it goes in brackets to keep the port readable:
    // ::1 on 7777 prints as [::1]:7777.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    // Prints the port that listen() returned, since a requested 0 is replaced by a free one.
    printLine(u"listening %1:%2"_s.arg(host).arg(bound));

    // Requests are served from the event loop, which starts on the next line, so connecting after
    // the first line is printed loses none and keeps that line first.
    QObject::connect(&simulator, &RelaySimulator::requestServed, &printLine);
    return QCoreApplication::exec();
}
