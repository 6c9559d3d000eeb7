#pragma once

#include <QList>
#include <QObject>

// Which kinds of network connection are up, as the system's network information reports them.
// A list holding only `none` means no connection.
enum class ConnectionKind { none, ethernet, wifi, mobile, bluetooth, vpn, other };

// Watches connectivity through QNetworkInformation: its default backend, else one that offers
// reachability. When no backend loads the program assumes it is online (one log line).
class ConnectivityWatcher : public QObject
{
    Q_OBJECT
public:
    static ConnectivityWatcher &instance();

    QList<ConnectionKind> checkConnectivity() const;
    bool hasBackend() const { return m_hasBackend; }

signals:
    void connectivityChanged(const QList<ConnectionKind> &kinds);

private:
    ConnectivityWatcher();
    bool m_hasBackend = false;
};
