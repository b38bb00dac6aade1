#include "app_state.h"

#include "display/formatters.h"
#include "display/shown_text.h"

#include <QJSEngine>
#include <QPointer>

namespace {

QPointer<AppState> g_instance;

} // namespace

AppState::AppState(RelayViewModel::Ptr vm, QObject *parent)
    : QObject(parent), m_vm(std::move(vm)), m_routes(new RouteListModel(m_vm.get(), this)),
      m_servers(new ServerListModel(m_vm.get(), this)),
      m_features(new FeatureListModel(m_vm.get(), this))
{
    // The engine must never collect these, whatever it believes about their owner.
    QJSEngine::setObjectOwnership(m_vm.get(), QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_routes, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_servers, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(m_features, QJSEngine::CppOwnership);

    RelayViewModel *model = m_vm.get();
    connect(model, &RelayViewModel::userLabelChanged, this, &AppState::shownUserLabelChanged);
    connect(model, &RelayViewModel::currentCodeChanged, this, &AppState::shownCurrentCodeChanged);
    connect(model, &RelayViewModel::currentProviderChanged, this,
            &AppState::shownCurrentProviderChanged);
}

AppState::~AppState()
{
    // The list models refer to the model; they go first.
    delete m_routes;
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
    return ::countryName(code);
}

void AppState::setInstance(AppState *state)
{
    g_instance = state;
}

AppState *AppState::create(QQmlEngine *, QJSEngine *)
{
    Q_ASSERT_X(g_instance, "AppState::create", "install an AppState before loading the QML");
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}
