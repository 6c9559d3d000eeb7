/*
 * Builds a seeded, repeatable desktop picture for the tests: a diagonal gradient wallpaper under
 * three random glows, then, for each slice of up to 1920 columns, a panel strip, several framed
 * text windows and one noise-filled photo window painted last. All randomness comes from one
 * QRandomGenerator passed down by reference, and sentence, drawPhoto and drawWindow each take
 * numbers from it in turn. Adding, removing or reordering any call therefore changes every later
 * pixel for the same seed.
 */
#include "desktop_image.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace {

// The word pool for sentence; its length is read through std::size, so words can be added or
// removed without touching the index bound.
const char *const kWords[] = {"project", "timesheet", "the", "report", "invoice", "meeting", "of", "review",
                              "task", "client", "design", "draft", "and", "budget", "notes", "for",
                              "update", "a", "schedule", "summary", "release", "plan", "to", "data"};

// Joins `words` picks from kWords with single spaces, one random draw per pick; a count of zero or
// less gives an empty string.
QString sentence(QRandomGenerator &rng, int words)
{
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << QString::fromLatin1(kWords[rng.bounded(int(std::size(kWords)))]);
    return parts.join(QLatin1Char(' '));
}

// Writes pixels straight into the scan lines, so the image must be in a 32-bit format (the
// caller's is Format_RGB32) and `area` must lie inside it. Red and green rise from left to right,
// blue falls from 200 at the top to about 80 at the bottom, and one noise value in -12..11 is
// shared by the three channels of each pixel. For example, at x = left + width/2 the base is 90 +
// 40 = 130, so red is 170 + n and green is 130 + n.
void drawPhoto(QImage &image, const QRect &area, QRandomGenerator &rng)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int base = 90 + (x - area.left()) * 80 / area.width();
            const int n = int(rng.bounded(24)) - 12;
            line[x] = qRgb(qBound(0, base + n + 40, 255), qBound(0, base + n, 255),
                           qBound(0, 200 - (y - area.top()) * 120 / area.height() + n, 255));
        }
    }
}

// Paints one window: shadow, background, a 30-pixel title bar with a three-word title and three
// small squares, then content inside a 12-pixel margin below the bar. With `kind` 1 the
// background, a mono font and one of four pen colours per line differ; kind 2 hands the body to
// drawPhoto; any other value gives plain text lines. `image` is used only for kind 2.
void drawWindow(QPainter &p, QImage &image, const QRect &frame, int kind, QRandomGenerator &rng)
{
    // Filled first, so the frame drawn next covers all of it except a 4-pixel strip along the
    // right and bottom.
    p.fillRect(frame.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 60)); // shadow
    p.fillRect(frame, kind == 1 ? QColor(0x1e, 0x1f, 0x29) : QColor(0xfa, 0xfa, 0xfa));
    const QRect title(frame.left(), frame.top(), frame.width(), 30);
    p.fillRect(title, QColor(0xe0, 0xe0, 0xe4));
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setFont(QFont(QStringLiteral("Roboto"), 10, QFont::Bold));
    // The title stops 80 pixels short of the right edge, leaving room for the squares, which start
    // 24 pixels in and step 24 pixels left.
    p.drawText(title.adjusted(12, 0, -80, 0), Qt::AlignVCenter, sentence(rng, 3));
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(title.right() - 24 - 24 * i, title.top() + 9, 12, 12), QColor(0x90 + 30 * i, 0x90, 0x90));
    const QRect body = frame.adjusted(12, 40, -12, -12);
    if (kind == 2) {
        drawPhoto(image, body, rng);
        // Returning here also skips the text loop and its random draws.
        return;
    }
    p.setFont(QFont(kind == 1 ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("Roboto"), 10));
    const QColor colors[] = {QColor(0xf8, 0xf8, 0xf2), QColor(0xff, 0x79, 0xc6), QColor(0x50, 0xfa, 0x7b),
                             QColor(0x8b, 0xe9, 0xfd)};
    int indent = 0;
    // Baselines every 18 pixels from 14 below the body top. Kind 1 draws a colour and an indent of
    // 0, 24, 48 or 72 pixels before the blank-line test, so the number of draws per line differs
    // between kinds.
    for (int y = body.top() + 14; y < body.bottom(); y += 18) {
        p.setPen(kind == 1 ? colors[rng.bounded(4)] : QColor(0x22, 0x22, 0x22));
        if (kind == 1)
            indent = int(rng.bounded(4)) * 24;
        // About one line in eight stays blank; it has still used up the draws made above it.
        if (rng.bounded(8) == 0)
            continue; // blank line
        p.drawText(body.left() + indent, y, sentence(rng, 3 + int(rng.bounded(9))));
    }
}

} // namespace

