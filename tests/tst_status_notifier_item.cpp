// The app's own tray item and its menu as a StatusNotifierItem tray sees them: over a
// private session bus started here, with a fake StatusNotifierWatcher in a thread of
// its own and a "host" connection that calls the item the way GNOME's extension and
// Plasma do, and reads its properties and menu back through the bus.

#include "support/fake_tray_watcher.h"
#include "ui/dbus_menu.h"
#include "ui/status_notifier_item.h"
#include "ui/tindravel_app.h"
#include "ui/translations.h"
#include "ui/tray_controller.h"
#include "ui/tray_dbus_types.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTranslator>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

namespace {

constexpr auto kItemInterface = "org.kde.StatusNotifierItem";
constexpr auto kMenuInterface = "com.canonical.dbusmenu";
constexpr auto kItemPath = "/StatusNotifierItem";
constexpr auto kWatcherService = "org.kde.StatusNotifierWatcher";

// The name and path a registration points at (a bus name means /StatusNotifierItem).
struct Target
{
    QString service;
    QString path;
};

} // namespace

class StatusNotifierItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void registersWithTheWatcher();
    void registersWhenAWatcherComesUpLater();
    void registersAgainWhenTheWatcherComesBack();
    void properties_data();
    void properties();
    void iconPixmapsAreNetworkOrderARGB();
    void trayCalls_data();
    void trayCalls();
    void menuLayout();
    void menuErrorsAndGroups();
    void menuLabelsAreTranslated_data();
    void menuLabelsAreTranslated();
    void activateWithAPointAnchorsThePanel();
    void menuOpenAnchorsOnTheLastActivateAndQuitQuits();
    void openingTheMenuClosesThePanel();
    void onlyOneIconWhenTheTrayIsThere();
    void anXEmbedIconGoesWhenTheItemIsTaken();
    void theAppShowsOneIconOnly();

private:
    // A call from the host connection, waited for with the event loop running, since
    // the item answers from this thread.
    QDBusMessage hostCall(const QString &service, const QString &path, const QString &interface,
                          const QString &method, const QVariantList &arguments = {});
    QVariant hostProperty(const Target &target, const QString &interface, const QString &name);
    [[nodiscard]] Target targetOf(const StatusNotifierItem &item) const;
    // Returns once the fake has handled everything the app's connection sent it before:
    // a blocking question from that connection, answered in order behind them.
    void flushToWatcher();
    // The tray's dbusmenu Event `event` on the menu entry `id` of the item at `target`.
    void menuEvent(const Target &target, int id, const QString &event);

    QProcess m_daemon;
    QString m_address;
    std::unique_ptr<FakeWatcherService> m_service;
};

