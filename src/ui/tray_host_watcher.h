#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Tells when a tray (a host for the icon) is there. Qt decides once per process,
// at its first tray question, whether the desktop's StatusNotifierItem tray
// exists, and keeps that answer; asked before the panel bar is up (the app is
// often started before the panel at login), it would stay "no tray" for the
// whole session. So nothing here asks Qt: on Linux it looks for a registered
// StatusNotifierItem host on the session bus and, on X11, for the owner of the
// XEmbed tray selection. Elsewhere it asks Qt, which has no such memory there.
// Main thread only.
class TrayHostWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TrayHostWatcher(QObject *parent = nullptr);

    // Whether a tray is there now. Blocks for at most a short D-Bus round trip.
    [[nodiscard]] bool hostPresent();

    // Watches for a tray to come up and emits hostAppeared() once it has: signals
    // from the session bus, and polls (twice a second for the first half minute, the
    // time a session takes to bring up its panel, every 5 s after that).
    void watch();

    // How often to poll in the first half minute. Tests poll rarely to see that the
    // bus's signals alone bring the news, which the quick polls would otherwise hide.
    void setPollInterval(std::chrono::milliseconds interval);

signals:
    void hostAppeared();

private slots:
    // Asks the session bus, without waiting, whether a host is registered.
    void checkStatusNotifierHost();

private:
    [[nodiscard]] bool statusNotifierHostRegistered() const;
    [[nodiscard]] bool xembedTrayOwned() const;
    void poll();
    void appear();

    // Polls the XEmbed selection, which announces itself only to the root window.
    QTimer m_poll;
    // A panel that offers both kinds of tray takes the XEmbed selection first; its
    // StatusNotifierItem host, which Qt prefers, follows shortly after.
    QTimer m_xembedGrace;
    bool m_appeared = false;
    // A question to the bus is under way; one at a time.
    bool m_asking = false;
    // Something asked while a question was under way (a signal, most likely): ask
    // again once its answer is in, or a host that registered meanwhile would wait
    // for the next poll, up to 5 s late.
    bool m_askAgain = false;
};
