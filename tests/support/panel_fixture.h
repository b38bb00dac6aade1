#pragma once

// The panel on an offscreen window, bound to a model that talks to a fake
// relay, for the tests of the views, keyboard use, translations and
// accessibility. The test executable links tindravel_ui and imports the QML plugin.

#include "api/http_client.h"
#include "state/relay_reachability.h"
#include "state/relay_view_model.h"
#include "support/fake_relay.h"
#include "ui/app_state.h"
#include "ui/quick_setup.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace panel_fixture {

inline constexpr char kProfile[] = R"({"user":"ana@relay","current":"de-1","provider":"p",
    "user_data":{"share":false},"ebalka":false,
    "features":[{"name":"ipv6","desc":"Carry IPv6","value":false},
                {"name":"adblock","desc":"","value":true}]})";
// Sorted by name on arrival: Berlin, Hamburg, Munich, Paris.
inline constexpr char kRoutes[] = R"([{"code":"de","name":"Berlin","provider":"p"},
    {"code":"de","name":"Munich","provider":"p"},
    {"code":"de","name":"Hamburg","provider":"q"},
    {"code":"fr","name":"Paris","provider":"p"}])";
// Most users first: wg1, wg0, wg2, wg9.
inline constexpr char kStats[] = R"({"uptime":3725,"servers":{
    "wg0":{"connected":2,"ping":["100","200"]},
    "wg1":{"connected":9,"traffic":[1536,2048],"speed":[0,512],"ping":["10","20","30"],
           "country":"de","uptime":90061},
    "wg2":{"connected":1,"ping":["60"]},
    "wg9":{}}})";

inline void collect(QQuickItem *item, const std::function<bool(QQuickItem *)> &match,
                    QList<QQuickItem *> &out)
{
    if (match(item))
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, match, out);
}

inline QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    collect(
        root, [&](QQuickItem *i) { return i->objectName() == name; }, out);
    return out;
}

inline QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    const QList<QQuickItem *> all = itemsNamed(root, name);
    return all.isEmpty() ? nullptr : all.first();
}

// The first item under `root` named `name` whose property `key` equals `value`.
inline QQuickItem *itemWith(QQuickItem *root, const QString &name, const char *key,
                            const QVariant &value)
{
    for (QQuickItem *item : itemsNamed(root, name)) {
        if (item->property(key) == value)
            return item;
    }
    return nullptr;
}

// Call once per test process, before the first fixture.
inline void setUpRendering()
{
    // The software renderer needs no GPU and grabs reliably offscreen.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    setUpQuickStyle();
}

class PanelFixture
{
public:
    // With `hangLoads` the relay leaves the three loads unanswered, so the panel
    // keeps the model's initial state.
    explicit PanelFixture(bool hangLoads = false) : m_hangLoads(hangLoads)
    {
        relay.respondGet(QStringLiteral("/me/profile"), kProfile);
        relay.respondGet(QStringLiteral("/routes"), kRoutes);
        relay.respondGet(QStringLiteral("/stats"), kStats);
        if (hangLoads) {
            relay.hang("GET", QStringLiteral("/me/profile"));
            relay.hang("GET", QStringLiteral("/routes"));
            relay.hang("GET", QStringLiteral("/stats"));
        }
        reachability = std::make_unique<RelayReachability>(HttpClient::shared());
        vm = RelayViewModel::create(relay.baseUrl());
        state = std::make_unique<AppState>(vm, reachability.get());
        AppState::setInstance(state.get());
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*engine);
        engine->load(QUrl(QString::fromLatin1(kMainQmlUrl)));
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        if (!window)
            return;
        window->show();
        active = QTest::qWaitForWindowActive(window);
        if (hangLoads)
            return;
        loaded = QTest::qWaitFor([this] {
                     return vm->userLabel() == u"ana@relay" && vm->routes().size() == 4 &&
                            vm->serverList().size() == 4 && vm->features().size() == 2;
                 }) &&
                 showTab(0);
    }

    ~PanelFixture()
    {
        engine.reset();
        AppState::setInstance(nullptr);
    }

    PanelFixture(const PanelFixture &) = delete;
    PanelFixture &operator=(const PanelFixture &) = delete;

    // Shown, active (so that it receives keys) and, unless the loads hang, filled from the relay.
    [[nodiscard]] bool ready() const { return window && active && (loaded || m_hangLoads); }
    [[nodiscard]] QQuickItem *root() const { return window->contentItem(); }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return itemNamed(root(), name); }
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The view the tab area shows now.
    [[nodiscard]] QQuickItem *tabContent() const
    {
        QQuickItem *area = item(QStringLiteral("tabArea"));
        return area ? area->property("item").value<QQuickItem *>() : nullptr;
    }
    [[nodiscard]] QQuickItem *focused() const { return window->activeFocusItem(); }

    // Shows tab `tag` and waits for its view with every row of the fixture's data.
    [[nodiscard]] bool showTab(qint64 tag) const
    {
        static const struct
        {
            const char *view;
            const char *row;
            qsizetype rows;
        } tabs[] = {{"routesView", "routeRow", 4},
                    {"statsView", "serverCard", 4},
                    {"featuresView", "featureCard", 2}};
        const auto &tab = tabs[tag == 0 || tag == 1 ? tag : 2];
        vm->setActiveTab(tag);
        return QTest::qWaitFor([&] {
            return item(QString::fromLatin1(tab.view)) &&
                   itemsNamed(root(), QString::fromLatin1(tab.row)).size() == tab.rows;
        });
    }

    [[nodiscard]] QQuickItem *routeRow(const QString &name) const
    {
        return itemWith(root(), QStringLiteral("routeRow"), "name", name);
    }
    [[nodiscard]] QQuickItem *serverCard(const QString &id) const
    {
        return itemWith(root(), QStringLiteral("serverCard"), "serverId", id);
    }
    [[nodiscard]] QQuickItem *featureCard(const QString &name) const
    {
        return itemWith(root(), QStringLiteral("featureCard"), "name", name);
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(window, key, modifiers);
    }

    // Clicks `target` at `at`, a point in its own coordinates (its centre by default).
    void click(QQuickItem *target, std::optional<QPointF> at = {}) const
    {
        const QPointF local = at.value_or(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(local).toPoint());
    }

    // Selects a tab as the user does, through the picker.
    void pickTab(int tag) const { click(item(QStringLiteral("segment%1").arg(tag))); }

    FakeRelay relay;
    std::unique_ptr<RelayReachability> reachability;
    RelayViewModel::Ptr vm;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    bool active = false;
    bool loaded = false;

private:
    bool m_hangLoads;
};

} // namespace panel_fixture
