/*
 * Turns raw values into the text the screens show. Durations in hours become "1h 30m", "1.5h",
 * "90m" or "01:30", elapsed seconds become a clock, intervals become a count of minutes or
 * seconds, and names become one or two capital initials. Figures use the current locale without
 * group separators, and counts round halves away from zero. The last three functions read loosely
 * typed QVariant values, and anything they do not recognise gives empty text, zero or no id.
 */
#include "screens/display_format.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace DisplayFormat {

namespace {

// Halves away from zero, as the figures on screen are specified.
qint64 roundHalfAway(double value)
{
    // std::llround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<qint64>(std::llround(value));
}

QString twoDigits(qint64 value)
{
    // Pads to at least two digits, and larger values are kept whole, so 125 stays "125".
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Figures in the program's locale (1.5 or 1,5), without thousands separators: hour counts are short.
QLocale figures()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString figure(qint64 value)
{
    return figures().toString(value);
}

} // namespace

QString summaryHours(double hours)
{
    // NaN and infinity read as zero, because they cannot be shown as a count.
    if (!std::isfinite(hours) || hours == 0)
        return QCoreApplication::translate("DisplayFormat", "%1h").arg(figure(0));
    if (hours >= 1) {
        qint64 h = static_cast<qint64>(std::floor(hours));
        // Example: 1.25 h gives h = 1 and m = round(15.0) = 15, which reads "1h 15m".
        qint64 m = roundHalfAway((hours - h) * 60);
        // 1.999 h would read "1h 60m": carry the full hour instead.
        if (m == 60) {
            ++h;
            m = 0;
        }
        return m == 0 ? QCoreApplication::translate("DisplayFormat", "%1h").arg(figure(h)) : QCoreApplication::translate("DisplayFormat", "%1h %2m").arg(figure(h), figure(m));
    }
    // Below one hour only minutes are shown: 0.5 h reads "30m". Negative values also land here, so
    // -2 h reads "-120m".
    return QCoreApplication::translate("DisplayFormat", "%1m").arg(figure(roundHalfAway(hours * 60)));
}

QString shortHours(double hours)
{
    if (!std::isfinite(hours) || hours == 0)
        return QCoreApplication::translate("DisplayFormat", "%1m").arg(figure(0));
    if (hours >= 1) {
        // Rounds to one decimal place. For example, 2.46 h gives floor(25.1) = 25 tenths, which
        // shows as "2.5h".
        const double tenths = std::floor(hours * 10 + 0.5);
        return QCoreApplication::translate("DisplayFormat", "%1h").arg(figures().toString(tenths / 10, 'f', 1));
    }
    return QCoreApplication::translate("DisplayFormat", "%1m").arg(figure(roundHalfAway(hours * 60)));
}

QString clock(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    // Hours do not wrap at 24, so 90061 seconds read "25:01:01".
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':')
         + twoDigits(seconds % 60);
}

QString hoursMinutes(double hours)
{
    if (!std::isfinite(hours) || hours == 0)
        return QStringLiteral("00:00");
    // Rounding to whole minutes first makes the hour carry happen by itself: 1.999 h gives 119.94,
    // which rounds to 120 and reads "02:00".
    const qint64 total = roundHalfAway(hours * 60);
    // The sign is written once, in front of the formatted magnitude, so -0.5 h reads "-00:30".
    const QString sign = total < 0 ? QStringLiteral("-") : QString();
    const qint64 magnitude = std::abs(total);
    return sign + twoDigits(magnitude / 60) + QLatin1Char(':') + twoDigits(magnitude % 60);
}

QString interval(const QVariant &minutes)
{
    // A missing value reads as the default of five minutes.
    if (!minutes.isValid() || minutes.isNull())
        return QCoreApplication::translate("DisplayFormat", "%1 minutes").arg(figure(5));
    const double value = number(minutes);
    if (value < 1)
        return QCoreApplication::translate("DisplayFormat", "%1 seconds").arg(figure(roundHalfAway(value * 60)));
    if (value != std::floor(value))
        return QCoreApplication::translate("DisplayFormat", "%1 minutes").arg(figures().toString(value, 'g', 15));
    const qint64 whole = static_cast<qint64>(value);
    return (whole == 1 ? QCoreApplication::translate("DisplayFormat", "%1 minute") : QCoreApplication::translate("DisplayFormat", "%1 minutes")).arg(figure(whole));
}

QString firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Taking one grapheme keeps an emoji or an accented letter whole. When no boundary is found
    // (-1), one code unit is taken instead.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// The first letter of a word, or nothing when it has none ("001", "#").
QString firstLetter(const QString &word)
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word.at(i).isLetter())
            return firstCharacter(word.mid(i));
    }
    return {};
}

QString projectInitials(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("P");
    // Words are the pieces between single spaces; empty pieces (leading, doubled or trailing
    // spaces) are not words, so " web  site" still reads WS.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the first two words count: "web site" reads WS and "Project 001" reads P.
    if (words.size() >= 2) {
        // Initials are letters: "Project 001" reads P, not P0. Without a letter in either word the
        // first characters stand in.
        const QString letters = firstLetter(words.at(0)) + firstLetter(words.at(1));
        if (!letters.isEmpty())
            return letters.toUpper();
        // Neither word has a letter, so their first characters are used: "# 1" reads "#1".
        return (firstCharacter(words.at(0)) + firstCharacter(words.at(1))).toUpper();
    }
    if (words.isEmpty())
        return QStringLiteral("P"); // only spaces: nothing to take letters from
    const QString &word = words.constFirst();
    const QString first = firstCharacter(word);
    // A single word gives its first two graphemes, so "alpha" reads AL. These are characters, not
    // only letters, so "1st" reads "1S".
    const QString second = firstCharacter(word.mid(first.size()));
    return (first + second).toUpper();
}

QString taskInitial(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("T");
    const QString letter = firstLetter(name);
    // The first letter anywhere in the name is preferred, so "3d print" reads D. With no letter at
    // all, the first character is used, so "42" reads "4".
    return (letter.isEmpty() ? firstCharacter(name) : letter).toUpper();
}

QString text(const QVariant &value)
{
    // Only strings, numbers and bools convert. Anything else, an invalid variant included, gives
    // empty text.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value.toString();
    default:
        return {};
    }
}

double number(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double v = value.toDouble();
        return std::isfinite(v) ? v : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        // The text is trimmed before parsing, so " 7.5 " reads 7.5. Text that does not parse, or
        // that parses to a non-finite value, gives 0.
        const double v = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0;
    }
    default:
        return 0;
    }
}

std::optional<qint64> id(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double v = value.toDouble();
        // A double counts as an id only when it is whole and its size is below 9e15, a range where
        // every integer is exact as a double. So 12.0 gives 12, and 12.5 gives none.
        if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9e15)
            return static_cast<qint64>(v);
        return std::nullopt;
    }
    case QMetaType::QString: {
        bool ok = false;
        // An id written as text must be a whole integer: "42" gives 42, while "4.2" and "" give
        // none.
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace DisplayFormat
