#include "relay_view_model.h"

#include "base_url.h"
#include "stats_update.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Tears the model down on the main thread whichever thread lets go of it last.
void destroyOnOwnThread(RelayViewModel *model)
{
    if (QThread::currentThread() == model->thread())
        delete model;
    else
        model->deleteLater();
}

// The poll interval. Builds made for the long-running budget measurement
// (TINDRAVEL_TEST_HOOKS, never the shipped one) may shorten it from the environment.
int tickInterval()
{
#ifdef TINDRAVEL_TEST_HOOKS
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TINDRAVEL_TEST_TICK_MS", &ok);
    if (ok && ms > 0)
        return ms;
#endif
    return RelayViewModel::kTickIntervalMs;
}

} // namespace

RelayViewModel::Ptr RelayViewModel::create()
{
    return create(baseUrlSetting());
}

RelayViewModel::Ptr RelayViewModel::create(const QString &baseURL)
{
    Ptr model(new RelayViewModel(baseURL), destroyOnOwnThread);
    model->start();
    return model;
}

RelayViewModel::RelayViewModel(QString baseURL)
    : m_statsPreparer(std::make_shared<StatsPreparer>()),
      m_baseURL(std::move(baseURL)),
      m_baseURLUsable(baseUrlProblem(m_baseURL).isEmpty())
{
    qRegisterMetaType<QList<Route>>();
    qRegisterMetaType<QList<ServerItem>>();
    qRegisterMetaType<QList<Feature>>();
}

RelayViewModel::~RelayViewModel() = default;

void RelayViewModel::start()
{
    loadProfile();
    loadRoutes();
    loadStats();

    m_tickTimer.setTimerType(Qt::PreciseTimer);
    m_tickTimer.setInterval(tickInterval());
    connect(&m_tickTimer, &QTimer::timeout, this, [weak = weak_from_this()] {
        if (const Ptr self = weak.lock())
            self->tick();
    });
    m_tickTimer.start();
}

void RelayViewModel::tick()
{
    if (m_activeTab == 1)
        loadStats();
}

void RelayViewModel::setActiveTab(qint64 tab)
{
    publish(m_activeTab, tab, &RelayViewModel::activeTabChanged);
}
