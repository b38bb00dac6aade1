// Every saved fuzz input, and every fixture, through every fuzz target's checks:
// inputs that once broke something stay fixed, in the sanitizer build too. The
// fixtures seed the fuzzer, so they are held to be documents that read.

#include "api/readers.h"
#include "api/routes.h"
#include "fuzz_targets.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class FuzzInputsTest : public QObject
{
    Q_OBJECT

private slots:
    void inputsPassEveryTarget_data();
    void inputsPassEveryTarget();
    void fixturesRead();
};

void FuzzInputsTest::inputsPassEveryTarget_data()
{
    QTest::addColumn<QString>("path");
    // Regressions sit in a folder per target, but any input may break any target.
    const QStringList roots = {u"" TINDRAVEL_TEST_DATA ""_s, u"" TINDRAVEL_FUZZ_SEEDS ""_s};
    int found = 0;
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QTest::newRow(qPrintable(QDir(root).relativeFilePath(path))) << path;
            ++found;
        }
    }
    if (found == 0)
        qFatal("no inputs under %s", TINDRAVEL_TEST_DATA);
}

void FuzzInputsTest::inputsPassEveryTarget()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    // A broken invariant aborts inside the target, which fails this test.
    for (const fuzz::Target &target : fuzz::kTargets)
        target.run(input);
}

void FuzzInputsTest::fixturesRead()
{
    QDirIterator it(u"" TINDRAVEL_TEST_DATA ""_s, {u"*.json"_s}, QDir::Files);
    int read = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        const QString name = it.fileName();
        if (name.startsWith(u"profile"))
            QVERIFY2(readUserProfile(body), qPrintable(name));
        else if (name.startsWith(u"stats"))
            QVERIFY2(readServerStats(body), qPrintable(name));
        else if (name.startsWith(u"routes"))
            QVERIFY2(!parseRoutes(body).isEmpty(), qPrintable(name));
        else
            QFAIL(qPrintable(u"fixture of no known kind: "_s + name));
        ++read;
    }
    QVERIFY(read > 0);
}

QTEST_GUILESS_MAIN(FuzzInputsTest)
#include "tst_fuzz_inputs.moc"
