/*
 * Reports the network as a list of connection kinds by mapping QNetworkInformation's reachability
 * and transport medium. The watcher is a process-wide singleton whose constructor loads a backend
 * once. After that, each reachability or medium change re-reads the state and emits it, and
 * checkConnectivity gives the same answer on demand. With no backend the answer is always {other},
 * so callers treat the network as up.
 */
#include "platform/connectivity_watcher.h"

#include "common/log.h"

#include <QNetworkInformation>

namespace {

QList<ConnectionKind> kindsOf(QNetworkInformation *info)
{
    // A null info, meaning no backend, yields other rather than none, so a missing backend never
    // reads as an outage.
    if (!info)
        return {ConnectionKind::other};
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectionKind::none};
    // Unknown reachability is not evidence of an outage: uploads decide for themselves.
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectionKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectionKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectionKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectionKind::bluetooth};
    default:
        return {ConnectionKind::other};
    }
}

} // namespace

ConnectivityWatcher &ConnectivityWatcher::instance()
{
    // Allocated on first use and never deleted, so signal connections to it stay valid for the
    // whole run.
    static ConnectivityWatcher *watcher = new ConnectivityWatcher;
    return *watcher;
}

ConnectivityWatcher::ConnectivityWatcher()
{
    m_hasBackend = QNetworkInformation::loadDefaultBackend()
                   || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!m_hasBackend || !info) {
        m_hasBackend = false;
        logLine(lcPlatform, QStringLiteral("No network information backend could be loaded; assuming the network is up"));
        return;
    }
    // Either change emits the whole recomputed list, not just the property that changed.
    const auto report = [this, info] { emit connectivityChanged(kindsOf(info)); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

QList<ConnectionKind> ConnectivityWatcher::checkConnectivity() const
{
    return kindsOf(m_hasBackend ? QNetworkInformation::instance() : nullptr);
}
