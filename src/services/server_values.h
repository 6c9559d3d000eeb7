#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// How the records read the server's values: every member is optional, and each has one
// reading shared by every record.
namespace ServerValues {

// Texts as they are, numbers and bools in their ordinary form; absent and null are none; lists
// and objects an empty text.
std::optional<QString> text(const QJsonValue &value);
// Numbers and numeric texts; anything else is 0.
double number(const QJsonValue &value);
// Whole numbers, also sent as text ("12"); anything else is none.
std::optional<qint64> id(const QJsonValue &value);
// A JSON integer (a number without a fraction, within the exact range of a double).
bool isInteger(const QJsonValue &value);

} // namespace ServerValues

// The "status" and "message" every work-data answer carries: only the whole number 1 accepts.
struct AnswerStatus
{
    bool accepted = false;
    QString message; // the server's reason when refused; empty when none was a text

    static AnswerStatus fromJson(const QJsonObject &answer);
};
