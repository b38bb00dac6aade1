#include "single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 500;
// How long a launch waits for the lock's holder to listen: it may be starting.
constexpr int kAnswerDeadlineMs = 3000;
constexpr int kRetryMs = 50;
constexpr QByteArrayView kShowRequest = "show\n";

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder only this user can write to: a real directory (not a link) that
// this user owns, which neither group nor others may write to or enter.
bool isPrivateFolder(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The folder that holds the socket and the lock.
QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    return QDir::tempPath() + QStringLiteral("/tindravel-%1").arg(::geteuid());
}

// The user id of the process at the other end of a local socket.
std::optional<uid_t> peerUid(qintptr descriptor)
{
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isSameUser(const QLocalSocket &socket)
{
    return peerUid(socket.socketDescriptor()) == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
    // An instance on its way out takes no more requests: a launch meanwhile
    // waits for the lock instead of handing "show" to a panel about to go.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_server.close(); });
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isSameUser(*socket)) {
                socket->disconnectFromServer();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains('\n'))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::socketPath()
{
    // The display name may hold characters a file name must not; hash it.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY") + '|' + qgetenv("DISPLAY");
    const QByteArray digest =
        QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(16);
    return socketFolder() + QStringLiteral("/tindravel-%1").arg(QString::fromLatin1(digest));
}

bool SingleInstance::forwardToRunningInstance()
{
    const QString path = socketPath();
    const QString folder = QFileInfo(path).path();
    // Made private from the start; one that exists already must prove to be ours.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        m_problem = QStringLiteral("cannot create %1: %2").arg(folder, errorText(errno));
        return false;
    }
    if (!isPrivateFolder(folder)) {
        m_problem = QStringLiteral("%1 belongs to another user or is open to others").arg(folder);
        return false;
    }
    // Whether it became the instance or cannot become it, this process starts.
    const QDeadlineTimer deadline(kAnswerDeadlineMs);
    for (;;) {
        if (becomeTheInstance(path) || !m_problem.isEmpty())
            return false;
        switch (askTheInstance(path, deadline)) {
        case Asked::Shown:
            return true;
        case Asked::Refused:
            return false;
        case Asked::NoAnswer:
            break;
        }
        // The holder may be starting, or ending: then the lock soon comes free.
        if (deadline.hasExpired()) {
            m_problem = QStringLiteral("the instance holding the lock does not answer");
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::becomeTheInstance(const QString &path)
{
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        m_problem = QStringLiteral("cannot open the lock file: %1").arg(errorText(errno));
        return false;
    }
    // Held for the process's whole life and let go by the system when it ends,
    // however it ends: launches at the same moment find exactly one holder.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        if (error != EWOULDBLOCK)
            m_problem = QStringLiteral("cannot take the lock: %1").arg(errorText(error));
        return false;
    }
    // With the lock held, a socket at the path is one a crashed instance left.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        m_problem = QStringLiteral("cannot remove the old socket: %1").arg(errorText(errno));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_problem.isEmpty() && !m_server.listen(path))
        m_problem = QStringLiteral("cannot listen: %1").arg(m_server.errorString());
    if (m_problem.isEmpty())
        return true;
    // Unable to serve, this process lets a later launch become the instance.
    ::close(m_lockFd);
    m_lockFd = -1;
    return false;
}

SingleInstance::Asked SingleInstance::askTheInstance(const QString &path,
                                                    const QDeadlineTimer &deadline)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    if (!probe.waitForConnected(
            int(std::clamp<qint64>(deadline.remainingTime(), 1, kConnectTimeoutMs))))
        return Asked::NoAnswer;
    if (!isSameUser(probe)) {
        probe.abort();
        m_problem = QStringLiteral("the socket is held by another user");
        return Asked::Refused;
    }
    const bool sent =
        probe.write(kShowRequest.data(), kShowRequest.size()) == kShowRequest.size() &&
        (probe.waitForBytesWritten(kConnectTimeoutMs) || probe.bytesToWrite() == 0);
    probe.disconnectFromServer();
    if (!sent) {
        m_problem = QStringLiteral("the running instance did not take the request");
        return Asked::Refused;
    }
    return Asked::Shown;
}
