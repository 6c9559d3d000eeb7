#include "natural_order.h"

namespace {

// The digit run starting at `i` in `s`, without its leading zeros; `i` moves past the run.
QStringView digitRun(QStringView s, qsizetype &i, qsizetype *zeros)
{
    const qsizetype start = i;
    while (i < s.size() && s[i].isDigit())
        ++i;
    qsizetype first = start;
    while (first < i - 1 && s[first] == QLatin1Char('0'))
        ++first;
    *zeros = first - start;
    return s.sliced(first, i - first);
}

int sign(qsizetype v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

int NaturalOrder::compare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    int zerosTie = 0; // "7" before "07" when all else is equal
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype zerosA = 0, zerosB = 0;
            const QStringView x = digitRun(a, i, &zerosA);
            const QStringView y = digitRun(b, j, &zerosB);
            // Without leading zeros the longer run is the larger number; equal lengths compare digit by digit.
            if (x.size() != y.size())
                return sign(x.size() - y.size());
            if (const int c = x.compare(y))
                return c;
            if (!zerosTie)
                zerosTie = sign(zerosA - zerosB);
            continue;
        }
        if (const int c = QStringView(a).sliced(i, 1).compare(QStringView(b).sliced(j, 1), Qt::CaseInsensitive))
            return c;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zerosTie)
        return zerosTie;
    return a.compare(b);
}
