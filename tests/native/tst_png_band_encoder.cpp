#include <QImage>
#include <QtEndian>
#include <QtTest>

// Xlib and libpng after Qt: Xlib's macros (None, Bool, ...) clash with Qt's names.
#include "test_ximage.h"
#include "png_band_encoder.h"
#include <png.h>
#include <zlib.h>

// The parallel band encoder on hand-made X images: whatever the band and strip split, libpng and
// Qt's reader must decode exactly the pixels of the per-pixel rule, and the IDAT data must be one
// zlib stream whose checksum holds.
namespace {

QByteArray expectedRgb(XImage *image)
{
    QByteArray rgb(image->width * image->height * 3, '\0');
    auto *out = reinterpret_cast<uint8_t *>(rgb.data());
    for (int y = 0; y < image->height; ++y)
        ximage_row_to_rgb(image, PixelPath::GetPixel, y, out + size_t(y) * size_t(image->width) * 3);
    return rgb;
}

// Feeds the image to the encoder in strips of the given height, as the capture does.
bool encode(PngBandEncoder &encoder, TestImage &t, int stripRows)
{
    if (!encoder.begin(t.image.width, t.image.height))
        return false;
    for (int top = 0; top < t.image.height; top += stripRows) {
        XImage strip = t.image;
        strip.height = qMin(stripRows, t.image.height - top);
        strip.data = t.bytes.data() + size_t(top) * size_t(t.image.bytes_per_line);
        if (!encoder.add_rows(&strip))
            return false;
    }
    return encoder.finish();
}

QByteArray pngBytes(const PngBandEncoder &encoder)
{
    return QByteArray(reinterpret_cast<const char *>(encoder.png().data), qsizetype(encoder.png().size));
}

// Decoded by libpng's own reader, as packed RGB rows; empty when libpng refuses the file.
QByteArray decodeWithLibpng(const QByteArray &png, QSize *size)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())))
        return {};
    image.format = PNG_FORMAT_RGB;
    QByteArray rgb(qsizetype(PNG_IMAGE_SIZE(image)), '\0');
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    *size = QSize(int(image.width), int(image.height));
    return rgb;
}

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

QList<Chunk> chunksOf(const QByteArray &png)
{
    QList<Chunk> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        // Every chunk's CRC covers its type and data.
        const quint32 crc = qFromBigEndian<quint32>(png.constData() + at + 8 + length);
        if (crc != crc32(0, reinterpret_cast<const Bytef *>(png.constData() + at + 4), uInt(length + 4)))
            return {};
        at += 12 + qsizetype(length);
    }
    return chunks;
}

} // namespace

