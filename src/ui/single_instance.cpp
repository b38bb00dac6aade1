/*
 * Lets a later process hand over to the first one through a local socket, whose name both derive
 * from the user id and the display variables. The object first tries as a client; only when no
 * connection comes about does it become the server, and the handler set up in the constructor then
 * turns incoming requests into activationRequested().
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr QByteArrayView kShowRequest = "show\n";

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so take them until none is left.
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains('\n'))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString SingleInstance::socketName()
{
    // The display name may hold characters a socket name must not; hash it.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY") + '|' + qgetenv("DISPLAY");
    const QByteArray digest =
        QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("tindravel-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

bool SingleInstance::forwardToRunningInstance()
{
    const QString name = socketName();
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.write(kShowRequest.data(), kShowRequest.size());
        // The caller's event loop is not running yet, so this wait pushes the buffered request out
        // before the process ends.
        probe.waitForBytesWritten(kConnectTimeoutMs);
        probe.disconnectFromServer();
        return true;
    }
    // Nobody answered: a socket file left by a crashed instance must not block us.
    QLocalServer::removeServer(name);
    // Must come before listen(), which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(name);
    return false;
}
