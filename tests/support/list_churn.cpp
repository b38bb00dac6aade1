/*
 * Supplies the data and tools for measuring keyed list updates. churnLists() builds a before and
 * an after list for one kind of change, from rows that depend only on their number and id prefix.
 * AttachedListView puts a model behind a real ListView, whose layout catchUp() forces so that its
 * cost falls inside a measurement. threadCpuSeconds() gives the clock for it.
 */
#include "list_churn.h"

#include <QAbstractItemModel>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <algorithm>
#include <ctime>

namespace {

// The details follow from n alone: 120 gives 20 connected and a ping of "40". Rows with the same n
// therefore differ in nothing but their id.
ServerItem server(const QString &id, int n)
{
    ServerDetail detail;
    detail.connected = n % 50;
    detail.ping = QStringList{QString::number(10 + n % 90)};
    detail.country = QStringLiteral("de");
    return {id, detail};
}

// Zero padding makes text order match number order up to seven digits: 42 becomes "srv-0000042".
QString serverId(const char *prefix, int n)
{
    return QString::asprintf("%s-%07d", prefix, n);
}

} // namespace

std::pair<QList<ServerItem>, QList<ServerItem>> churnLists(int size, Churn churn)
{
    QList<ServerItem> first, second;
    first.reserve(size);
    second.reserve(size);
    for (int n = 0; n < size; ++n) {
        switch (churn) {
        case Churn::AllNew:
            first.append(server(serverId("a", n), n));
            second.append(server(serverId("b", n), n));
            break;
        case Churn::HalfNew:
            // Even rows keep their id and odd ones change prefix: row 1 is "a-0000001" in the
            // first list and "b-0000001" in the second.
            first.append(server(serverId(n % 2 ? "a" : "srv", n), n));
            second.append(server(serverId(n % 2 ? "b" : "srv", n), n));
            break;
        case Churn::Reversed:
        case Churn::OneMoved:
        case Churn::Shuffled:
            first.append(server(serverId("srv", n), n));
            break;
        }
    }
    switch (churn) {
    case Churn::AllNew:
    case Churn::HalfNew:
        break;
    case Churn::Reversed:
        second = first;
        std::reverse(second.begin(), second.end());
        break;
    case Churn::OneMoved:
        second = first;
        // With 8 rows, row 2 moves to 6 and rows 3 to 6 each go up one. An empty list has no row
        // to move, and a single row has nowhere to go.
        if (size > 1)
            second.move(size / 4, size * 3 / 4);
        break;
    case Churn::Shuffled: {
        second = first;
        // The fixed seed makes the shuffle come out the same on each run.
        QRandomGenerator random(20261223);
        std::shuffle(second.begin(), second.end(), random);
        break;
    }
    }
    return {first, second};
}

AttachedListView::AttachedListView(QAbstractItemModel *model) : m_window(new QQuickWindow)
{
    QQmlComponent component(&m_engine);
    component.setData(R"(import QtQuick
ListView {
    width: 320; height: 480
    delegate: Text { required property string serverId; text: serverId; height: 80 }
})",
                      QUrl());
    m_view = qobject_cast<QQuickItem *>(component.create());
    Q_ASSERT_X(m_view, "AttachedListView", qPrintable(component.errorString()));
    // The QObject parent makes the window delete the view, and the parent item makes it visible
    // there. m_window is declared after m_engine, so the view goes before the engine that made it.
    m_view->setParent(m_window.get());
    m_view->setParentItem(m_window->contentItem());
    m_view->setProperty("model", QVariant::fromValue<QObject *>(model));
    m_window->resize(320, 480);
    m_window->show();
    // Lays the rows out now, so that building the first delegates is not counted in a later
    // measurement.
    catchUp();
}

// Defined here because the header only declares QQuickWindow, and deleting it through unique_ptr
// needs the full type.
AttachedListView::~AttachedListView() = default;

void AttachedListView::catchUp()
{
    QMetaObject::invokeMethod(m_view, "forceLayout");
}

int AttachedListView::count() const
{
    return m_view->property("count").toInt();
}

// Reads the delegate's own text, not the model, so it shows what the view has taken in. Call
// catchUp() after a model change first.
QString AttachedListView::shownId(int row) const
{
    QQuickItem *delegate = nullptr;
    QMetaObject::invokeMethod(m_view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate),
                              Q_ARG(int, row));
    return delegate ? delegate->property("text").toString() : QString();
}

// Time spent asleep or in other threads does not count. Only the difference between two calls on
// the same thread is meaningful.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
