#pragma once

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QObject>
#include <QString>

// One running Tindravel per user and display. A second launch asks the first
// to show its panel and then ends, so the launcher works as "open the panel".
//
// The socket and a lock file live in $XDG_RUNTIME_DIR, or where that is unset
// or not this user's private folder, in a folder of this user's own (0700,
// checked) in the temp dir. Whoever holds the lock is the one instance; "show"
// goes only to a peer that runs as this same user. Whatever another user leaves
// in the way, the app still starts: without the lock, saying why.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Returns true when the running instance of this user answered and was
    // asked to show its panel; this process should then exit. Otherwise this
    // process is the one instance and listens for later launches, or, when the
    // lock cannot be had, runs without it and lockProblem() says why.
    [[nodiscard]] bool forwardToRunningInstance();

    // Why this process runs without the lock, in a few words; empty when it
    // holds it (or has not tried yet).
    [[nodiscard]] const QString &lockProblem() const { return m_problem; }

    // The socket's path for this user and display; the lock file is beside it,
    // with ".lock" added. The folder is neither created nor checked here.
    [[nodiscard]] static QString socketPath();

signals:
    // A later launch of this user asked this instance to show its panel.
    void activationRequested();

private:
    // Takes the lock and listens; false, with m_problem set, when either fails.
    bool becomeTheInstance(const QString &path);
    enum class Asked
    {
        Shown,    // the instance took "show"
        NoAnswer, // nothing listens (yet, or any more)
        Refused,  // it cannot be asked; m_problem says why
    };
    // Sends "show" to the instance holding the lock, if it listens.
    Asked askTheInstance(const QString &path, const QDeadlineTimer &deadline);

    QLocalServer m_server;
    int m_lockFd = -1;
    QString m_problem;
};