void StatusNotifierItemTest::initTestCase()
{
    QString error;
    m_address = startPrivateSessionBus(m_daemon, &error);
    if (m_address.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private session bus to test against: ") + error));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("host")).isConnected());
    m_service = std::make_unique<FakeWatcherService>(m_address);
    registerTrayDBusTypes();
}

void StatusNotifierItemTest::cleanupTestCase()
{
    m_service.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    if (m_daemon.state() != QProcess::NotRunning) {
        // By its pid, through QProcess: only the daemon started here.
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

void StatusNotifierItemTest::cleanup()
{
    if (!m_service)
        return;
    m_service->down();
    m_service->fake().clearRegistrations();
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(kWatcherService)));
}

QDBusMessage StatusNotifierItemTest::hostCall(const QString &service, const QString &path,
                                              const QString &interface, const QString &method,
                                              const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    QDBusPendingCallWatcher pending(QDBusConnection(QStringLiteral("host")).asyncCall(call));
    QSignalSpy finished(&pending, &QDBusPendingCallWatcher::finished);
    if (!pending.isFinished())
        finished.wait(10000);
    return pending.reply();
}

QVariant StatusNotifierItemTest::hostProperty(const Target &target, const QString &interface,
                                              const QString &name)
{
    const QDBusMessage reply =
        hostCall(target.service, target.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

Target StatusNotifierItemTest::targetOf(const StatusNotifierItem &item) const
{
    const QString as = item.registeredAs();
    if (as.startsWith(u'/'))
        return {QDBusConnection::sessionBus().baseService(), as};
    return {as, QString::fromLatin1(kItemPath)};
}

void StatusNotifierItemTest::flushToWatcher()
{
    QDBusMessage question = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << QString::fromLatin1(kWatcherService)
             << QStringLiteral("IsStatusNotifierHostRegistered");
    QCOMPARE(QDBusConnection::sessionBus().call(question).type(), QDBusMessage::ReplyMessage);
}

void StatusNotifierItemTest::menuEvent(const Target &target, int id, const QString &event)
{
    hostCall(target.service, u"/MenuBar"_qs, QString::fromLatin1(kMenuInterface),
             QStringLiteral("Event"), {id, event, QVariant::fromValue(QDBusVariant(0)), 0u});
}

void StatusNotifierItemTest::registersWithTheWatcher()
{
    QVERIFY(m_service->up(true));
    StatusNotifierItem item;
    QSignalSpy registered(&item, &StatusNotifierItem::registered);
    QVERIFY(item.publish());
    QVERIFY(registered.wait());
    QVERIFY(item.isRegistered());
    // By its path, from its own connection: the tray finds it on the caller's unique name.
    QCOMPARE(m_service->fake().registrations(),
             QStringList{QDBusConnection::sessionBus().baseService() + u' ' + item.registeredAs()});
    QCOMPARE(item.registeredAs(), QString::fromLatin1(kItemPath));
}

void StatusNotifierItemTest::registersWhenAWatcherComesUpLater()
{
    StatusNotifierItem item;
    QSignalSpy registered(&item, &StatusNotifierItem::registered);
    QVERIFY(item.publish());
    QVERIFY(!registered.wait(200));
    QVERIFY(!item.isRegistered());

    QVERIFY(m_service->up(true));
    QVERIFY(registered.wait());
    QCOMPARE(m_service->fake().registrations().size(), 1);
}

void StatusNotifierItemTest::registersAgainWhenTheWatcherComesBack()
{
    QVERIFY(m_service->up(true));
    StatusNotifierItem item;
    QSignalSpy registered(&item, &StatusNotifierItem::registered);
    QSignalSpy unregistered(&item, &StatusNotifierItem::unregistered);
    QVERIFY(item.publish());
    QVERIFY(registered.wait());

    // The panel restarts: its watcher goes, and a new one comes up.
    m_service->down();
    QVERIFY(unregistered.wait());
    QVERIFY(!item.isRegistered());
    QVERIFY(m_service->up(true));
    QVERIFY(registered.wait());
    QVERIFY(item.isRegistered());
    QCOMPARE(m_service->fake().registrations().size(), 2);
    QCOMPARE(m_service->fake().registrations().first(), m_service->fake().registrations().last());
}

void StatusNotifierItemTest::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("Category") << "Category" << QVariant(u"ApplicationStatus"_qs);
    QTest::newRow("Id") << "Id" << QVariant(u"tindravel"_qs);
    QTest::newRow("Title") << "Title" << QVariant(u"Tindravel"_qs);
    QTest::newRow("Status") << "Status" << QVariant(u"Active"_qs);
    QTest::newRow("IconName") << "IconName" << QVariant(u"tindravel-symbolic"_qs);
    QTest::newRow("IconThemePath") << "IconThemePath" << QVariant(u"/opt/tindravel/icons"_qs);
    QTest::newRow("ItemIsMenu") << "ItemIsMenu" << QVariant(false);
    QTest::newRow("Menu") << "Menu" << QVariant::fromValue(QDBusObjectPath(u"/MenuBar"_qs));
    QTest::newRow("WindowId") << "WindowId" << QVariant(0);
    QTest::newRow("AttentionIconName") << "AttentionIconName" << QVariant(QString());
}

void StatusNotifierItemTest::properties()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);

    QVERIFY(m_service->up(true));
    StatusNotifierItem item;
    item.setTitle(QStringLiteral("Tindravel"));
    item.setIcon(QStringLiteral("tindravel-symbolic"), QStringLiteral("/opt/tindravel/icons"),
                 QIcon());
    QVERIFY(item.publish());
    QTRY_VERIFY(item.isRegistered());
    QCOMPARE(hostProperty(targetOf(item), QString::fromLatin1(kItemInterface), name), expected);
}

