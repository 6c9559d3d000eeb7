#pragma once

#include <QString>

struct HttpResponse;

// What the worker reads after "Connection failed: ": one plain sentence about what went wrong and
// what to try. The technical text (Qt's error, the parser's dump) goes to the log instead.
namespace ConnectionFailure {

// typedWithoutScheme: the worker typed a bare address, which was tried over https. A TLS
// failure then says that the server may answer on http:// (never tried on its own: that would
// send the password in the clear without the worker choosing it).
QString sentence(const HttpResponse &response, bool typedWithoutScheme = false);
QString invalidAddress();
QString notAQuorvelAnswer();

} // namespace ConnectionFailure
