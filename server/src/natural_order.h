#pragma once

#include <QString>

// Names as people read them: runs of digits compare as numbers ("Task 2" before "Task 12"),
// the rest ignoring case. Equal readings ("Task 7", "task 07") fall back to plain text order
// so that a list never depends on how the database happened to return it.
namespace NaturalOrder {

// Negative, zero or positive, like QString::compare.
int compare(const QString &a, const QString &b);
inline bool less(const QString &a, const QString &b) { return compare(a, b) < 0; }

} // namespace NaturalOrder
