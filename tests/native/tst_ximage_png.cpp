/*
 * Checks the PNG encoder on X images that TestImage builds in memory, with no server involved.
 * Rows come out as three bytes per pixel, either through a direct read that pixel_path_for picks
 * or through XGetPixel, and the XGetPixel row is the reference throughout. The highlight border is
 * drawn once on a whole image and once strip by strip, and the two buffers must match.
 * ximage_to_png and the PngStream calls share one PngWorkspace, whose buffers survive between
 * encodes until png_workspace_release.
 */
#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <vector>

// Xlib after Qt: its macros (None, Bool, ...) clash with Qt's names.
#include "test_ximage.h"
#include "ximage_png.h"
#include <X11/Xutil.h>
#include <png.h>

// The encoder of libpixvane on hand-made X images of every layout Xlib can describe: the direct
// memory read must give byte for byte what XGetPixel gives, strips must frame exactly like one
// whole image, and the PNG must be plain 8-bit RGB.
namespace {

// The buffer holds width × 3 bytes, so a 7-pixel row gives 21. It is zeroed first, so bytes the
// path leaves unwritten show up as zeros in the comparison.
QByteArray rowVia(XImage *image, PixelPath path, int y)
{
    QByteArray row(image->width * 3, '\0');
    ximage_row_to_rgb(image, path, y, reinterpret_cast<uint8_t *>(row.data()));
    return row;
}

// Takes bytes_per_line × height, padding included, so strip drawing that strays into row padding
// also breaks the equality.
QByteArray allBytes(XImage *image)
{
    return QByteArray(image->data, image->bytes_per_line * image->height);
}

} // namespace

