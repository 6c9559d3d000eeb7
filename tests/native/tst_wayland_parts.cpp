// The Wayland backend's pieces compiled in directly: shared-memory formats, turned and
// upside-down buffers, the frame, sway's output list and the portal's file URIs.
#include "desktop_canvas.h"
#include "portal_screenshot.h"
#include "sway_ipc.h"
#include "wayland_screencopy.h"

#include <wayland-client-protocol.h>

#include <QtTest>

#include <vector>

namespace {

// A channel's place in a pixel word as the format's definition gives it.
struct Channel {
    // Place of the channel's lowest bit within the pixel word, counted from bit 0.
    int shift;
    int bits;
};

// One wl_shm format as test data: its code, bytes per pixel and where each of the four channels
// sits in the little-endian word.
struct ShmLayout {
    uint32_t format;
    int bytes;
    Channel r, g, b, a;  // a.bits == 0: no alpha (padding)
};

// Scales each 8-bit component down to its channel width with integer truncation, e.g. red 128 in a
// 5-bit channel gives 128 * 31 / 255 = 15, and 255 always gives the channel's maximum; alpha is
// always packed as fully opaque.
uint32_t pack(const ShmLayout &layout, QRgb colour)
{
    const auto put = [](Channel c, int value) -> uint32_t {
        // A zero-width channel contributes no bits, so padding bits of X formats stay zero.
        if (c.bits == 0)
            return 0;
        // The product stays small: at most 255 * 1023 for a 10-bit channel.
        return uint32_t(value * ((1 << c.bits) - 1) / 255) << c.shift;
    };
    return put(layout.r, qRed(colour)) | put(layout.g, qGreen(colour)) | put(layout.b, qBlue(colour))
        | put(layout.a, 255);
}

// A buffer of `pixels` (rows of colours) in the layout, little-endian words as wl_shm defines.
std::vector<uint8_t> buffer(const ShmLayout &layout, const QList<QList<QRgb>> &pixels, int &stride)
{
    // Every row is taken to be as long as the first one, so `pixels` must not be empty.
    const int width = int(pixels.first().size());
    // Row bytes rounded up to a multiple of 4, which pixman requires of a stride: three RGB888
    // pixels take 9 bytes and get a stride of 12, three RGB565 pixels take 6 and get 8.
    stride = (width * layout.bytes + 3) / 4 * 4;
    std::vector<uint8_t> bytes(size_t(stride) * pixels.size());
    for (int y = 0; y < pixels.size(); ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t word = pack(layout, pixels[y][x]);
            // Only the low `bytes` bytes of the word are written, least significant first, so a
            // 3-byte format keeps bits 0 to 23 and a 2-byte one bits 0 to 15.
            for (int i = 0; i < layout.bytes; ++i)
                bytes[size_t(y) * stride + size_t(x) * layout.bytes + i] = uint8_t(word >> (8 * i));
        }
    return bytes;
}

// Copies the canvas one row at a time because pixman's stride need not equal QImage's bytes per
// line; the canvas is read as 32-bit pixels.
QImage picture(pixman_image_t *canvas)
{
    QImage image(pixman_image_get_width(canvas), pixman_image_get_height(canvas), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y),
                    reinterpret_cast<const uint8_t *>(pixman_image_get_data(canvas)) + y * pixman_image_get_stride(canvas),
                    size_t(image.width()) * 4);
    return image;
}

// Composes one piece of the given source at scale 1 and returns what it shows.
QImage showPiece(pixman_image_t *source, int transform, bool yInvert, LogicalRect place)
{
    // The piece's place is also the canvas rectangle, so the composed canvas holds exactly this
    // piece and nothing around it.
    CanvasPiece piece;
    piece.source = source;
    piece.source_width = pixman_image_get_width(source);
    piece.source_height = pixman_image_get_height(source);
    piece.transform = transform;
    piece.y_invert = yInvert;
    piece.place = place;
    // The temporary holding the composed canvas lives until the end of this statement, so picture
    // copies its pixels while it still exists.
    return picture(compose_canvas({piece}, place, 1).get());
}

// Only 0 and 255 per channel, so pack gives each channel its minimum or maximum in any width and
// no rounding can make a format's result differ.
const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), W = qRgb(255, 255, 255),
           K = qRgb(0, 0, 0), Y = qRgb(255, 255, 0);