void StatusNotifierItemTest::iconPixmapsAreNetworkOrderARGB()
{
    // One opaque red pixel: 0xffff0000 goes out as the bytes ff ff 00 00.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    const DBusIconPixmapList pixmaps = StatusNotifierItem::pixmapsOf(QIcon(red));
    QVERIFY(!pixmaps.isEmpty());
    for (const DBusIconPixmap &pixmap : pixmaps) {
        QCOMPARE(pixmap.argb.size(), qsizetype(pixmap.width) * pixmap.height * 4);
        QCOMPARE(pixmap.argb.left(4), QByteArray::fromHex("ffff0000"));
    }

    // And through the bus, with the tooltip's title.
    QVERIFY(m_service->up(true));
    StatusNotifierItem item;
    item.setIcon(QStringLiteral("tindravel-symbolic"), QString(), QIcon(red));
    item.setToolTip(QStringLiteral("Tindravel: no answer"));
    QVERIFY(item.publish());
    QTRY_VERIFY(item.isRegistered());
    const Target target = targetOf(item);
    DBusIconPixmapList sent;
    qvariant_cast<QDBusArgument>(
        hostProperty(target, QString::fromLatin1(kItemInterface), QStringLiteral("IconPixmap"))) >>
        sent;
    QCOMPARE(sent.size(), pixmaps.size());
    QCOMPARE(sent.first().argb, pixmaps.first().argb);
    DBusToolTip toolTip;
    qvariant_cast<QDBusArgument>(
        hostProperty(target, QString::fromLatin1(kItemInterface), QStringLiteral("ToolTip"))) >>
        toolTip;
    QCOMPARE(toolTip.title, u"Tindravel: no answer");
    QVERIFY(toolTip.text.isEmpty());
}

void StatusNotifierItemTest::trayCalls_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("Activate") << "Activate" << QVariantList{1182, 16}
                              << QByteArray(SIGNAL(activated(QPoint)))
                              << QVariant(QPoint(1182, 16));
    QTest::newRow("SecondaryActivate")
        << "SecondaryActivate" << QVariantList{1063, 778}
        << QByteArray(SIGNAL(secondaryActivated(QPoint))) << QVariant(QPoint(1063, 778));
    QTest::newRow("ContextMenu") << "ContextMenu" << QVariantList{10, 790}
                                 << QByteArray(SIGNAL(contextMenuRequested(QPoint)))
                                 << QVariant(QPoint(10, 790));
    QTest::newRow("ProvideXdgActivationToken")
        << "ProvideXdgActivationToken" << QVariantList{u"token-1"_qs}
        << QByteArray(SIGNAL(activationTokenProvided(QString))) << QVariant(u"token-1"_qs);
    // Scrolling does nothing, but is answered.
    QTest::newRow("Scroll") << "Scroll" << QVariantList{120, u"vertical"_qs} << QByteArray()
                            << QVariant();
}

void StatusNotifierItemTest::trayCalls()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArray, signal);
    QFETCH(QVariant, expected);

    QVERIFY(m_service->up(true));
    StatusNotifierItem item;
    QVERIFY(item.publish());
    QTRY_VERIFY(item.isRegistered());
    std::unique_ptr<QSignalSpy> spy;
    if (!signal.isEmpty())
        spy = std::make_unique<QSignalSpy>(&item, signal.constData());
    const Target target = targetOf(item);
    const QDBusMessage reply = hostCall(target.service, target.path,
                                        QString::fromLatin1(kItemInterface), method, arguments);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    if (spy) {
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->first().first(), expected);
    }
}

