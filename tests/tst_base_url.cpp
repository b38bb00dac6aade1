// The base URL's shape: http or https, a host, an optional port and path prefix
// and nothing else. One that cannot be used makes no request at all, and the
// app says once, at start, what is wrong with it.

#include "state/base_url.h"
#include "state/relay_view_model.h"
#include "support/fake_relay.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class BaseUrlTest : public QObject
{
    Q_OBJECT

private slots:
    void shape_data();
    void shape();
    void settingNamesItsSourceAndKeepsSecrets();
    void unusableUrlSendsNothing_data();
    void unusableUrlSendsNothing();
    void pathPrefixLeadsEveryPath();
    void appSaysOnceWhatIsWrong();
};

void BaseUrlTest::shape_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("usable");

    QTest::newRow("loopback and port") << u"http://127.0.0.1:7777"_s << true;
    QTest::newRow("https, name, no port") << u"https://relay.example"_s << true;
    QTest::newRow("path prefix") << u"http://relay.example:8080/api/v1"_s << true;
    QTest::newRow("IPv6 literal") << u"http://[::1]:7777"_s << true;
    QTest::newRow("scheme and host in capitals") << u"HTTP://RELAY.EXAMPLE:1"_s << true;
    QTest::newRow("escaped path character") << u"http://h/%7Euser"_s << true;

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("no scheme") << u"relay.example:7777"_s << false;
    QTest::newRow("other scheme") << u"ftp://relay.example"_s << false;
    QTest::newRow("one slash") << u"http:/relay.example"_s << false;
    QTest::newRow("no host") << u"http://"_s << false;
    QTest::newRow("port without host") << u"http://:7777"_s << false;
    QTest::newRow("empty port") << u"http://h:"_s << false;
    QTest::newRow("port 0") << u"http://h:0"_s << false;
    QTest::newRow("port out of range") << u"http://h:65536"_s << false;
    QTest::newRow("port not a number") << u"http://h:port"_s << false;
    QTest::newRow("query") << u"http://h:7777?x"_s << false;
    QTest::newRow("empty query") << u"http://h?"_s << false;
    QTest::newRow("query after a path") << u"http://h/a?x=1"_s << false;
    QTest::newRow("fragment") << u"http://h:7777#x"_s << false;
    QTest::newRow("empty fragment") << u"http://h#"_s << false;
    QTest::newRow("user and password") << u"http://user:secret@h:7777"_s << false;
    QTest::newRow("user") << u"http://user@h"_s << false;
    QTest::newRow("empty user") << u"http://@h"_s << false;
    QTest::newRow("trailing slash") << u"http://h/"_s << false;
    QTest::newRow("path with trailing slash") << u"http://h/api/"_s << false;
    QTest::newRow("empty segment") << u"http://h//api"_s << false;
    QTest::newRow("dot segment") << u"http://h/./api"_s << false;
    QTest::newRow("dot-dot segment") << u"http://h/api/.."_s << false;
    QTest::newRow("space") << u"http://h /api"_s << false;
    QTest::newRow("tab at the end") << u"http://h\t"_s << false;
    QTest::newRow("line break") << u"http://h\n/api"_s << false;
    QTest::newRow("broken escape") << u"http://h/%zz"_s << false;
}

void BaseUrlTest::shape()
{
    QFETCH(QString, url);
    QFETCH(bool, usable);
    const QString problem = baseUrlProblem(url);
    QVERIFY2(problem.isEmpty() == usable, qPrintable(problem));
}

