#pragma once

#include "dbus_menu.h"
#include "tray_dbus_types.h"

#include <QIcon>
#include <QObject>
#include <QPoint>

class QDBusServiceWatcher;

// The app's own tray item on the desktop's StatusNotifierItem tray
// (org.kde.StatusNotifierItem over the session bus), with its menu (DBusMenu).
// Unlike Qt's tray icon it passes on the point the tray reports with a click, which
// is where the icon is. It registers with the StatusNotifierWatcher once published
// and again each time a watcher comes up (a panel restarting). Main thread only.
class StatusNotifierItem : public QObject
{
    Q_OBJECT

public:
    explicit StatusNotifierItem(QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item and its menu on the session bus and registers with the watcher,
    // now if one is there and whenever one comes up. False without a session bus.
    bool publish();
    // The watcher on the bus has taken the item.
    [[nodiscard]] bool isRegistered() const { return m_registered; }
    // What the item registers with: its bus name, or its path on the app's unique name
    // where the name could not be had.
    [[nodiscard]] QString registeredAs() const { return m_registeredAs; }

    [[nodiscard]] DBusMenu *menu() { return &m_menu; }

    void setTitle(const QString &title);
    // The tooltip's text, shown as plain text.
    void setToolTip(const QString &text);
    // The icon by name (looked up by the tray in the icon theme, and in `themePath`,
    // a folder holding icon themes, when not empty), and as pixmaps for trays that
    // cannot find the name.
    void setIcon(const QString &name, const QString &themePath, const QIcon &pixmaps);

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] DBusToolTip toolTip() const;
    [[nodiscard]] QString iconName() const { return m_iconName; }
    [[nodiscard]] QString iconThemePath() const { return m_iconThemePath; }
    [[nodiscard]] DBusIconPixmapList iconPixmaps() const { return m_pixmaps; }

    // The pixmaps trays are given for an icon: a few common tray sizes.
    [[nodiscard]] static DBusIconPixmapList pixmapsOf(const QIcon &icon);

signals:
    // The tray's calls, with the point it reports (the window system's pixels).
    void activated(QPoint at);
    void secondaryActivated(QPoint at);
    void contextMenuRequested(QPoint at);
    // A token for the window that the next activation or menu click shows.
    void activationTokenProvided(const QString &token);
    // The watcher took the item; it went away (the item waits for the next one).
    void registered();
    void unregistered();

    // Relayed over the bus by the adaptor.
    void NewTitle();
    void NewIcon();
    void NewToolTip();

private:
    void registerWithWatcher();
    void onWatcherOwnerChanged(const QString &newOwner);

    DBusMenu m_menu;
    QString m_title;
    QString m_toolTip;
    QString m_iconName;
    QString m_iconThemePath;
    DBusIconPixmapList m_pixmaps;
    QString m_serviceName;
    QString m_registeredAs;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_published = false;
    bool m_registered = false;
    // Counts the watchers seen, so that an answer from one that has gone is ignored.
    int m_watcherGeneration = 0;
};
