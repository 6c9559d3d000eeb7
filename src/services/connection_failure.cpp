#include "services/connection_failure.h"

#include "platform/http_client.h"

namespace ConnectionFailure {

QString sentence(const HttpResponse &response, bool typedWithoutScheme)
{
    switch (response.networkError) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "Nothing answers at this address; check the address and its port number."));
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "No server by this name was found; check the address for typing errors."));
    case QNetworkReply::TimeoutError:
        return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "The server did not answer in time; try again in a moment."));
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "The server closed the connection before it answered; try again in a moment."));
    case QNetworkReply::UnknownContentError:
        return notAQuorvelAnswer();
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "This computer is not connected to a network; check its connection."));
    default:
        break;
    }
    if (response.networkError == QNetworkReply::SslHandshakeFailedError) {
        if (typedWithoutScheme)
            return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "A secure (https) connection could not be made. The server may "
                                                                  "answer on http:// instead: type http:// in front of the address."));
        return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "A secure (https) connection could not be made."));
    }
    return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "The server could not be reached; check the address and the network."));
}

QString invalidAddress()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "This is not a server address; type one such as tracker.example.com."));
}

QString notAQuorvelAnswer()
{
    return QStringLiteral(QT_TRANSLATE_NOOP("ApiMessage", "The address answered, but not as a Quorvel server does; check the address."));
}

} // namespace ConnectionFailure
