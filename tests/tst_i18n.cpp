// The fixed labels in German and Russian: every label has its translation,
// the desktop's language is chosen at start, and nothing else changes: relay
// texts stay verbatim and numbers stay unlocalized.

#include "support/panel_fixture.h"
#include "ui/translations.h"
#include "ui/tray_controller.h"

#include <QApplication>
#include <QMenu>
#include <QTranslator>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

using namespace Qt::StringLiterals;
using namespace panel_fixture;

namespace {

// The fixed labels, by the context (view or class) that shows them.
const QList<std::pair<const char *, const char *>> kLabels{
    {"Main", "Tindravel"},
    {"PanelView", "Tindravel"},
    {"PanelView", "Routes"},
    {"PanelView", "Stats"},
    {"PanelView", "Features"},
    {"PanelView", "Up: %1"},
    {"PanelView", "Quit"},
    {"RoutesView", "Share"},
    {"RoutesView", "80% Loss"},
    {"RoutesView", "Refresh"},
    {"RoutesView", "current"},
    {"RoutesView", "Routes"},
    {"StatsView", "No active servers"},
    {"StatsView", "Stats"},
    {"FeaturesView", "Features"},
    {"SegmentedPicker", "Tabs"},
    {"ServerCard", "Download"},
    {"ServerCard", "Upload"},
    {"TrayController", "Tindravel"},
    {"TrayController", "Open Tindravel"},
    {"TrayController", "Quit"},
    {"TrayController", "Tindravel — no answer from the relay"},
    {"RelayReachability", "No answer from the relay since %1"},
    {"RelayReachability", "No answer from the relay"},
    {"TindravelApp", "Tindravel"},
};

// What the panel must read under each translated locale.
struct Expected
{
    QStringList picker;
    QString upPrefix;
    QString quit;
    QString share;
    QString loss;
    QString noServers;
    QStringList trayMenu;
    QString noticeSince; // followed by the time
    QString trayNoAnswer;
};

const QHash<QLocale::Language, Expected> kExpected{
    {QLocale::German,
     {{u"Routen"_s, u"Statistik"_s, u"Funktionen"_s},
      u"Laufzeit: "_s,
      u"Beenden"_s,
      u"Teilen"_s,
      u"80% Verlust"_s,
      u"Keine aktiven Server"_s,
      {u"Tindravel öffnen"_s, u"Beenden"_s},
      u"Keine Antwort vom Relay seit "_s,
      u"Tindravel — keine Antwort vom Relay"_s}},
    {QLocale::Russian,
     {{u"Маршруты"_s, u"Статистика"_s, u"Функции"_s},
      u"В работе: "_s,
      u"Выход"_s,
      u"Раздача"_s,
      u"Потери 80%"_s,
      u"Нет активных серверов"_s,
      {u"Открыть Tindravel"_s, u"Выход"_s},
      u"Нет ответа от ретранслятора с "_s,
      u"Tindravel — нет ответа от ретранслятора"_s}},
};

// The language the environment asks for, as a desktop session sets it.
QString requestedLanguage()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.left(2);
    }
    return {};
}

} // namespace

class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpRendering(); }

    void everyLabelIsTranslated_data();
    void everyLabelIsTranslated();
    void panelSpeaksTheDesktopLanguage();
};

void TranslationsTest::everyLabelIsTranslated_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");

    for (const char *language : {"de", "ru"}) {
        for (const auto &[context, source] : kLabels)
            QTest::addRow("%s %s %s", language, context, source)
                << QString::fromLatin1(language) << QByteArray(context) << QByteArray(source);
    }
}

void TranslationsTest::everyLabelIsTranslated()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QTranslator translator;
    QVERIFY(translator.load(u"tindravel_"_s + language, QString::fromLatin1(kTranslationsDir)));

    const QString translated = translator.translate(context, source);
    QVERIFY2(!translated.isEmpty(), "no translation");
    // The product name stays; every other label changes.
    QCOMPARE(translated == QString::fromLatin1(source),
             source.contains("Tindravel") && !source.contains(' '));
    // An inserted value keeps its place holder.
    QCOMPARE(translated.count(u"%1"_s), source.count("%1"));
}

