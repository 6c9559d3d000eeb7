#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <QJsonObject>

#include <optional>
#include <utility>

// A JSON object whose members are written in insertion order (QJsonObject sorts its keys,
// but request bodies keep a fixed member order).
class OrderedJsonObject
{
public:
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    QByteArray toJson() const; // compact text
    QJsonObject toObject() const;
    const QList<std::pair<QString, QJsonValue>> &members() const { return m_members; }

private:
    QList<std::pair<QString, QJsonValue>> m_members;
};

// Compact JSON text of one value (strings quoted and escaped as JSON does).
QByteArray jsonValueText(const QJsonValue &value);

// The ordinary text form of a value in a log line: "null" for none, "true"/"false", reals with
// at least one decimal (5.0), lists as [a, b], maps as {key: value, key: value}, local
// date-times as "yyyy-MM-dd hh:mm:ss.zzzzzz".
QString formatLogValue(const QVariant &value);
QString formatLogValue(const QJsonValue &value);

// Parses text that must hold one JSON object; on failure says why in *error.
std::optional<QJsonObject> parseJsonObject(const QByteArray &text, QString *error);