void StatusNotifierItemTest::menuLayout()
{
    QVERIFY(m_service->up(true));
    QWindow panel;
    TrayController tray(&panel, QIcon());
    tray.showInStatusNotifierTray();
    StatusNotifierItem *item = tray.statusNotifierItem();
    QTRY_VERIFY(item->isRegistered());
    const Target target = targetOf(*item);
    const QString menuPath =
        qvariant_cast<QDBusObjectPath>(
            hostProperty(target, QString::fromLatin1(kItemInterface), QStringLiteral("Menu")))
            .path();

    // As GNOME's extension asks: the whole tree, all properties.
    const QDBusMessage reply =
        hostCall(target.service, menuPath, QString::fromLatin1(kMenuInterface),
                 QStringLiteral("GetLayout"), {0, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.signature(), u"u(ia{sv}av)");
    QVERIFY(reply.arguments().at(0).toUInt() > 0);
    DBusMenuLayoutItem root;
    qvariant_cast<QDBusArgument>(reply.arguments().at(1)) >> root;
    QCOMPARE(root.id, 0);
    QCOMPARE(root.properties.value(u"children-display"_qs).toString(), u"submenu");
    QStringList shown;
    for (const DBusMenuLayoutItem &child : std::as_const(root.children)) {
        QVERIFY(child.children.isEmpty());
        shown << (child.properties.value(u"type"_qs).toString() == u"separator"
                      ? u"-"_qs
                      : child.properties.value(u"label"_qs).toString());
    }
    // "Open Tindravel" first: hosts that open the menu on a click put it under the pointer.
    QCOMPARE(shown, (QStringList{u"Open Tindravel"_qs, u"-"_qs, u"Quit"_qs}));

    // Depth 0: the root alone; a property filter keeps only what was asked for.
    const QDBusMessage shallow =
        hostCall(target.service, menuPath, QString::fromLatin1(kMenuInterface),
                 QStringLiteral("GetLayout"), {0, 0, QStringList{u"label"_qs}});
    DBusMenuLayoutItem top;
    qvariant_cast<QDBusArgument>(shallow.arguments().at(1)) >> top;
    QVERIFY(top.children.isEmpty());
    QVERIFY(top.properties.isEmpty());

    QCOMPARE(hostProperty({target.service, menuPath}, QString::fromLatin1(kMenuInterface),
                          QStringLiteral("Version"))
                 .toUInt(),
             3u);
    QCOMPARE(hostProperty({target.service, menuPath}, QString::fromLatin1(kMenuInterface),
                          QStringLiteral("Status"))
                 .toString(),
             u"normal");
}

void StatusNotifierItemTest::menuErrorsAndGroups()
{
    QVERIFY(m_service->up(true));
    StatusNotifierItem item;
    const int open = item.menu()->addAction(QStringLiteral("Open_it"));
    QVERIFY(item.publish());
    QTRY_VERIFY(item.isRegistered());
    const Target target = targetOf(item);
    const QString menuPath = QStringLiteral("/MenuBar");
    const QString menu = QString::fromLatin1(kMenuInterface);

    // Unknown ids get the interface's error, never a made-up answer.
    const QDBusMessage unknown = hostCall(target.service, menuPath, menu,
                                          QStringLiteral("GetLayout"), {42, -1, QStringList()});
    QCOMPARE(unknown.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(unknown.errorName(), u"com.canonical.dbusmenu.UnknownId");
    QCOMPARE(hostCall(target.service, menuPath, menu, QStringLiteral("Event"),
                      {-3, u"clicked"_qs, QVariant::fromValue(QDBusVariant(0)), 0u})
                 .type(),
             QDBusMessage::ErrorMessage);

    // The group calls leave out or list what they do not know.
    const QDBusMessage group =
        hostCall(target.service, menuPath, menu, QStringLiteral("GetGroupProperties"),
                 {QVariant::fromValue(QList<int>{open, 99}), QStringList()});
    DBusMenuItemPropertiesList props;
    qvariant_cast<QDBusArgument>(group.arguments().at(0)) >> props;
    QCOMPARE(props.size(), 1);
    QCOMPARE(props.first().id, open);
    // An underscore would mark an access key: it is doubled to show as itself.
    QCOMPARE(props.first().properties.value(u"label"_qs).toString(), u"Open__it");
    const QDBusMessage label = hostCall(target.service, menuPath, menu,
                                        QStringLiteral("GetProperty"), {open, u"label"_qs});
    QCOMPARE(qvariant_cast<QDBusVariant>(label.arguments().at(0)).variant().toString(),
             u"Open__it");

    const QDBusMessage about =
        hostCall(target.service, menuPath, menu, QStringLiteral("AboutToShow"), {0});
    QCOMPARE(about.arguments().value(0).toBool(), false);
    const QDBusMessage aboutGroup =
        hostCall(target.service, menuPath, menu, QStringLiteral("AboutToShowGroup"),
                 {QVariant::fromValue(QList<int>{0, open, 7})});
    QCOMPARE(aboutGroup.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(qdbus_cast<QList<int>>(aboutGroup.arguments().at(1)), QList<int>{7});

    QSignalSpy clicked(item.menu(), &DBusMenu::clicked);
    DBusMenuEventList events{{open, u"clicked"_qs, QDBusVariant(0), 0},
                             {12, u"clicked"_qs, QDBusVariant(0), 0}};
    const QDBusMessage eventGroup =
        hostCall(target.service, menuPath, menu, QStringLiteral("EventGroup"),
                 {QVariant::fromValue(events)});
    QVERIFY2(eventGroup.type() == QDBusMessage::ReplyMessage,
             qPrintable(eventGroup.errorMessage()));
    QCOMPARE(qdbus_cast<QList<int>>(eventGroup.arguments().at(0)), QList<int>{12});
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toInt(), open);
}

void StatusNotifierItemTest::menuLabelsAreTranslated_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("de") << "de_DE" << QStringList{u"Tindravel öffnen"_qs, u"Beenden"_qs};
    QTest::newRow("ru") << "ru_RU" << QStringList{u"Открыть Tindravel"_qs, u"Выход"_qs};
}

void StatusNotifierItemTest::menuLabelsAreTranslated()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, labels);

    QVERIFY(installTranslation(*qApp, QLocale(locale)));
    QWindow panel;
    TrayController tray(&panel, QIcon());
    tray.showInStatusNotifierTray();
    const std::optional<DBusMenuLayoutItem> root =
        tray.statusNotifierItem()->menu()->layout(0, -1, {u"label"_qs});
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QVERIFY(root);
    QStringList shown;
    for (const DBusMenuLayoutItem &child : root->children) {
        if (child.properties.contains(u"label"_qs))
            shown << child.properties.value(u"label"_qs).toString();
    }
    QCOMPARE(shown, labels);
}

