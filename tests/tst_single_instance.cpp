// One instance per user and display. Whatever another local user puts where the
// socket belongs never receives a launch's request and never keeps a launch from
// starting; a stale socket is replaced; launches at the same moment end with one
// instance. The cases with another user need root (to become `nobody`) and are
// skipped elsewhere.

#include "support/fake_relay.h"
#include "ui/single_instance.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The environment variables the socket's place depends on, restored afterwards.
class PlaceEnvironment
{
public:
    PlaceEnvironment()
    {
        for (const char *name : kNames)
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~PlaceEnvironment()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    static constexpr const char *kNames[] = {"XDG_RUNTIME_DIR", "TMPDIR"};
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

sockaddr_un socketAddress(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(),
                std::min(size_t(encoded.size()) + 1, sizeof address.sun_path - 1));
    return address;
}

// Binds a socket at `path` and closes it unlistened, as a crash would leave it.
bool leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(path);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Sends `text` to the listener at `path` as this process's user; false when none listens.
bool sendTo(const QString &path, const QByteArray &text)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(path);
    const bool sent =
        fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return sent;
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void anotherUsersSocketNeverStopsTheLaunch_data();
    void anotherUsersSocketNeverStopsTheLaunch();
    void folderNotPrivateIsRefused_data();
    void folderNotPrivateIsRefused();
    void appStartsWithoutTheLockAndSaysWhy();
    void staleSocketIsReplaced();
    void secondLaunchShowsTheFirst();
    void simultaneousLaunchesEndWithOneInstance();
    void aLaunchWhileTheInstanceEndsBecomesTheNext();
};

void SingleInstanceTest::anotherUsersSocketNeverStopsTheLaunch_data()
{
    // Whether the socket's place is the temp dir (sticky, open to all), else $XDG_RUNTIME_DIR.
    QTest::addColumn<bool>("sharedTemp");
    // The squatter's mode, then its arguments after the path and name.
    QTest::addColumn<QStringList>("squat");
    // Whether the squatter stays to receive.
    QTest::addColumn<bool>("listens");

    // The temp dir is everyone's: another user can take this user's folder name first.
    QTest::newRow("listener in a folder of its own")
        << true << QStringList{"folder", "0700"} << true;
    QTest::newRow("listener in a folder open to all")
        << true << QStringList{"folder", "0777"} << true;
    QTest::newRow("link to a folder of its own") << true << QStringList{"link"} << true;
    QTest::newRow("file it left, which cannot be removed") << true << QStringList{"file"} << false;
    // This user's own folder, with a socket another user listens on.
    QTest::newRow("listener of another user in the own folder")
        << false << QStringList{"peer"} << true;
}

void SingleInstanceTest::anotherUsersSocketNeverStopsTheLaunch()
{
    QFETCH(bool, sharedTemp);
    QFETCH(QStringList, squat);
    QFETCH(bool, listens);

    PlaceEnvironment restore;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    if (sharedTemp) {
        // Like /tmp: everybody may create here, nobody may remove another's entries.
        QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), 01777) == 0);
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.path()));
    }

    const QFileInfo socket(SingleInstance::socketPath());
    QVERIFY2(socket.path().startsWith(temp.path()), qPrintable(socket.filePath()));
    QProcess squatter;
    QStringList arguments{squat.first(), socket.path(), socket.fileName()};
    arguments += squat.mid(1);
    squatter.start(QStringLiteral(TINDRAVEL_SQUATTER), arguments);
    QVERIFY(squatter.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT(squatter.state() == QProcess::NotRunning ||
                                 (said += squatter.readAllStandardOutput()).contains("ready"),
                             10000);
    if (squatter.state() == QProcess::NotRunning && squatter.exitCode() == 77)
        QSKIP("no second user to squat with: needs root and a `nobody` user");
    QCOMPARE(squatter.state() == QProcess::Running, listens);
    if (!listens)
        QCOMPARE(squatter.exitCode(), 0);

    SingleInstance launch;
    QVERIFY2(!launch.forwardToRunningInstance(), "the launch gave up its start");
    QVERIFY2(!launch.lockProblem().isEmpty(), "the launch claims a lock it cannot hold");

    if (listens) {
        // The squatter serves one connection after another: once this marker shows,
        // whatever the launch sent has shown too.
        QVERIFY(sendTo(socket.filePath(), "marker\n"));
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT(
            (heard += squatter.readAllStandardOutput()).contains("got: marker"), 10000);
        QVERIFY2(!heard.contains("show"), heard.constData());
        squatter.kill();
        squatter.waitForFinished();
    }
}

void SingleInstanceTest::folderNotPrivateIsRefused_data()
{
    // What the folder in the temp dir is, made by this same user (no second user needed).
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("mode");

    QTest::newRow("open to others") << false << 0755;
    QTest::newRow("writable by the group") << false << 0730;
    QTest::newRow("link to a private folder") << true << 0700;
}

void SingleInstanceTest::folderNotPrivateIsRefused()
{
    QFETCH(bool, link);
    QFETCH(int, mode);

    PlaceEnvironment restore;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QByteArray folder = QFile::encodeName(QFileInfo(SingleInstance::socketPath()).path());
    const QByteArray made = link ? temp.path().toUtf8() + "/elsewhere" : folder;
    QVERIFY(::mkdir(made.constData(), mode_t(mode)) == 0);
    QVERIFY(::chmod(made.constData(), mode_t(mode)) == 0);
    if (link)
        QVERIFY(::symlink(made.constData(), folder.constData()) == 0);

    SingleInstance launch;
    QVERIFY(!launch.forwardToRunningInstance());
    QVERIFY2(!launch.lockProblem().isEmpty(), "a folder others can reach was used");
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(made) + u"/"_s +
                               QFileInfo(SingleInstance::socketPath()).fileName()));
}

