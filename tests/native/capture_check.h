#pragma once

#include "pixvane_lib.h"

#include <QImage>
#include <QRect>

// Checks shared by the capture tests.
namespace CaptureCheck {

// Decodes the record's PNG; a null image when the record is not an image record.
QImage decode(const ScreenshotResult *result);

// Paints the 6-pixel green frame of `monitor` (image coordinates) the way a capture must.
void drawExpectedFrame(QImage &image, const QRect &monitor);

// Empty when equal (each channel within `tolerance`), else where the first difference is.
QString compare(const QImage &actual, const QImage &expected, int tolerance = 0);

} // namespace CaptureCheck