void TranslationsTest::panelSpeaksTheDesktopLanguage()
{
    const QString requested = requestedLanguage();
    if (requested != u"de" && requested != u"ru")
        QSKIP("run under LC_ALL=de_DE.UTF-8 or LC_ALL=ru_RU.UTF-8 (ctest does both)");
    // A locale that is asked for but not installed leaves the C library in "C", and
    // the test would then prove nothing about a real German or Russian desktop.
    const QByteArray messages = std::setlocale(LC_MESSAGES, nullptr);
    QVERIFY2(messages.startsWith(requested.toLatin1()),
             qPrintable(u"the C library runs in \"%1\": generate the locale (locale-gen)"_s.arg(
                 QString::fromLatin1(messages))));
    const Expected expected = kExpected.value(QLocale::system().language());
    QVERIFY2(!expected.picker.isEmpty(), qPrintable(QLocale::system().name()));

    QVERIFY(installTranslation(*QCoreApplication::instance()));
    PanelFixture f;
    // Relay texts that happen to be the panel's own English labels stay as sent.
    f.relay.respondGet(u"/me/profile"_s, R"({"user":"Quit","current":"de-1","provider":"p",
        "features":[{"name":"Share","desc":"Routes","value":false}]})");
    f.relay.respondGet(u"/routes"_s, R"([{"code":"de","name":"Stats","provider":"Features"}])");
    QVERIFY(f.ready());

    QStringList picker;
    for (int tag = 0; tag < 3; ++tag)
        picker.append(f.item(u"segment%1"_s.arg(tag))->property("text").toString());
    QCOMPARE(picker, expected.picker);
    QCOMPARE(f.item(u"quitButton"_s)->property("text").toString(), expected.quit);
    QCOMPARE(f.item(u"shareSwitch"_s)->property("text").toString(), expected.share);
    QCOMPARE(f.item(u"lossSwitch"_s)->property("text").toString(), expected.loss);
    // The uptime itself is the relay's figure in the fixed format.
    QCOMPARE(f.item(u"uptimeLabel"_s)->property("text").toString(), expected.upPrefix + u"1h 2m"_s);

    // Numbers and the card texts as the formatters write them, whatever the language.
    QVERIFY(f.showTab(1));
    QQuickItem *card = f.serverCard(u"wg1"_s);
    QCOMPARE(itemNamed(card, u"downTraffic"_s)->property("text").toString(), u"1.5KB"_s);
    QCOMPARE(itemNamed(card, u"upSpeed"_s)->property("text").toString(), u"(512.0B/s)"_s);
    QCOMPARE(itemNamed(card, u"pingText"_s)->property("text").toString(), u"20.000 ms"_s);
    QCOMPARE(itemNamed(card, u"usersText"_s)->property("text").toString(), u"9 users"_s);
    QCOMPARE(itemNamed(card, u"tinyBtn_Kill"_s)->property("text").toString(), u"Kill"_s);

    f.vm->loadProfile();
    f.vm->loadRoutes();
    QTRY_COMPARE(f.item(u"userLabel"_s)->property("text").toString(), u"Quit"_s);
    f.vm->setActiveTab(0);
    QTRY_VERIFY(f.routeRow(u"Stats"_s));
    QCOMPARE(itemNamed(f.routeRow(u"Stats"_s), u"routeProvider"_s)->property("text").toString(),
             u"Features"_s);
    f.vm->setActiveTab(2);
    QTRY_VERIFY(f.featureCard(u"Share"_s));
    QCOMPARE(itemNamed(f.featureCard(u"Share"_s), u"featureName"_s)->property("text").toString(),
             u"Share"_s);
    QCOMPARE(itemNamed(f.featureCard(u"Share"_s), u"featureDesc"_s)->property("text").toString(),
             u"Routes"_s);
    f.vm->setActiveTab(1);
    f.relay.respondGet(u"/stats"_s, R"({"servers":{}})");
    f.vm->loadStats();
    QTRY_VERIFY(f.item(u"noServers"_s) && f.item(u"noServers"_s)->isVisible());
    QCOMPARE(f.item(u"noServers"_s)->property("text").toString(), expected.noServers);

    // The tray menu, built after the translation is installed, as at start.
    TrayController tray(f.window, QIcon());
    QStringList menu;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *m = qobject_cast<QMenu *>(widget)) {
            for (QAction *action : m->actions()) {
                if (!action->isSeparator())
                    menu.append(action->text());
            }
        }
    }
    QCOMPARE(menu, expected.trayMenu);
    tray.setRelayAnswering(false);
    QCOMPARE(tray.toolTip(), expected.trayNoAnswer);

    // The notice keeps the time of the last answer in the fixed digits.
    f.relay.hang("GET", u"/stats"_s);
    f.reachability->setTimingForTesting(std::chrono::milliseconds(300), {});
    f.vm->loadStats();
    QTRY_VERIFY(!f.reachability->isAnswering());
    const QTime at = f.reachability->lastAnswer().time();
    QCOMPARE(f.text(u"relayNoticeText"_s),
             expected.noticeSince + QString::asprintf("%02d:%02d", at.hour(), at.minute()));
}

QTEST_MAIN(TranslationsTest)
#include "tst_i18n.moc"
