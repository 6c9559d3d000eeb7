#pragma once

#include <QHostAddress>
#include <QString>

// Who a connection counts as for the per-client limits: an IPv4 address (also when it arrives
// mapped into IPv6), or the /64 network of an IPv6 address, since one subscriber is commonly
// handed a whole /64 and could otherwise appear as endless clients.
namespace ClientAddress {
QString key(const QHostAddress &address);
}
