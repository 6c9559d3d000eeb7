#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// Direct Xlib helpers for the capture tests: what the root window holds, read by the
// per-pixel rule, and ways to paint it.
namespace XRoot {

// The root rectangle read through XGetImage + XGetPixel, each pixel value written as
// red = bits 16-23, green = bits 8-15, blue = bits 0-7 (the rule the PNGs must follow).
QImage readByPixelRule(const QString &display, const QRect &rect);

// Fills the root background with blocks of the given raw pixel values (any depth).
bool paintBlocks(const QString &display, const QList<unsigned long> &pixels, int blockWidth, int blockHeight);

// Sets the root background to an image (24-bit true-colour screens).
bool paintImage(const QString &display, const QImage &image);

// Root depth of the default screen, 0 when the display cannot be opened.
int rootDepth(const QString &display);

} // namespace XRoot
