#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into an orderly quit of the event loop (through a self-pipe, the
// only safe way out of a signal handler), so the database is closed cleanly on "kill".
class ShutdownSignals : public QObject
{
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void received(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};
