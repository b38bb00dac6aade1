#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running Tindravel per user and display. A second launch asks the first
// to show its panel and then ends, so the launcher works as "open the panel".
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);

    // Returns true when another instance answered and was asked to show its
    // panel; this process should then exit. Otherwise starts listening for
    // later launches and returns false.
    [[nodiscard]] bool forwardToRunningInstance();

    // The socket name for this user and display.
    [[nodiscard]] static QString socketName();

signals:
    // A later launch asked this instance to show its panel.
    void activationRequested();

private:
    QLocalServer m_server;
};