namespace {

// A panel window and the tray controller with its item in the fake's tray.
struct TrayFixture
{
    TrayFixture() : tray(&panel, QIcon())
    {
        panel.resize(320, 400);
        tray.showInStatusNotifierTray();
    }

    QWindow panel;
    TrayController tray;
};

} // namespace

void StatusNotifierItemTest::activateWithAPointAnchorsThePanel()
{
    QVERIFY(m_service->up(true));
    TrayFixture f;
    StatusNotifierItem *item = f.tray.statusNotifierItem();
    QTRY_VERIFY(item->isRegistered());
    const Target target = targetOf(*item);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    // A click at the icon near the top-right corner: the panel hangs below the
    // point, kept on the screen, wherever the cursor is.
    QCursor::setPos(screen.center());
    hostCall(target.service, target.path, QString::fromLatin1(kItemInterface),
             QStringLiteral("Activate"), {screen.right() - 20, screen.top() + 5});
    QTRY_VERIFY(f.panel.isVisible());
    QCOMPARE(f.panel.position(), QPoint(screen.right() + 1 - 320, screen.top() + 6));

    // The (0, 0) of trays without a point falls back to the last point.
    f.tray.hidePanel();
    hostCall(target.service, target.path, QString::fromLatin1(kItemInterface),
             QStringLiteral("Activate"), {0, 0});
    QTRY_VERIFY(f.panel.isVisible());
    QCOMPARE(f.panel.position(), QPoint(screen.right() + 1 - 320, screen.top() + 6));
}

