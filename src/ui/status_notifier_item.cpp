/*
 * Exports a tray item and its menu on the session bus and keeps the item registered with the
 * tray's watcher service. publish() exports the objects first, then follows the watcher's owner,
 * and each new owner gets a fresh registration call. Replies arrive asynchronously and are matched
 * to the owner they were meant for by a generation number. The setters store a value and then
 * signal the change.
 */
#include "status_notifier_item.h"

#include "status_notifier_item_adaptor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

namespace {

constexpr auto kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr auto kWatcherPath = "/StatusNotifierWatcher";
constexpr auto kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr auto kItemPath = "/StatusNotifierItem";
constexpr int kDBusTimeoutMs = 5000;

// Counts across the whole process, so two items get different names: the same process id ending in
// -1 and -2.
int g_items = 0;

} // namespace

StatusNotifierItem::StatusNotifierItem(QObject *parent) : QObject(parent)
{
    registerTrayDBusTypes();
    // As a child of this object the adaptor is deleted with it, and ExportAdaptors finds it there.
    new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_published)
        return;
    // The tray drops the item when its name or its connection goes.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(kItemPath));
    bus.unregisterObject(QString::fromLatin1(kStatusNotifierMenuPath));
    if (!m_serviceName.isEmpty())
        bus.unregisterService(m_serviceName);
}

bool StatusNotifierItem::publish()
{
    if (m_published)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Both objects must be up before the watcher hears of the item, since a tray may read them at
    // once. When the menu cannot be exported the item is withdrawn too, so a later publish() can
    // start over.
    if (!bus.registerObject(QString::fromLatin1(kItemPath), this,
                            QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(QString::fromLatin1(kStatusNotifierMenuPath), &m_menu,
                            QDBusConnection::ExportAdaptors)) {
        bus.unregisterObject(QString::fromLatin1(kItemPath));
        return false;
    }
    m_published = true;
    // The item goes to the watcher as its path on our unique name, as every tray accepts.
    // Named by a well-known name instead, GNOME's extension watches that name's owner
    // and, when the answer comes late, drops the item a second after showing it.
    // The name is still taken, for the tools that list items by it.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++g_items);
    // Failing to get the name is not fatal: m_serviceName stays empty and the destructor has no
    // name to release.
    if (bus.registerService(name))
        m_serviceName = name;
    m_registeredAs = QString::fromLatin1(kItemPath);

    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                onWatcherOwnerChanged(newOwner);
            });
    // Asked only after the owner watch is set up, so a watcher service starting in between is not
    // missed. With none running, publish() still returns true and registration waits for an owner.
    if (bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)))
        registerWithWatcher();
    return true;
}

void StatusNotifierItem::onWatcherOwnerChanged(const QString &newOwner)
{
    // Outdates calls still in flight: a reply to a call made at generation 3 is dropped once this
    // reaches 4.
    ++m_watcherGeneration;
    if (m_registered) {
        m_registered = false;
        emit unregistered();
    }
    if (!newOwner.isEmpty())
        registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QString::fromLatin1(kWatcherInterface), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_registeredAs;
    auto *pending = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kDBusTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, pending, generation = m_watcherGeneration] {
                pending->deleteLater();
                // After an error the item stays unregistered until the watcher's owner changes; a
                // repeated success does not emit registered() twice.
                if (generation != m_watcherGeneration || pending->isError() || m_registered)
                    return;
                m_registered = true;
                emit registered();
            });
}

void StatusNotifierItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit NewTitle();
}

void StatusNotifierItem::setToolTip(const QString &text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    emit NewToolTip();
}

DBusToolTip StatusNotifierItem::toolTip() const
{
    // The title is drawn as plain text; the longer text may be read as markup, so it
    // stays empty.
    return {QString(), {}, m_toolTip, QString()};
}

void StatusNotifierItem::setIcon(const QString &name, const QString &themePath,
                                 const QIcon &pixmaps)
{
    m_iconName = name;
    m_iconThemePath = themePath;
    m_pixmaps = pixmapsOf(pixmaps);
    emit NewIcon();
}

DBusIconPixmapList StatusNotifierItem::pixmapsOf(const QIcon &icon)
{
    DBusIconPixmapList list;
    if (icon.isNull())
        return list;
    for (const int size : {16, 22, 24, 32, 48}) {
        // The ratio 1.0 keeps sizes in real pixels on scaled screens. An icon may yield less than
        // was asked for, so the image's own size is used below.
        const QImage image =
            icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        DBusIconPixmap pixmap{image.width(), image.height(), {}};
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // The protocol wants the bytes in the order A, R, G, B: 0xFF112233 goes out as FF 11
            // 22 33 whatever the machine's byte order.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(row[x]);
        }
        list.append(pixmap);
    }
    return list;
}
