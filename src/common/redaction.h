#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// The one rule that keeps the access token out of log lines: the value of every
// "access_token" member, at any depth, is shown as "...".
QJsonValue redactedForLog(const QJsonValue &value);

// A server answer's text as it may be logged: as sent, with the token's text replaced by
// "..."; text that is not a JSON object has anything that looks like a token member hidden.
QString redactedTextForLog(const QByteArray &body);

// The text with the user information ("user:password@") of every URL in it removed: what the
// program writes to its log never carries a password put into a server address.
QString withoutUrlUserInfo(const QString &text);
