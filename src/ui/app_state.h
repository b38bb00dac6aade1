#pragma once

#include "state/feature_list_model.h"
#include "state/relay_reachability.h"
#include "state/relay_view_model.h"
#include "state/route_list_model.h"
#include "state/server_list_model.h"

#include <QObject>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the QML views see: the one RelayViewModel, the three list models that
// follow its lists, and whether the relay still answers. Published to QML as
// the singleton "AppState"; the instance is owned by C++ and must be installed
// with setInstance() before an engine first reads it. Lives on the main thread.
//
// While the panel is hidden, the server cards and the footer's statistics label
// keep what they showed, so that nothing lays out texts nobody sees; showing the
// panel brings them up to date before its first frame.
class AppState : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON
    Q_PROPERTY(RelayViewModel *vm READ vm CONSTANT)
    Q_PROPERTY(RouteListModel *routes READ routes CONSTANT)
    Q_PROPERTY(ServerListModel *servers READ servers CONSTANT)
    Q_PROPERTY(FeatureListModel *features READ features CONSTANT)
    Q_PROPERTY(RelayReachability *relay READ relay CONSTANT)
    Q_PROPERTY(bool translucent READ translucent NOTIFY translucentChanged)
    // The model's statsLabel as the footer shows it.
    Q_PROPERTY(QString statsLabel READ statsLabel NOTIFY statsLabelChanged)
    // The relay's texts of the panel header and the Routes header, as drawn (see shown_text.h).
    Q_PROPERTY(QString shownUserLabel READ shownUserLabel NOTIFY shownUserLabelChanged)
    Q_PROPERTY(QString shownCurrentCode READ shownCurrentCode NOTIFY shownCurrentCodeChanged)
    Q_PROPERTY(
        QString shownCurrentProvider READ shownCurrentProvider NOTIFY shownCurrentProviderChanged)

public:
    // Keeps `vm` alive for as long as this object lives; `relay` must outlive it.
    AppState(RelayViewModel::Ptr vm, RelayReachability *relay, QObject *parent = nullptr);
    ~AppState() override;

    [[nodiscard]] RelayViewModel *vm() const { return m_vm.get(); }
    [[nodiscard]] RouteListModel *routes() const { return m_routes; }
    // The server cards as the Stats tab shows them: held while the panel is hidden.
    [[nodiscard]] ServerListModel *servers() const { return m_servers; }
    [[nodiscard]] FeatureListModel *features() const { return m_features; }
    [[nodiscard]] RelayReachability *relay() const { return m_relay; }

    // The user label, bounded.
    [[nodiscard]] QString shownUserLabel() const;
    // The current route's code, bounded.
    [[nodiscard]] QString shownCurrentCode() const;
    // The current route's provider in parentheses, bounded and bidi-isolated
    // inside them; empty when there is no provider (the view then hides it).
    [[nodiscard]] QString shownCurrentProvider() const;

    [[nodiscard]] const QString &statsLabel() const { return m_statsLabel; }

    // Holds the views' figures while `window`, the panel's, is hidden, and brings
    // them up to date when it is shown, before its first frame.
    Q_INVOKABLE void followPanel(QWindow *window);

    // Whether the panel may draw a see-through background (a compositor is present).
    [[nodiscard]] bool translucent() const { return m_translucent; }
    void setTranslucent(bool on);

    // The "Quit" button: asks the shell to end the program.
    Q_INVOKABLE void quit();
    // Escape in the panel: asks the shell to close the panel. The shell decides
    // what that means; a panel shown as the program's main window stays open.
    Q_INVOKABLE void closePanel();

    // The English name of a country code (see countryName), for screen readers.
    Q_INVOKABLE QString countryName(const QString &code) const;

    // The instance that the next QML engine receives; nullptr uninstalls it.
    static void setInstance(AppState *state);
    // Called by the QML engine; hands out the installed instance, still owned by C++.
    static AppState *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    void translucentChanged();
    void statsLabelChanged();
    void shownUserLabelChanged();
    void shownCurrentCodeChanged();
    void shownCurrentProviderChanged();
    void quitRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPanelShown(bool shown);
    void updateStatsLabel();

    RelayViewModel::Ptr m_vm;
    RouteListModel *m_routes;
    ServerListModel *m_servers;
    FeatureListModel *m_features;
    RelayReachability *m_relay;
    QString m_statsLabel;
    bool m_panelShown = false;
    bool m_translucent = false;
};
