#include "api/readers.h"
#include "api/routes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString corpusDir()
{
    const QByteArray shared = qgetenv("TINDRAVEL_SHARED_DIR");
    const QString root =
        shared.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath() + u"/../../shared"_s
                         : QString::fromLocal8Bit(shared);
    return QDir::cleanPath(root + u"/testdata/json-conformance"_s);
}

// The first byte that is not JSON whitespace decides the top-level kind.
char topLevelStart(const QByteArray &text)
{
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return c;
    }
    return '\0';
}

} // namespace

// Every file of a public JSON parsing corpus through both response readers and
// the routes parser. y_ files are valid JSON, n_ files are not, and i_ files are
// left to the implementation: those only have to be survived.
class TestConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void corpusFile_data();
    void corpusFile();

private:
    QDir m_dir;
};

void TestConformance::initTestCase()
{
    m_dir.setPath(corpusDir());
    if (!m_dir.exists())
        QSKIP(qPrintable(u"JSON conformance corpus not found at "_s + m_dir.path() +
                         u"; set TINDRAVEL_SHARED_DIR to the directory holding testdata/"_s));
    QVERIFY2(!m_dir.entryList({u"*.json"_s}, QDir::Files).isEmpty(),
             qPrintable(u"no .json files in "_s + m_dir.path()));
}

void TestConformance::corpusFile_data()
{
    QTest::addColumn<QByteArray>("text");

    for (const QString &name : m_dir.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        QFile file(m_dir.filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

void TestConformance::corpusFile()
{
    QFETCH(QByteArray, text);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    // Every reader runs on every file, so that i_ files are exercised too.
    const bool profileRead = readUserProfile(text).has_value();
    const bool statsRead = readServerStats(text).has_value();
    const qsizetype routeCount = parseRoutes(text).size();

    if (name.startsWith(u"n_")) {
        QVERIFY2(!profileRead, "invalid JSON read as a profile");
        QVERIFY2(!statsRead, "invalid JSON read as statistics");
        QCOMPARE(routeCount, 0);
    } else if (name.startsWith(u"y_")) {
        const char start = topLevelStart(text);
        if (start == '{') {
            // None of the corpus's objects uses a key of either record, so all must read.
            QVERIFY2(profileRead, "valid JSON object not read as a profile");
            QVERIFY2(statsRead, "valid JSON object not read as statistics");
        } else {
            QVERIFY2(!profileRead, "top level is not an object");
            QVERIFY2(!statsRead, "top level is not an object");
            if (start != '[')
                QCOMPARE(routeCount, 0);
        }
    }
}

QTEST_APPLESS_MAIN(TestConformance)
#include "tst_conformance.moc"
