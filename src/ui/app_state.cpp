/*
 * Stands between the QML views and the model: it relays the model's change signals, shapes relay
 * texts for display and decides when the server cards and statistics label may change. Show and
 * hide events of the window passed to followPanel() arrive in eventFilter(), which hands them to
 * setPanelShown(); that holds or releases the server list and refreshes the label. The engine
 * obtains the object through create(), so setInstance() has to come first.
 */
#include "app_state.h"

#include "display/formatters.h"
#include "display/shown_text.h"

#include <QEvent>
#include <QJSEngine>
#include <QPointer>
#include <QWindow>

namespace {

// Becomes null by itself when the AppState is destroyed, so create() cannot return a dangling
// pointer.
QPointer<AppState> g_instance;

} // namespace

// Members are initialised in the order of their declaration: m_vm comes first because the list
// models and m_statsLabel read it, and `vm` is empty after the move.
AppState::AppState(RelayViewModel::Ptr vm, RelayReachability *relay, QObject *parent)
    : QObject(parent), m_vm(std::move(vm)), m_routes(new RouteListModel(m_vm.get(), this)),
      m_servers(new ServerListModel(m_vm.get(), this)),
      m_features(new FeatureListModel(m_vm.get(), this)), m_relay(relay),
      m_statsLabel(m_vm->statsLabel())
{
    // Held until the panel first comes on screen.
    m_servers->setHeld(true);
    // The engine must never collect these, whatever it believes about their owner.
    QJSEngine::setObjectOwnership(m_vm.get(), QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_routes, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_servers, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_features, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_relay, QJSEngine::CppOwnership);

    RelayViewModel *model = m_vm.get();
    connect(model, &RelayViewModel::userLabelChanged, this, &AppState::shownUserLabelChanged);
    connect(model, &RelayViewModel::currentCodeChanged, this, &AppState::shownCurrentCodeChanged);
    connect(model, &RelayViewModel::currentProviderChanged, this,
            &AppState::shownCurrentProviderChanged);
    // A label that arrives while the panel is hidden is not lost: the next setPanelShown(true)
    // compares against the model again.
    connect(model, &RelayViewModel::statsLabelChanged, this, [this] {
        if (m_panelShown)
            updateStatsLabel();
    });
}

AppState::~AppState()
{
    // The list models refer to the model; they go first.
    delete m_routes;
    // Left to QObject, these children would be deleted only after m_vm had released the model.
    // Deleting them here also takes them off the parent's child list, so they are not deleted
    // twice.
    delete m_servers;
    delete m_features;
}

QString AppState::shownUserLabel() const
{
    return shownText(m_vm->userLabel());
}

QString AppState::shownCurrentCode() const
{
    return shownText(m_vm->currentCode());
}

QString AppState::shownCurrentProvider() const
{
    const QString &provider = m_vm->currentProvider();
    return provider.isEmpty() ? QString() : parenthesized(provider);
}

void AppState::followPanel(QWindow *window)
{
    if (window)
        window->installEventFilter(this);
}

bool AppState::eventFilter(QObject *watched, QEvent *event)
{
    // Sent from within show() and hide(), ahead of the window system and the renderer.
    if (event->type() == QEvent::Show)
        setPanelShown(true);
    else if (event->type() == QEvent::Hide)
        setPanelShown(false);
    // The event is only observed; the base class returns false, so the window still handles it.
    return QObject::eventFilter(watched, event);
}

void AppState::setPanelShown(bool shown)
{
    m_panelShown = shown;
    m_servers->setHeld(!shown);
    if (shown)
        updateStatsLabel();
}

void AppState::updateStatsLabel()
{
    // If the label went from A to B and back to A while hidden, nothing is emitted.
    if (m_statsLabel == m_vm->statsLabel())
        return;
    m_statsLabel = m_vm->statsLabel();
    emit statsLabelChanged();
}

void AppState::setTranslucent(bool on)
{
    if (m_translucent == on)
        return;
    m_translucent = on;
    emit translucentChanged();
}

void AppState::quit()
{
    emit quitRequested();
}

void AppState::closePanel()
{
    emit closeRequested();
}

QString AppState::countryName(const QString &code) const
{
    // The leading :: selects the free function; without it this method would call itself
    // endlessly.
    return ::countryName(code);
}

void AppState::setInstance(AppState *state)
{
    g_instance = state;
}

AppState *AppState::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT_X(g_instance, "AppState::create", "install an AppState before loading the QML");
    // Set before the pointer is returned, since the engine could otherwise take ownership of what
    // a singleton factory gives it and delete it.
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}