void BaseUrlTest::settingNamesItsSourceAndKeepsSecrets()
{
    const QByteArray saved = qgetenv("TINDRAVEL_BASE_URL");

    qputenv("TINDRAVEL_BASE_URL", "http://127.0.0.1:7777/relay//");
    QCOMPARE(baseUrlSetting(), u"http://127.0.0.1:7777/relay"_s);
    QCOMPARE(baseUrlSettingProblem(), QString());

    qputenv("TINDRAVEL_BASE_URL", "http://me:hunter2@127.0.0.1:7777");
    const QString problem = baseUrlSettingProblem();
    QVERIFY2(problem.startsWith(u"TINDRAVEL_BASE_URL "_s), qPrintable(problem));
    QVERIFY2(problem.contains(u"password"_s), qPrintable(problem));
    QVERIFY2(!problem.contains(u"hunter2"_s) && !problem.contains(u'\n'), qPrintable(problem));

    // Unset, the build's default applies, and it must be usable.
    qunsetenv("TINDRAVEL_BASE_URL");
    QCOMPARE(baseUrlSettingProblem(), QString());
    qputenv("TINDRAVEL_BASE_URL", saved);
}

void BaseUrlTest::unusableUrlSendsNothing_data()
{
    QTest::addColumn<QString>("url"); // %1 is the relay's host and port

    // Before, the fragment cut every path off ("GET /"), the query swallowed it
    // ("GET /?x/me/profile"), and credentials went out with every request.
    QTest::newRow("fragment") << u"http://%1#x"_s;
    QTest::newRow("query") << u"http://%1?x"_s;
    QTest::newRow("query after a path") << u"http://%1/relay?x"_s;
    QTest::newRow("credentials") << u"http://user:secret@%1"_s;
    QTest::newRow("empty path segment") << u"http://%1//relay"_s;
}

void BaseUrlTest::unusableUrlSendsNothing()
{
    QFETCH(QString, url);
    FakeRelay relay;
    const QString hostAndPort = relay.baseUrl().mid(int(strlen("http://")));
    {
        const RelayViewModel::Ptr vm = RelayViewModel::create(url.arg(hostAndPort));
        vm->setActiveTab(1);
        vm->selectRoute(Route{"DEpx", "DE", "p", "x", ""});
        vm->setShare(true);
        vm->setFeature("f", true);
        vm->runAdminAction("kill_by_id", "wg0");
        vm->refreshAll();
        // Past the actions' re-reads (0.5 s): none of them may send either.
        QTest::qWait(700);
    }
    // The same relay is heard from a usable base URL: all it ever got is these three.
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_COMPARE(relay.requests().size(), 3);
    QStringList paths;
    for (const RecordedRequest &request : relay.requests())
        paths << QString::fromLatin1(request.method) + u' ' + request.path;
    paths.sort();
    QCOMPARE(paths, (QStringList{u"GET /me/profile"_s, u"GET /routes"_s, u"GET /stats"_s}));
}

void BaseUrlTest::pathPrefixLeadsEveryPath()
{
    FakeRelay relay;
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl() + u"/relay/v1"_s);
    QTRY_COMPARE(relay.count("GET", u"/relay/v1/stats"_s), 1);
    QCOMPARE(relay.count("GET", u"/relay/v1/me/profile"_s), 1);
    QCOMPARE(relay.count("GET", u"/relay/v1/routes"_s), 1);
}

void BaseUrlTest::appSaysOnceWhatIsWrong()
{
    FakeRelay relay;
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TINDRAVEL_BASE_URL"_s, relay.baseUrl() + u"#x"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Its own instance lock, whatever else runs.
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TINDRAVEL_APP_BINARY));
    QVERIFY(app.waitForStarted());

    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardError()).contains("fragment"), 20000);
    // The relay answers from this thread's loop; give the app time to have sent, were it to.
    QTest::qWait(1500);
    said += app.readAllStandardError();
    app.kill();
    app.waitForFinished();

    const QList<QByteArray> lines = said.split('\n');
    QCOMPARE(
        std::count_if(lines.begin(), lines.end(),
                      [](const QByteArray &line) { return line.contains("TINDRAVEL_BASE_URL"); }),
        1);
    QCOMPARE(relay.requests().size(), 0);
}

QTEST_GUILESS_MAIN(BaseUrlTest)
#include "tst_base_url.moc"