// Alpha is forced to 0xff so comparisons ignore whatever the canvas keeps in its padding byte.
QList<QList<QRgb>> rows(const QImage &image)
{
    QList<QList<QRgb>> out;
    for (int y = 0; y < image.height(); ++y) {
        QList<QRgb> row;
        for (int x = 0; x < image.width(); ++x)
            row << (image.pixel(x, y) | 0xff000000);
        out << row;
    }
    return out;
}

} // namespace

// Lets ShmLayout be used as a QTest data column.
Q_DECLARE_METATYPE(ShmLayout)

class TestWaylandParts : public QObject
{
    Q_OBJECT
private slots:
    void shmFormats_data()
    {
        QTest::addColumn<ShmLayout>("layout");
        // Bit places from the formats' definitions ([31:0] high to low, little-endian words).
        QTest::newRow("ARGB8888") << ShmLayout{WL_SHM_FORMAT_ARGB8888, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}};
        QTest::newRow("XRGB8888") << ShmLayout{WL_SHM_FORMAT_XRGB8888, 4, {16, 8}, {8, 8}, {0, 8}, {24, 0}};
        QTest::newRow("ABGR8888") << ShmLayout{WL_SHM_FORMAT_ABGR8888, 4, {0, 8}, {8, 8}, {16, 8}, {24, 8}};
        QTest::newRow("XBGR8888") << ShmLayout{WL_SHM_FORMAT_XBGR8888, 4, {0, 8}, {8, 8}, {16, 8}, {24, 0}};
        QTest::newRow("RGBA8888") << ShmLayout{WL_SHM_FORMAT_RGBA8888, 4, {24, 8}, {16, 8}, {8, 8}, {0, 8}};
        QTest::newRow("RGBX8888") << ShmLayout{WL_SHM_FORMAT_RGBX8888, 4, {24, 8}, {16, 8}, {8, 8}, {0, 0}};
        QTest::newRow("BGRA8888") << ShmLayout{WL_SHM_FORMAT_BGRA8888, 4, {8, 8}, {16, 8}, {24, 8}, {0, 8}};
        QTest::newRow("BGRX8888") << ShmLayout{WL_SHM_FORMAT_BGRX8888, 4, {8, 8}, {16, 8}, {24, 8}, {0, 0}};
        QTest::newRow("RGB888") << ShmLayout{WL_SHM_FORMAT_RGB888, 3, {16, 8}, {8, 8}, {0, 8}, {0, 0}};
        QTest::newRow("BGR888") << ShmLayout{WL_SHM_FORMAT_BGR888, 3, {0, 8}, {8, 8}, {16, 8}, {0, 0}};
        // Green gets six bits here (bits 5 to 10), red and blue five each.
        QTest::newRow("RGB565") << ShmLayout{WL_SHM_FORMAT_RGB565, 2, {11, 5}, {5, 6}, {0, 5}, {0, 0}};
        QTest::newRow("BGR565") << ShmLayout{WL_SHM_FORMAT_BGR565, 2, {0, 5}, {5, 6}, {11, 5}, {0, 0}};
        QTest::newRow("XRGB2101010") << ShmLayout{WL_SHM_FORMAT_XRGB2101010, 4, {20, 10}, {10, 10}, {0, 10}, {30, 0}};
        // Only two alpha bits, at the top of the word.
        QTest::newRow("ABGR2101010") << ShmLayout{WL_SHM_FORMAT_ABGR2101010, 4, {0, 10}, {10, 10}, {20, 10}, {30, 2}};
        QTest::newRow("ARGB1555") << ShmLayout{WL_SHM_FORMAT_ARGB1555, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}};
        QTest::newRow("XBGR4444") << ShmLayout{WL_SHM_FORMAT_XBGR4444, 2, {0, 4}, {4, 4}, {8, 4}, {12, 0}};
    }

    // Each format's buffer is wrapped by pixman without copying, composed upright, and must come
    // back as the same six colours.
    void shmFormats()
    {
        QFETCH(ShmLayout, layout);
        const QList<QList<QRgb>> pixels{{R, G, B}, {W, K, Y}};
        int stride = 0;
        std::vector<uint8_t> bytes = buffer(layout, pixels, stride);
        // Zero marks a wl_shm code with no pixman format.
        const pixman_format_code_t format = pixman_format_for_shm(layout.format);
        QVERIFY(format != 0);
        pixman_image_t *source =
            pixman_image_create_bits(format, 3, 2, reinterpret_cast<uint32_t *>(bytes.data()), stride);
        QVERIFY(source);
        QCOMPARE(rows(showPiece(source, 0, false, {0, 0, 3, 2})), pixels);
        // Released here because the image draws on `bytes`, which goes away when this function
        // returns.
        pixman_image_unref(source);
    }

    void unknownFormatIsRefused()
    {
        QCOMPARE(int(pixman_format_for_shm(0x34325258 + 1)), 0);  // not a format pixman reads
    }

    // A 3x2 buffer shown upright: y-inverted buffers hold the rows bottom first; turned outputs
    // hold the picture turned by their transform (90 checked against grim in the sway test).
    void turnedAndInverted_data()
    {
        // Transform numbers follow wl_output's enum: 1 is 90, 2 is 180, 3 is 270, 4 is flipped.
        QTest::addColumn<int>("transform");
        QTest::addColumn<bool>("yInvert");
        QTest::addColumn<QList<QList<QRgb>>>("shown");
        QTest::newRow("normal") << 0 << false << QList<QList<QRgb>>{{R, G, B}, {W, K, Y}};
        QTest::newRow("y inverted") << 0 << true << QList<QList<QRgb>>{{W, K, Y}, {R, G, B}};
        QTest::newRow("180") << 2 << false << QList<QList<QRgb>>{{Y, K, W}, {B, G, R}};
        QTest::newRow("flipped") << 4 << false << QList<QList<QRgb>>{{B, G, R}, {Y, K, W}};
        // The buffer turned a quarter clockwise: the first shown row is buffer column 0 read
        // bottom to top, W then R.
        QTest::newRow("90") << 1 << false << QList<QList<QRgb>>{{W, R}, {K, G}, {Y, B}};
        QTest::newRow("270") << 3 << false << QList<QList<QRgb>>{{B, Y}, {G, K}, {R, W}};
        // The inversion applies before the turn: the inverted buffer {W,K,Y},{R,G,B} turned by 90
        // gives column 0 bottom to top, R then W.
        QTest::newRow("90, y inverted") << 1 << true << QList<QList<QRgb>>{{R, W}, {G, K}, {B, Y}};
    }

    void turnedAndInverted()
    {
        QFETCH(int, transform);
        QFETCH(bool, yInvert);
        QFETCH(QList<QList<QRgb>>, shown);
        const ShmLayout xrgb{WL_SHM_FORMAT_XRGB8888, 4, {16, 8}, {8, 8}, {0, 8}, {24, 0}};
        int stride = 0;
        std::vector<uint8_t> bytes = buffer(xrgb, {{R, G, B}, {W, K, Y}}, stride);
        pixman_image_t *source =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, 3, 2, reinterpret_cast<uint32_t *>(bytes.data()), stride);
        // Placed away from the origin so the piece must land relative to the canvas rectangle; the
        // size comes from the expected rows, so turned cases are 2 wide and 3 high.
        const LogicalRect place{10, 20, int(shown.first().size()), int(shown.size())};
        QCOMPARE(rows(showPiece(source, transform, yInvert, place)), shown);
        pixman_image_unref(source);
    }

    // As on X11: the rectangle is clipped to the picture first, so a cut edge is framed too.
    void frameStaysInsideAndIsClipped_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::newRow("inside") << QRect(10, 5, 30, 20);
        QTest::newRow("four pixels wide: filled") << QRect(3, 3, 4, 20);
        QTest::newRow("past the edge") << QRect(30, 20, 40, 40);
    }

    void frameStaysInsideAndIsClipped()
    {
        QFETCH(QRect, rect);
        // With no bits given pixman allocates and clears the pixels, so everything outside the
        // frame reads black.
        pixman_image_t *canvas = pixman_image_create_bits(PIXMAN_x8r8g8b8, 50, 30, nullptr, 0);
        draw_green_frame(canvas, {rect.x(), rect.y(), rect.width(), rect.height()}, 6);
        const QImage image = picture(canvas);
        pixman_image_unref(canvas);
        // The expectation uses the clipped rectangle: (30, 20, 40, 40) becomes (30, 20, 20, 10),
        // and its cut right and bottom edges get the 6-pixel band too.
        rect = rect.intersected(QRect(0, 0, 50, 30));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 50; ++x) {
                // Distance to the nearest edge; QRect's right() and bottom() are the last pixels
                // inside, so edge pixels have inset 0 and a 4-wide rectangle never exceeds 1,
                // which fills it.
                const int inset = std::min({x - rect.left(), rect.right() - x, y - rect.top(), rect.bottom() - y});
                const QRgb want = rect.contains(x, y) && inset < 6 ? qRgb(0, 255, 0) : qRgb(0, 0, 0);
                QVERIFY2((image.pixel(x, y) | 0xff000000) == want, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
    }

    // Every pixel gets its own value: x * 37 reaches 222 and y * 91 reaches 182, both within a
    // byte.
    void pngKeepsEveryPixel()
    {
        pixman_image_t *canvas = pixman_image_create_bits(PIXMAN_x8r8g8b8, 7, 3, nullptr, 0);
        auto *pixels = pixman_image_get_data(canvas);
        const int wordsPerRow = pixman_image_get_stride(canvas) / 4;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                pixels[y * wordsPerRow + x] = 0xff000000u | uint32_t(x * 37) << 16 | uint32_t(y * 91) << 8 | uint32_t(x + y);
        std::vector<uint8_t> png;
        QVERIFY(canvas_to_png(canvas, png));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png.data(), int(png.size()), "PNG"));
        QCOMPARE(decoded.size(), QSize(7, 3));
        // The canvas's top byte must not turn into a PNG alpha channel.
        QVERIFY(!decoded.hasAlphaChannel());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                QCOMPARE(decoded.pixel(x, y) | 0xff000000, pixels[y * wordsPerRow + x] | 0xff000000);
        pixman_image_unref(canvas);
    }

    // sway's GET_OUTPUTS answer: names with their focus and whether they are switched on; a
    // text that is not a list of objects gives nothing.
    void swayOutputs_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("outputs");  // "name focused|- active|off"
        QTest::newRow("second focused, third off")
            << "[{\"name\": \"DP-1\", \"focused\": false, \"rect\": {\"x\": 0}, \"active\": true},"
               " {\"id\": 4, \"name\": \"HDMI-A-1\", \"focused\": true, \"active\": true},"
               " {\"name\": \"eDP-1\", \"active\": false, \"focused\": false}]"
            << QStringList{"DP-1 - active", "HDMI-A-1 focused active", "eDP-1 - off"};
        // Only the top-level object's `focused` counts; the nested node's true is ignored and the
        // missing `active` reads as active.
        QTest::newRow("a child's focus is not the output's")
            << "[{\"name\": \"DP-1\", \"nodes\": [{\"focused\": true, \"name\": \"x\", \"active\": false}],"
               " \"focused\": false}]"
            << QStringList{"DP-1 - active"};
        QTest::newRow("escapes in other strings")
            << "[{\"make\": \"A \\\"quoted\\\" \\\\ make\", \"name\": \"eDP-1\", \"focused\": true, \"modes\": []}]"
            << QStringList{"eDP-1 focused active"};
        QTest::newRow("empty list") << "[]" << QStringList{};
        // A truncated text yields no outputs at all, not the ones read before the cut.
        QTest::newRow("cut short") << "[{\"name\": \"DP-1\", \"focused\": tr" << QStringList{};
        QTest::newRow("not a list") << "{\"name\": \"DP-1\", \"focused\": true}" << QStringList{};
        QTest::newRow("nothing") << "" << QStringList{};
    }

    // Each state is spelled as in the data column, so the order and every field are compared at
    // once.
    void swayOutputs()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, outputs);
        QStringList read;
        for (const SwayOutputState &state : sway_outputs_in_json(json.toStdString()))
            read << QStringLiteral("%1 %2 %3")
                        .arg(QString::fromStdString(state.name), QLatin1String(state.focused ? "focused" : "-"),
                             QLatin1String(state.active ? "active" : "off"));
        QCOMPARE(read, outputs);
    }

    void fileUris_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "file:///tmp/out.png" << "/tmp/out.png";
        QTest::newRow("escaped space") << "file:///home/a/Pictures/Screenshot%20from%20x.png"
                                       << "/home/a/Pictures/Screenshot from x.png";
        QTest::newRow("localhost") << "file://localhost/tmp/s.png" << "/tmp/s.png";
        // An empty path means the URI is refused; a host other than localhost is refused.
        QTest::newRow("other host") << "file://server/tmp/s.png" << "";
        QTest::newRow("not a file") << "https://example.org/s.png" << "";
        // A %00 escape is refused since a path cannot hold a NUL byte.
        QTest::newRow("NUL escape") << "file:///tmp/a%00b.png" << "";
        QTest::newRow("bad escape") << "file:///tmp/a%zz.png" << "";
        // A query part makes the URI refused rather than dropped.
        QTest::newRow("query") << "file:///tmp/a.png?x=1" << "";
    }

    void fileUris()
    {
        QFETCH(QString, uri);
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(path_of_file_uri(uri.toStdString())), path);
    }
};

// Runs without a GUI application; the tests only need QImage and pixman.
QTEST_GUILESS_MAIN(TestWaylandParts)
#include "tst_wayland_parts.moc"
