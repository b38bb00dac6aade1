/*
 * Loads the route list: the HTTP callback parses the body and queues the result to the application
 * object's thread, where applyRoutes publishes it only if it differs.
 */
#include "api/routes.h"
#include "transport.h"

void RelayViewModel::loadRoutes()
{
    const std::optional<QUrl> url = requestUrl(QStringLiteral("/routes"));
    if (!url)
        return;
    HttpClient::shared().get(*url, [weak = weak_from_this()](const QByteArray &body) {
        // From here until the list is applied the model is held strongly.
        Ptr self = weak.lock();
        // A model destroyed during the request leaves nothing to update, so the body is not
        // parsed.
        if (!self)
            return;
        QList<Route> routes = parseRoutes(body);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), routes = std::move(routes)] { self->applyRoutes(routes); },
            Qt::QueuedConnection);
    });
}

void RelayViewModel::applyRoutes(const QList<Route> &routes)
{
    if (routes != m_routes)
        publish(m_routes, routes, &RelayViewModel::routesChanged);
}