class TestPngBandEncoder : public QObject
{
    Q_OBJECT
private slots:
    void decodesToTheSamePixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("stripRows");
        QTest::addColumn<int>("bands");
        QTest::newRow("1x1, one thread") << QSize(1, 1) << 1 << 1 << 1;
        QTest::newRow("1x1, eight threads") << QSize(1, 1) << 8 << 1 << 1;
        QTest::newRow("one column, 3 bands") << QSize(1, 100) << 3 << 7 << 3;
        QTest::newRow("one row, 4 threads") << QSize(300, 1) << 4 << 1 << 1;
        QTest::newRow("53x21, one thread") << QSize(53, 21) << 1 << 4 << 1;
        QTest::newRow("uneven bands, strips across them") << QSize(97, 203) << 5 << 8 << 5;
        QTest::newRow("640x480, 8 threads, strips of 1") << QSize(640, 480) << 8 << 1 << 8;
        QTest::newRow("640x480, 2 threads, one strip") << QSize(640, 480) << 2 << 480 << 2;
        QTest::newRow("more threads than band rows allow") << QSize(64, 40) << 16 << 8 << 2;
    }

    void decodesToTheSamePixels()
    {
        QFETCH(QSize, size);
        QFETCH(int, threads);
        QFETCH(int, stripRows);
        QFETCH(int, bands);
        for (const bool random : {true, false}) {
            TestImage t(size.width(), size.height(), 32, 24, LSBFirst, 0, 11);
            if (!random) {
                // Long runs and repeats that reach across band edges: matches must not.
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        XPutPixel(&t.image, x, y, ((x / 9) % 3) * 0x404040 + (y % 5) * 0x010203);
            }
            PngBandEncoder encoder(threads);
            QVERIFY(encode(encoder, t, stripRows));
            QCOMPARE(encoder.band_count(), bands);
            const QByteArray png = pngBytes(encoder);
            const QByteArray expected = expectedRgb(&t.image);

            QSize decodedSize;
            const QByteArray viaLibpng = decodeWithLibpng(png, &decodedSize);
            QCOMPARE(decodedSize, size);
            QVERIFY(viaLibpng == expected);

            QImage viaQt;
            QVERIFY(viaQt.loadFromData(png, "PNG"));
            viaQt = viaQt.convertToFormat(QImage::Format_RGB888);
            QCOMPARE(viaQt.size(), size);
            for (int y = 0; y < size.height(); ++y)
                QVERIFY(QByteArray(reinterpret_cast<const char *>(viaQt.constScanLine(y)), size.width() * 3)
                        == expected.mid(qsizetype(y) * size.width() * 3, size.width() * 3));
        }
    }

    // The file is signature, IHDR (8-bit RGB, not interlaced), IDAT chunks, IEND; the joined IDAT
    // data inflates as one zlib stream (zlib checks the combined Adler-32) to one filter byte and
    // 3 * width bytes per row.
    void idatIsOneCheckedZlibStream_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
        QTest::newRow("eight threads") << 8;
    }

    void idatIsOneCheckedZlibStream()
    {
        QFETCH(int, threads);
        TestImage t(211, 157, 32, 24, LSBFirst, 0, 4);
        PngBandEncoder encoder(threads);
        QVERIFY(encode(encoder, t, 5));
        const QByteArray png = pngBytes(encoder);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QList<Chunk> chunks = chunksOf(png);
        QVERIFY(chunks.size() >= 3);
        QCOMPARE(chunks.first().type, QByteArray("IHDR"));
        const QByteArray &ihdr = chunks.first().data;
        QCOMPARE(qFromBigEndian<quint32>(ihdr.constData()), 211u);
        QCOMPARE(qFromBigEndian<quint32>(ihdr.constData() + 4), 157u);
        QCOMPARE(ihdr.mid(8), QByteArray("\x08\x02\x00\x00\x00", 5));
        QCOMPARE(chunks.last().type, QByteArray("IEND"));
        QByteArray stream;
        for (qsizetype i = 1; i + 1 < chunks.size(); ++i) {
            QCOMPARE(chunks[i].type, QByteArray("IDAT"));
            stream += chunks[i].data;
        }
        const uLong rowBytes = 1 + 211 * 3;
        QByteArray raw(qsizetype(rowBytes * 157), '\0');
        uLongf rawSize = uLongf(raw.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef *>(raw.data()), &rawSize,
                            reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())),
                 Z_OK);
        QCOMPARE(rawSize, uLongf(raw.size()));
        // A damaged checksum is caught: the bytes are really checked.
        stream[stream.size() - 1] = char(stream[stream.size() - 1] ^ 1);
        rawSize = uLongf(raw.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef *>(raw.data()), &rawSize,
                            reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())),
                 Z_DATA_ERROR);
    }

    void sameBytesWhateverTheStrips()
    {
        TestImage t(320, 240, 32, 24, LSBFirst, 0, 8);
        PngBandEncoder a(4);
        PngBandEncoder b(4);
        QVERIFY(encode(a, t, 3));
        QVERIFY(encode(b, t, 240));
        QCOMPARE(pngBytes(a), pngBytes(b)); // the split into strips changes nothing
        const QByteArray first = pngBytes(a);
        const uint8_t *buffer = a.png().data;
        QVERIFY(encode(a, t, 7));
        QCOMPARE(pngBytes(a), first); // a second image reuses the buffers and gives the same file
        QCOMPARE(a.png().data, buffer);
    }

    void misuseFailsCleanly()
    {
        PngBandEncoder encoder(4);
        QVERIFY(!encoder.begin(0, 10));
        QVERIFY(!encoder.begin(10, -1));
        TestImage narrow(10, 40, 32, 24, LSBFirst, 0);
        TestImage wide(12, 40, 32, 24, LSBFirst, 0);
        // Wrong width.
        QVERIFY(encoder.begin(12, 80));
        QVERIFY(!encoder.add_rows(&narrow.image));
        QVERIFY(!encoder.finish());
        // More rows than begun with (after some bands already started).
        QVERIFY(encoder.begin(12, 60));
        QVERIFY(encoder.add_rows(&wide.image));
        QVERIFY(!encoder.add_rows(&wide.image));
        QVERIFY(!encoder.finish());
        // Finished before every row came.
        QVERIFY(encoder.begin(12, 80));
        QVERIFY(encoder.add_rows(&wide.image));
        QVERIFY(!encoder.finish());
        // Begun again in the middle of an image: the old one is dropped.
        QVERIFY(encoder.begin(12, 80));
        QVERIFY(encoder.add_rows(&wide.image));
        QVERIFY(encode(encoder, wide, 9));
        QSize size;
        QVERIFY(decodeWithLibpng(pngBytes(encoder), &size) == expectedRgb(&wide.image));
        encoder.release();
        QVERIFY(!encoder.png().data);
        QVERIFY(encode(encoder, wide, 40)); // still usable after release
    }

    void usableCoresFollowsAffinity()
    {
        const int cores = usable_cores();
        QVERIFY(cores >= 1);
        cpu_set_t saved;
        QCOMPARE(sched_getaffinity(0, sizeof saved, &saved), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
        const int pinned = usable_cores();
        sched_setaffinity(0, sizeof saved, &saved);
        QCOMPARE(pinned, 1);
        QCOMPARE(usable_cores(), cores);
    }
};

QTEST_GUILESS_MAIN(TestPngBandEncoder)
#include "tst_png_band_encoder.moc"