class TestXImagePng : public QObject
{
    Q_OBJECT
private slots:
    // Rows cross bits per pixel, depth, byte order and width 1, 7 or 64. direct says whether
    // pixel_path_for may pick a path other than GetPixel. 16 bpp and depth 16 held in 32 bpp must
    // fall back. The pad column goes straight to TestImage.
    void directReadMatchesGetPixel_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("byteOrder");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("pad");
        QTest::addColumn<bool>("direct");
        for (int order : {LSBFirst, MSBFirst}) {
            const char *o = order == LSBFirst ? "lsb" : "msb";
            for (int width : {1, 7, 64}) {
                QTest::addRow("32bpp depth 24 %s w%d", o, width) << 32 << 24 << order << width << 0 << true;
                QTest::addRow("32bpp depth 32 %s w%d", o, width) << 32 << 32 << order << width << 4 << true;
                QTest::addRow("24bpp depth 24 %s w%d padded", o, width) << 24 << 24 << order << width << 3 << true;
                QTest::addRow("16bpp depth 16 %s w%d", o, width) << 16 << 16 << order << width << 2 << false;
            }
            QTest::addRow("32bpp depth 16 %s", o) << 32 << 16 << order << 9 << 0 << false;
        }
    }

    void directReadMatchesGetPixel()
    {
        QFETCH(int, bpp);
        QFETCH(int, depth);
        QFETCH(int, byteOrder);
        QFETCH(int, width);
        QFETCH(int, pad);
        QFETCH(bool, direct);
        TestImage t(width, 5, bpp, depth, byteOrder, pad);
        QVERIFY(t.initialised);
        const PixelPath path = pixel_path_for(&t.image);
        // The path choice is checked before the bytes, so a layout wrongly sent to GetPixel fails
        // here even though its bytes would still match.
        QCOMPARE(path != PixelPath::GetPixel, direct);
        for (int y = 0; y < t.image.height; ++y) {
            const QByteArray expected = rowVia(&t.image, PixelPath::GetPixel, y);
            QCOMPARE(rowVia(&t.image, path, y).toHex(' '), expected.toHex(' '));
            // The per-pixel rule itself: red bits 16-23, green 8-15, blue 0-7 of XGetPixel.
            const unsigned long pixel = XGetPixel(&t.image, width - 1, y);
            // Byte 3 × (width − 1) is the last pixel's red and the byte two further on is its
            // blue; with width 7 these are bytes 18 and 20.
            QCOMPARE(uchar(expected[3 * (width - 1)]), uchar(pixel >> 16));
            QCOMPARE(uchar(expected[3 * (width - 1) + 2]), uchar(pixel));
        }
    }

    // The direct read knows where red, green and blue sit only for the usual masks; any other
    // visual is read through XGetPixel, with the same rule for the bytes.
    void otherColourMasksTakeTheGeneralPath_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QList<qulonglong>>("masks");
        QTest::addColumn<bool>("direct");
        QTest::newRow("32bpp usual masks") << 32 << 24 << QList<qulonglong>{0xff0000, 0xff00, 0xff} << true;
        QTest::newRow("32bpp blue-green-red") << 32 << 24 << QList<qulonglong>{0xff, 0xff00, 0xff0000} << false;
        QTest::newRow("24bpp blue-green-red") << 24 << 24 << QList<qulonglong>{0xff, 0xff00, 0xff0000} << false;
        QTest::newRow("30-bit deep colour") << 32 << 30 << QList<qulonglong>{0x3ff00000, 0xffc00, 0x3ff} << false;
        QTest::newRow("32bpp masks shifted up") << 32 << 32 << QList<qulonglong>{0xff000000, 0xff0000, 0xff00} << false;
    }

    void otherColourMasksTakeTheGeneralPath()
    {
        QFETCH(int, bpp);
        QFETCH(int, depth);
        QFETCH(QList<qulonglong>, masks);
        QFETCH(bool, direct);
        // Each mask set is tried in both byte orders. Only the usual 0xff0000, 0xff00, 0xff layout
        // may go direct, and either way the bytes must equal the GetPixel row.
        for (int order : {LSBFirst, MSBFirst}) {
            TestImage t(12, 3, bpp, depth, order, 0, 5, {masks[0], masks[1], masks[2]});
            QVERIFY(t.initialised);
            const PixelPath path = pixel_path_for(&t.image);
            QCOMPARE(path != PixelPath::GetPixel, direct);
            for (int y = 0; y < t.image.height; ++y)
                QCOMPARE(rowVia(&t.image, path, y).toHex(' '), rowVia(&t.image, PixelPath::GetPixel, y).toHex(' '));
        }
    }

    void stripsFrameLikeOneImage_data()
    {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("stripRows");
        QTest::newRow("whole image, strips of 1") << QRect(0, 0, 40, 30) << QPoint(0, 0) << 1;
        QTest::newRow("inner monitor, strips of 7") << QRect(10, 4, 20, 19) << QPoint(0, 0) << 7;
        QTest::newRow("offset area, strips of 4") << QRect(110, 205, 25, 14) << QPoint(100, 200) << 4;
        QTest::newRow("4 pixels wide, strips of 3") << QRect(36, 0, 4, 30) << QPoint(0, 0) << 3;
        QTest::newRow("3 rows high, strips of 2") << QRect(0, 10, 40, 3) << QPoint(0, 0) << 2;
        QTest::newRow("sticking out, clipped") << QRect(30, 20, 40, 40) << QPoint(0, 0) << 5;
    }

    void stripsFrameLikeOneImage()
    {
        QFETCH(QRect, monitor);
        QFETCH(QPoint, offset);
        QFETCH(int, stripRows);
        TestImage whole(40, 30, 32, 24, LSBFirst, 0);
        draw_highlight_border_on_ximage(&whole.image, monitor.x(), monitor.y(), monitor.width(), monitor.height(),
                                        offset.x(), offset.y(), 6);
        TestImage striped(40, 30, 32, 24, LSBFirst, 0);
        // Each strip copies the XImage header, points data at row top of the shared buffer and
        // trims the height at the end. With stripRows 7 the tops are 0, 7, 14, 21 and 28, and the
        // last strip holds 2 rows. The full 40 × 30 size and top place the strip within the image.
        for (int top = 0; top < 30; top += stripRows) {
            XImage strip = striped.image;
            strip.height = qMin(stripRows, 30 - top);
            strip.data = striped.bytes.data() + size_t(top) * size_t(striped.image.bytes_per_line);
            draw_highlight_border_rows(&strip, monitor.x(), monitor.y(), monitor.width(), monitor.height(), offset.x(),
                                       offset.y(), 6, 40, 30, top);
        }
        QCOMPARE(allBytes(&striped.image), allBytes(&whole.image));
        // Inside the monitor, 6 pixels deep at most; outside it nothing changed.
        TestImage untouched(40, 30, 32, 24, LSBFirst, 0);
        // Subtracting the offset turns screen coordinates into image coordinates: QRect(110, 205,
        // 25, 14) with offset (100, 200) covers x 10–34 and y 5–18.
        const QRect inImage = monitor.translated(-offset);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                const unsigned long pixel = XGetPixel(&whole.image, x, y);
                // Pixels outside must match a fresh image. Pixels fewer than 6 from the nearest
                // edge must be 0x00ff00, but only when monitor.right() < 40 and monitor.bottom() <
                // 30, so the offset and sticking-out rows test just the outside.
                if (!inImage.contains(x, y))
                    QCOMPARE(pixel, XGetPixel(&untouched.image, x, y));
                else if (qMin(qMin(x - inImage.left(), inImage.right() - x), qMin(y - inImage.top(), inImage.bottom() - y)) < 6
                         && monitor.right() < 40 && monitor.bottom() < 30)
                    QCOMPARE(pixel, 0x00ff00ul);
            }
        }
    }

    void pngIsPlainRgbOfThePixelRule_data()
    {
        QTest::addColumn<bool>("defaults");
        QTest::newRow("capture settings") << false;
        QTest::newRow("libpng defaults") << true;
    }

    void pngIsPlainRgbOfThePixelRule()
    {
        QFETCH(bool, defaults);
        TestImage t(53, 21, 32, 24, LSBFirst, 0, 9);
        PngWorkspace workspace;
        QVERIFY(ximage_to_png(&t.image, workspace, defaults ? png_default_settings() : png_capture_settings()));
        const QByteArray png(reinterpret_cast<const char *>(workspace.png.data), qsizetype(workspace.png.size));
        png_workspace_release(workspace);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        // IHDR: 8-bit, colour type 2 (RGB), no interlace; then only IDAT chunks and IEND.
        QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
        // Offsets follow the PNG layout: 8 signature bytes, IHDR length and type at 8–15, width
        // and height at 16–23, bit depth at 24, colour type at 25, compression and filter at
        // 26–27, interlace at 28.
        QCOMPARE(int(png[24]), 8);
        QCOMPARE(int(png[25]), 2);
        QCOMPARE(int(png[28]), 0);
        QStringList chunks;
        // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC,
        // hence the step of 12 + length. removeDuplicates keeps first occurrences in order, so
        // several IDAT chunks collapse to one entry, while any other chunk type makes the list
        // differ.
        for (qsizetype at = 8; at + 8 <= png.size();) {
            const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
            chunks << QString::fromLatin1(png.mid(at + 4, 4));
            at += 12 + length;
        }
        chunks.removeDuplicates();
        QCOMPARE(chunks, (QStringList{QStringLiteral("IHDR"), QStringLiteral("IDAT"), QStringLiteral("IEND")}));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        decoded = decoded.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < t.image.height; ++y)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(decoded.constScanLine(y)), 53 * 3),
                     rowVia(&t.image, PixelPath::GetPixel, y));
    }

    void workspaceIsReused()
    {
        TestImage t(300, 200, 32, 24, LSBFirst, 0, 3);
        PngWorkspace workspace;
        QVERIFY(ximage_to_png(&t.image, workspace, png_capture_settings()));
        const QByteArray first(reinterpret_cast<const char *>(workspace.png.data), qsizetype(workspace.png.size));
        const uint8_t *buffer = workspace.png.data;
        const uint8_t *row = workspace.row.data;
        // The same image encoded again must keep both buffer pointers, so an equal-sized call does
        // not reallocate, and it must give identical bytes.
        QVERIFY(ximage_to_png(&t.image, workspace, png_capture_settings()));
        QCOMPARE(workspace.png.data, buffer);
        QCOMPARE(workspace.row.data, row);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(workspace.png.data), qsizetype(workspace.png.size)), first);
        png_workspace_release(workspace);
        QVERIFY(!workspace.png.data && !workspace.row.data);
    }

    void misuseFailsCleanly()
    {
        PngWorkspace workspace;
        PngStream stream;
        // Zero width is refused at begin and leaves no stream behind.
        QVERIFY(!png_stream_begin(stream, workspace, 0, 10, png_capture_settings()));
        QVERIFY(!stream.png);
        TestImage narrow(10, 4, 32, 24, LSBFirst, 0);
        TestImage wide(12, 4, 32, 24, LSBFirst, 0);
        // Wrong width.
        QVERIFY(png_stream_begin(stream, workspace, 12, 8, png_capture_settings()));
        // Each failure below also leaves stream.png null, so the next png_stream_begin starts
        // afresh on the same workspace.
        QVERIFY(!png_stream_write_rows(stream, &narrow.image));
        QVERIFY(!stream.png);
        // More rows than the header promised.
        QVERIFY(png_stream_begin(stream, workspace, 12, 6, png_capture_settings()));
        QVERIFY(png_stream_write_rows(stream, &wide.image));
        // The header promised 6 rows: the first 4-row image fits, the second would reach 8.
        QVERIFY(!png_stream_write_rows(stream, &wide.image));
        QVERIFY(!stream.png);
        // Finished before every row was written.
        QVERIFY(png_stream_begin(stream, workspace, 12, 8, png_capture_settings()));
        QVERIFY(png_stream_write_rows(stream, &wide.image));
        // Only 4 of the 8 promised rows were written, so finish fails.
        QVERIFY(!png_stream_finish(stream));
        QVERIFY(!stream.png);
        // And the workspace still serves a good image afterwards.
        QVERIFY(ximage_to_png(&wide.image, workspace, png_capture_settings()));
        png_workspace_release(workspace);
    }

    void stripHeightKeepsRepliesSmall()
    {
        // Each expected count is the most rows whose pixel total stays within 262144. 1920 × 136 =
        // 261120, while 137 rows would give 263040. At 300000 even one row exceeds it, and the
        // count stays 1.
        QCOMPARE(strip_rows_for_width(1920), 136);
        QCOMPARE(strip_rows_for_width(3840), 68);
        QCOMPARE(strip_rows_for_width(6400), 40);
        QCOMPARE(strip_rows_for_width(300000), 1);
        QCOMPARE(strip_rows_for_width(4), 65536);
    }
};

QTEST_GUILESS_MAIN(TestXImagePng)
#include "tst_ximage_png.moc"
