#pragma once

#include "api/records.h"

#include <QList>
#include <QQmlEngine>

#include <array>
#include <memory>
#include <utility>

class QAbstractItemModel;
class QQuickItem;
class QQuickWindow;

// How one server list turns into the next, for measuring keyed list updates.
enum class Churn
{
    AllNew,   // every id is new
    HalfNew,  // every other row gets a new id
    Reversed, // the same ids in reverse order
    OneMoved, // one row moves from a quarter of the way down to three quarters
    Shuffled, // the same ids in a random order
};

struct ChurnCase
{
    Churn churn;
    const char *key;   // for benchmark and test row names
    const char *label; // for tables
};

inline constexpr std::array kChurnCases{
    ChurnCase{Churn::AllNew, "all_new", "all ids new"},
    ChurnCase{Churn::HalfNew, "half_new", "half the ids new"},
    ChurnCase{Churn::Reversed, "reversed", "order reversed"},
    ChurnCase{Churn::OneMoved, "one_moved", "one row moved"},
    ChurnCase{Churn::Shuffled, "shuffled", "random shuffle"},
};

// Two lists of `size` servers each; going from either to the other is a change
// of the kind `churn` names, so applying them in turn repeats it. The same
// arguments always give the same lists.
[[nodiscard]] std::pair<QList<ServerItem>, QList<ServerItem>> churnLists(int size, Churn churn);

// A Qt Quick ListView on an offscreen window, showing a model the way the
// Stats tab does: only the rows in sight have delegates. Needs a QGuiApplication.
class AttachedListView
{
public:
    explicit AttachedListView(QAbstractItemModel *model);
    ~AttachedListView();

    // Makes the view take in every change of its model now, as it would
    // before drawing its next frame.
    void catchUp();

    // The number of rows the view counts.
    [[nodiscard]] int count() const;

    // The server id the delegate of `row` shows, or a null text when the row
    // has no delegate (it is out of sight).
    [[nodiscard]] QString shownId(int row) const;

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_view = nullptr;
};

// CPU time the calling thread has used, in seconds.
[[nodiscard]] double threadCpuSeconds();
