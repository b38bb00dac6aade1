#pragma once

#include "state/relay_view_model.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

class AppState;
class QQmlApplicationEngine;
class TrayController;
class TrayHostWatcher;

// The application: owns the one RelayViewModel for the program's whole life,
// the state the views bind to, the QML engine with the panel window, and the
// tray icon that opens the panel. Where the desktop has no tray, the panel is
// shown in an ordinary titled window instead, and closing it quits. A tray that
// comes up later is taken: a titled window nobody has used yet moves into it at
// once; one in use stays, and closing it then hides it into the tray. Escape
// (AppState::closeRequested) hides the tray's panel and leaves that window be.
// Construct after QApplication, on the main thread.
class TindravelApp : public QObject
{
    Q_OBJECT

public:
    TindravelApp();
    ~TindravelApp() override;

    // Loads the panel. False when the QML could not be created.
    [[nodiscard]] bool start();

    [[nodiscard]] QQuickWindow *panel() const { return m_panel; }
    [[nodiscard]] RelayViewModel *viewModel() const { return m_vm.get(); }
    // The tray icon and its panel; null while there is no tray.
    [[nodiscard]] TrayController *tray() const { return m_tray.get(); }

    // The kinds of tray the icon can go to.
    enum class TrayKind
    {
        StatusNotifier,
        XEmbed
    };

    // Takes a tray that came up after start (see the class comment); a
    // StatusNotifierItem tray takes the icon from an XEmbed one.
    void adoptTray(TrayKind kind);

    // Shows the panel; hides it when it is shown (with a tray).
    void togglePanel();
    void showPanel();
    void hidePanel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void becomePanel();
    void startTray(TrayKind kind);
    void showIn(TrayKind kind);
    [[nodiscard]] static QIcon trayIcon();
    [[nodiscard]] static QString iconThemePath();
    [[nodiscard]] static QIcon windowIcon();

    RelayViewModel::Ptr m_vm;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_panel;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<TrayHostWatcher> m_trayHosts;
    // The window is the tray's frameless panel (not the titled window).
    bool m_asPanel = false;
    // The user clicked or typed in the titled window.
    bool m_titledWindowUsed = false;
};
