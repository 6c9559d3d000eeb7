/*
 * Helpers for checking a captured screenshot against an expected picture. decode turns a
 * ScreenshotResult's PNG bytes into an RGB888 image, giving a null image on any failure.
 * drawExpectedFrame paints a green frame six pixels wide inside a monitor's rectangle. compare
 * returns an empty string when two images match within a tolerance, and otherwise a message naming
 * the first difference.
 */
#include "capture_check.h"

#include <algorithm>
#include <cstdlib>

namespace CaptureCheck {

QImage decode(const ScreenshotResult *result)
{
    // A null result, a result with its error flag set, or a result with no data each give a null
    // image.
    if (!result || result->error || !result->data)
        return {};
    QImage image;
    if (!image.loadFromData(result->data, int(result->size), "PNG"))
        return {};
    return image.convertToFormat(QImage::Format_RGB888);
}

void drawExpectedFrame(QImage &image, const QRect &monitor)
{
    const QRect area = monitor.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // inset is the distance to the monitor's nearest edge. For a monitor spanning x 0..99,
            // x=3 gives 3 and is painted, while x=6 gives 6 and is left alone. Pixels are painted
            // only inside the image, because area is clipped to it.
            const int inset = std::min({x - monitor.left(), monitor.right() - x, y - monitor.top(),
                                        monitor.bottom() - y});
            if (inset < 6)
                image.setPixel(x, y, qRgb(0, 255, 0));
        }
    }
}

QString compare(const QImage &actual, const QImage &expected, int tolerance)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB888);
    const QImage e = expected.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < a.height(); ++y) {
        // Equal rows are skipped with a single byte comparison. width*3 covers only the RGB888
        // pixel bytes, never the row padding.
        if (memcmp(a.constScanLine(y), e.constScanLine(y), size_t(a.width()) * 3) == 0)
            continue;
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            // The first pixel in row order with any channel off by more than the tolerance is
            // reported.
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                return QStringLiteral("pixel %1,%2 is %3, expected %4")
                    .arg(x).arg(y).arg(QColor(a.pixel(x, y)).name(), QColor(e.pixel(x, y)).name());
        }
    }
    // An empty string means the images match.
    return {};
}

} // namespace CaptureCheck
