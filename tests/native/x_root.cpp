/*
 * Reads and paints the root window of a named X display, opening a fresh connection per call that
 * DisplayPtr closes on every return. Painting fills a pixmap the size of the screen or image and
 * installs it as the root background. Reading turns root pixels into RGB888 with red from bits
 * 16–23, green from 8–15 and blue from 0–7.
 */
#include "x_root.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open(const QString &display)
{
    return DisplayPtr(XOpenDisplay(display.toLocal8Bit().constData()));
}

// Makes the pixmap the root background; the server keeps it after the connection closes.
void setBackground(Display *d, Pixmap pixmap)
{
    const Window root = DefaultRootWindow(d);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XFreePixmap(d, pixmap);
    // XSync waits until the server has handled these requests, so the background is in place
    // before the connection closes.
    XSync(d, False);
}

} // namespace

namespace XRoot {

QImage readByPixelRule(const QString &display, const QRect &rect)
{
    // Returns an empty QImage when the display cannot be opened or XGetImage gives no image.
    DisplayPtr d = open(display);
    if (!d)
        return {};
    XImage *image = XGetImage(d.get(), DefaultRootWindow(d.get()), rect.x(), rect.y(), unsigned(rect.width()),
                              unsigned(rect.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(rect.size(), QImage::Format_RGB888);
    for (int y = 0; y < rect.height(); ++y) {
        uchar *row = out.scanLine(y);
        for (int x = 0; x < rect.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[3 * x] = uchar(pixel >> 16);
            row[3 * x + 1] = uchar(pixel >> 8);
            row[3 * x + 2] = uchar(pixel);
        }
    }
    XDestroyImage(image);
    return out;
}

bool paintBlocks(const QString &display, const QList<unsigned long> &pixels, int blockWidth, int blockHeight)
{
    DisplayPtr d = open(display);
    if (!d || pixels.isEmpty())
        return false;
    const int screen = DefaultScreen(d.get());
    const int width = DisplayWidth(d.get(), screen);
    const int height = DisplayHeight(d.get(), screen);
    const Window root = DefaultRootWindow(d.get());
    const Pixmap pixmap = XCreatePixmap(d.get(), root, unsigned(width), unsigned(height),
                                        unsigned(DefaultDepth(d.get(), screen)));
    GC gc = XCreateGC(d.get(), pixmap, 0, nullptr);
    // The loops run while a block starts inside the screen, so edge blocks may reach past it and
    // are clipped by the pixmap. Block sizes must be positive, or the loops never end.
    for (int by = 0; by * blockHeight < height; ++by) {
        for (int bx = 0; bx * blockWidth < width; ++bx) {
            // Block (bx, by) takes pixels[(7·bx + 3·by) mod count]; with four pixels, block (1, 0)
            // takes index 3 and block (1, 1) index 2.
            XSetForeground(d.get(), gc, pixels[(bx * 7 + by * 3) % pixels.size()]);
            XFillRectangle(d.get(), pixmap, gc, bx * blockWidth, by * blockHeight, unsigned(blockWidth),
                           unsigned(blockHeight));
        }
    }
    XFreeGC(d.get(), gc);
    setBackground(d.get(), pixmap);
    return true;
}

bool paintImage(const QString &display, const QImage &source)
{
    DisplayPtr d = open(display);
    if (!d)
        return false;
    const int screen = DefaultScreen(d.get());
    // Only depth-24 roots are painted, since the XImage below is built as depth 24 in 32-bit
    // units.
    if (DefaultDepth(d.get(), screen) != 24)
        return false;
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    const Window root = DefaultRootWindow(d.get());
    const Pixmap pixmap = XCreatePixmap(d.get(), root, unsigned(image.width()), unsigned(image.height()), 24);
    // The XImage borrows the converted QImage's bits with its stride, so image must stay alive
    // until XPutImage is done.
    XImage *ximage = XCreateImage(d.get(), DefaultVisual(d.get(), screen), 24, ZPixmap, 0,
                                  reinterpret_cast<char *>(image.bits()), unsigned(image.width()),
                                  unsigned(image.height()), 32, int(image.bytesPerLine()));
    if (!ximage) {
        XFreePixmap(d.get(), pixmap);
        return false;
    }
    // QImage's 0xffRRGGBB words are little-endian in memory here; Xlib converts if needed.
    ximage->byte_order = (QSysInfo::ByteOrder == QSysInfo::LittleEndian) ? LSBFirst : MSBFirst;
    GC gc = XCreateGC(d.get(), pixmap, 0, nullptr);
    XPutImage(d.get(), pixmap, gc, ximage, 0, 0, 0, 0, unsigned(image.width()), unsigned(image.height()));
    XFreeGC(d.get(), gc);
    ximage->data = nullptr; // owned by the QImage
    XDestroyImage(ximage);
    setBackground(d.get(), pixmap);
    return true;
}

int rootDepth(const QString &display)
{
    DisplayPtr d = open(display);
    // 0 means the display could not be opened.
    return d ? DefaultDepth(d.get(), DefaultScreen(d.get())) : 0;
}

} // namespace XRoot