QImage makeDesktopImage(QSize size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(0x1d, 0x3b, 0x6e));
    wallpaper.setColorAt(1, QColor(0x7b, 0x3f, 0x8c));
    p.fillRect(image.rect(), wallpaper);
    for (int i = 0; i < 3; ++i) {
        // Each glow has a random centre and a radius of half the image height, and it fades to
        // fully transparent.
        QRadialGradient glow(rng.bounded(size.width()), rng.bounded(size.height()), size.height() / 2.0);
        glow.setColorAt(0, QColor(0xff, 0xc8, 0x80, 90));
        glow.setColorAt(1, QColor(0xff, 0xc8, 0x80, 0));
        p.fillRect(image.rect(), glow);
    }
    // One group of windows per 1920-pixel wide slice, so wide layouts look like several screens.
    for (int left = 0; left < size.width(); left += 1920) {
        // The last slice may be narrower: a width of 2560 gives slices of 1920 and 640 columns.
        const int w = qMin(1920, size.width() - left);
        p.fillRect(QRect(left, 0, w, 28), QColor(0x20, 0x20, 0x24)); // panel
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Roboto"), 10));
        // A fixed clock text keeps the picture independent of when the test runs.
        p.drawText(QRect(left + w - 200, 0, 190, 28), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Tue 14:32"));
        // Two windows plus one per third of a 1920x1080 area covered by the slice: a full
        // 1920x1080 slice gets 2 + 3 = 5, and a 640-column slice of a 1080-high image gets 2 + 1 =
        // 3.
        const int windows = 2 + (size.height() * w) / (1920 * 1080 / 3);
        for (int i = 0; i < windows; ++i) {
            // Windows are 35 to 64 percent of the slice width and 35 to 69 percent of the image
            // height.
            const int ww = w * (35 + int(rng.bounded(30))) / 100;
            const int wh = size.height() * (35 + int(rng.bounded(35))) / 100;
            // Keeps the frame inside its slice and between y = 40 and the image bottom. qMax(1,
            // ...) keeps the bound positive, as bounded requires.
            const QRect frame(left + int(rng.bounded(qMax(1, w - ww))), 40 + int(rng.bounded(qMax(1, size.height() - wh - 40))),
                              ww, wh);
            // The windows with i = 1, 4, 7 and so on are kind 1; the rest are kind 0.
            drawWindow(p, image, frame, i % 3 == 1 ? 1 : 0, rng); // text panes: documents and code
        }
        // One photo-like window on top, about a fifth of the slice.
        const QSize photo(w * 45 / 100, size.height() * 44 / 100);
        // Drawn after the text windows, so it lies on top of them; 45 percent by 44 percent is
        // about a fifth of the slice's area.
        drawWindow(p, image, QRect(QPoint(left + int(rng.bounded(qMax(1, w - photo.width()))),
                                          40 + int(rng.bounded(qMax(1, size.height() - photo.height() - 40)))),
                                   photo),
                   2, rng);
    }
    // Ends painting before the image is returned, so every paint operation has been applied to it.
    p.end();
    return image;
}