void SingleInstanceTest::appStartsWithoutTheLockAndSaysWhy()
{
    FakeRelay relay;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString folder = temp.path() + u"/tindravel-%1"_s.arg(::geteuid());
    // This user's folder in the temp dir, but open to others: not one to trust.
    const QByteArray encoded = QFile::encodeName(folder);
    QVERIFY(::mkdir(encoded.constData(), 0755) == 0 && ::chmod(encoded.constData(), 0755) == 0);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.insert(u"TMPDIR"_s, temp.path());
    env.insert(u"TINDRAVEL_BASE_URL"_s, relay.baseUrl());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TINDRAVEL_APP_BINARY));
    QVERIFY(app.waitForStarted());
    // Started for real: it asks the relay for the profile.
    QTRY_VERIFY_WITH_TIMEOUT(relay.count("GET", u"/me/profile"_s) > 0, 20000);
    const QByteArray said = app.readAllStandardError();
    app.kill();
    app.waitForFinished();
    QCOMPARE(said.count("tindravel: starting without the one-instance lock: "), 1);
    QVERIFY2(said.contains(QFile::encodeName(folder)), said.constData());
}

void SingleInstanceTest::staleSocketIsReplaced()
{
    PlaceEnvironment restore;
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    // What a crashed instance leaves: a socket file nobody listens on.
    QVERIFY(leaveDeadSocket(SingleInstance::socketPath()));

    SingleInstance next;
    QVERIFY(!next.forwardToRunningInstance());
    QCOMPARE(next.lockProblem(), QString());
    QSignalSpy shown(&next, &SingleInstance::activationRequested);
    QVERIFY(sendTo(SingleInstance::socketPath(), "show\n"));
    QVERIFY(shown.wait(5000));
}

void SingleInstanceTest::secondLaunchShowsTheFirst()
{
    PlaceEnvironment restore;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // No runtime folder: the private folder in the temp dir, made and checked by the app.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));

    SingleInstance first;
    QVERIFY(!first.forwardToRunningInstance());
    QCOMPARE(first.lockProblem(), QString());
    const QFileInfo folder(QFileInfo(SingleInstance::socketPath()).path());
    QVERIFY(folder.isDir() && !folder.isSymLink());
    QCOMPARE(folder.ownerId(), ::geteuid());
    QCOMPARE((folder.permissions() & QFileDevice::Permissions(0x0077)).toInt(), 0);

    QSignalSpy shown(&first, &SingleInstance::activationRequested);
    SingleInstance second;
    QVERIFY(second.forwardToRunningInstance());
    QVERIFY(shown.wait(5000));
}

void SingleInstanceTest::simultaneousLaunchesEndWithOneInstance()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    constexpr int kLaunches = 3;

    // Each round starts from the socket the last round's instance left behind.
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<QProcess>> launches;
        for (int i = 0; i < kLaunches; ++i) {
            launches.push_back(std::make_unique<QProcess>());
            launches.back()->setProcessEnvironment(environment);
            launches.back()->start(QStringLiteral(TINDRAVEL_INSTANCE_PROBE));
        }
        const auto ended = [&] {
            int n = 0;
            for (const auto &launch : launches)
                n += launch->state() == QProcess::NotRunning;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended() == kLaunches - 1, 15000);

        QProcess *instance = nullptr;
        for (const auto &launch : launches) {
            if (launch->state() == QProcess::NotRunning) {
                QCOMPARE(launch->readAllStandardOutput(), "forwarded\n"_ba);
                QCOMPARE(launch->exitCode(), 0);
            } else {
                instance = launch.get();
            }
        }
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT(
            (heard += instance->readAllStandardOutput()).count("show") == kLaunches - 1, 10000);
        QVERIFY(heard.startsWith("primary\n"));
        instance->kill();
        instance->waitForFinished();
    }
}

void SingleInstanceTest::aLaunchWhileTheInstanceEndsBecomesTheNext()
{
    // The instance quits at a request and takes a second to end. A launch in
    // that second must not hand it "show" and exit, nor start without the lock:
    // it becomes the next instance.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    const auto launch = [&](const QStringList &arguments = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(TINDRAVEL_INSTANCE_PROBE), arguments);
        return process;
    };

    const auto ending = launch({u"--quit-on-show"_s});
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += ending->readAllStandardOutput()) == "primary\n", 10000);
    const auto asking = launch();
    QVERIFY(asking->waitForFinished(10000));
    QCOMPARE(asking->readAllStandardOutput(), "forwarded\n"_ba);
    QTRY_VERIFY_WITH_TIMEOUT((heard += ending->readAllStandardOutput()).endsWith("show\n"), 10000);
    QCOMPARE(ending->state(), QProcess::Running);

    const auto next = launch();
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += next->readAllStandardOutput()).endsWith('\n') ||
                                 next->state() == QProcess::NotRunning,
                             10000);
    said += next->readAllStandardOutput();
    QCOMPARE(said, "primary\n"_ba);
    // The old instance lets the lock go as it ends; its process may take a little
    // longer to exit (a sanitizer's leak check, say), but it does exit.
    QVERIFY(ending->state() == QProcess::NotRunning || ending->waitForFinished(10000));
    next->kill();
    next->waitForFinished();
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
