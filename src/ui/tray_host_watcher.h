#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Which kinds of tray are there: a StatusNotifierItem host on the session bus, an
// XEmbed tray (the owner of the X tray selection), or both (a panel with both, or
// GNOME under X11, whose tray extension also takes XEmbed icons).
struct TrayHosts
{
    bool statusNotifier = false;
    bool xembed = false;

    [[nodiscard]] bool any() const { return statusNotifier || xembed; }
};

// Tells when a tray (a host for the icon) is there, and of which kind. Qt decides
// once per process, at its first tray question, whether the desktop's
// StatusNotifierItem tray exists, and keeps that answer; asked before the panel
// bar is up (the app is often started before the panel at login), it would stay
// "no tray" for the whole session. So nothing here asks Qt: on Linux it looks for a registered
// StatusNotifierItem host on the session bus and, on X11, for the owner of the
// XEmbed tray selection. Elsewhere it asks Qt, which has no such memory there.
// Main thread only.
class TrayHostWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TrayHostWatcher(QObject *parent = nullptr);

    // The trays there now. Blocks for at most a short D-Bus round trip.
    [[nodiscard]] TrayHosts present();
    // Whether a tray of either kind is there now.
    [[nodiscard]] bool hostPresent() { return present().any(); }

    // Watches for trays to come up: signals from the session bus, and polls (twice a
    // second for the first half minute, the time a session takes to bring up its
    // panel, every 5 s after that). Each kind's signal comes once, also for a tray
    // that was there already; the watch ends once a StatusNotifierItem host is there,
    // which the app's own item then follows by itself.
    void watch();

    // How often to poll in the first half minute. Tests poll rarely to see that the
    // bus's signals alone bring the news, which the quick polls would otherwise hide.
    void setPollInterval(std::chrono::milliseconds interval);

signals:
    // The first tray of either kind.
    void hostAppeared();
    void statusNotifierHostAppeared();
    // Not sent once a StatusNotifierItem host is there.
    void xembedTrayAppeared();

private slots:
    // Asks the session bus, without waiting, whether a host is registered.
    void checkStatusNotifierHost();

private:
    [[nodiscard]] bool statusNotifierHostRegistered() const;
    [[nodiscard]] bool xembedTrayOwned() const;
    void poll();
    void appearStatusNotifier();
    void appearXEmbed();

    // Polls the XEmbed selection, which announces itself only to the root window.
    QTimer m_poll;
    // A panel that offers both kinds of tray takes the XEmbed selection first; its
    // StatusNotifierItem host, which Qt prefers, follows shortly after.
    QTimer m_xembedGrace;
    bool m_statusNotifierSeen = false;
    bool m_xembedSeen = false;
    // A question to the bus is under way; one at a time.
    bool m_asking = false;
    // Something asked while a question was under way (a signal, most likely): ask
    // again once its answer is in, or a host that registered meanwhile would wait
    // for the next poll, up to 5 s late.
    bool m_askAgain = false;
};