void StatusNotifierItemTest::menuOpenAnchorsOnTheLastActivateAndQuitQuits()
{
    QVERIFY(m_service->up(true));
    TrayFixture f;
    StatusNotifierItem *item = f.tray.statusNotifierItem();
    QTRY_VERIFY(item->isRegistered());
    const Target target = targetOf(*item);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString menu = QString::fromLatin1(kMenuInterface);

    // A double click on GNOME: the token first, then Activate at the icon.
    hostCall(target.service, target.path, QString::fromLatin1(kItemInterface),
             QStringLiteral("ProvideXdgActivationToken"), {u"t"_qs});
    hostCall(target.service, target.path, QString::fromLatin1(kItemInterface),
             QStringLiteral("Activate"), {screen.left() + 200, screen.bottom() - 4});
    QTRY_VERIFY(f.panel.isVisible());
    const QPoint atIcon = f.panel.position();
    QCOMPARE(atIcon, QPoint(screen.left() + 40, screen.bottom() - 4 - 400));
    f.tray.hidePanel();

    // The menu's "Open Tindravel" comes with no point, the cursor somewhere else.
    QCursor::setPos(screen.center());
    DBusMenuLayoutItem root;
    qvariant_cast<QDBusArgument>(hostCall(target.service, u"/MenuBar"_qs, menu,
                                          QStringLiteral("GetLayout"), {0, -1, QStringList()})
                                     .arguments()
                                     .at(1)) >>
        root;
    QCOMPARE(root.children.size(), 3);
    QSignalSpy shown(&f.tray, &TrayController::panelShown);
    menuEvent(target, root.children.first().id, u"clicked"_qs);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(f.panel.position(), atIcon);

    QSignalSpy quit(&f.tray, &TrayController::quitRequested);
    menuEvent(target, root.children.last().id, u"clicked"_qs);
    QTRY_COMPARE(quit.count(), 1);
}

void StatusNotifierItemTest::openingTheMenuClosesThePanel()
{
    QVERIFY(m_service->up(true));
    TrayFixture f;
    StatusNotifierItem *item = f.tray.statusNotifierItem();
    QTRY_VERIFY(item->isRegistered());
    const Target target = targetOf(*item);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    hostCall(target.service, target.path, QString::fromLatin1(kItemInterface),
             QStringLiteral("Activate"), {screen.right() - 20, screen.top() + 5});
    QTRY_VERIFY(f.panel.isVisible());
    // Only the menu's own opening is a click on the icon; its closing and its
    // entries' other events leave the panel as it is.
    menuEvent(target, 0, u"closed"_qs);
    menuEvent(target, 1, u"hovered"_qs);
    flushToWatcher();
    QVERIFY(f.panel.isVisible());
    menuEvent(target, 0, u"opened"_qs);
    QTRY_VERIFY(!f.panel.isVisible());
}

void StatusNotifierItemTest::onlyOneIconWhenTheTrayIsThere()
{
    QVERIFY(m_service->up(true));
    TrayFixture f;
    QTRY_VERIFY(f.tray.statusNotifierItem()->isRegistered());
    // Asked for an XEmbed icon now (a tray that also takes those): none comes.
    f.tray.showInXEmbedTray();
    QVERIFY(!f.tray.showsXEmbedIcon());
    flushToWatcher();
    QCOMPARE(m_service->fake().registrations().size(), 1);
}

void StatusNotifierItemTest::anXEmbedIconGoesWhenTheItemIsTaken()
{
    QWindow panel;
    TrayController tray(&panel, QIcon());
    // The XEmbed tray was there first...
    tray.showInXEmbedTray();
    QVERIFY(tray.showsXEmbedIcon());
    // ...then the StatusNotifierItem tray: the icon stays until the item is taken.
    tray.showInStatusNotifierTray();
    QVERIFY(tray.showsXEmbedIcon());
    QVERIFY(m_service->up(true));
    QTRY_VERIFY(tray.statusNotifierItem()->isRegistered());
    QVERIFY(!tray.showsXEmbedIcon());
}

void StatusNotifierItemTest::theAppShowsOneIconOnly()
{
    QVERIFY(m_service->up(true));
    TindravelApp app;
    QVERIFY(app.start());
    // Looked at before the item's registration can have come back: Qt's tray icon, had
    // it been made at all, would be a second item on the bus (Qt decides once per
    // process, and a tray is there) or an XEmbed icon.
    QVERIFY(app.tray());
    QVERIFY(!app.tray()->showsXEmbedIcon());
    QTRY_COMPARE(m_service->fake().registrations().size(), 1);
    flushToWatcher();
    QCOMPARE(m_service->fake().registrations().size(), 1);
    // The panel is the tray's, not a titled window.
    QVERIFY(!app.panel()->isVisible());
    QVERIFY(app.panel()->flags() & Qt::FramelessWindowHint);
}

// The private bus's address must be in place before anything connects to the
// session bus: QTEST_MAIN's application connects to nothing on the offscreen platform.
QTEST_MAIN(StatusNotifierItemTest)
#include "tst_status_notifier_item.moc"
