/*
 * Checks the colour scheme built from Theme::SeedColor: TonalPalette tones must keep the requested
 * lightness and hue, and Theme's named colour properties must follow the seed hue. Named colour
 * pairs must also reach WCAG AA contrast. The helpers compute WCAG relative luminance and contrast
 * from sRGB, plus hue distances on the colour circle.
 */
#include <QtTest>

#include "app/theme.h"
#include "app/tonal_palette.h"

#include <cmath>

namespace {

double luminance(const QColor &c)
{
    // Undoes sRGB gamma. Channel values up to 0.04045 are linear; above that the 2.4 power curve
    // applies. White gives 1.0.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Example: white against black gives (1 + 0.05) / (0 + 0.05) = 21, the largest possible ratio.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double hueDistance(double a, double b)
{
    // Hues wrap at 360. Example: 350 and 10 give d = 340, and the result is 20.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

} // namespace

// The colour scheme generated from the brand seed.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void toneIsLightness_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        const double seedHue = TonalPalette::fromColor(QColor::fromRgba(Theme::SeedColor)).hue();
        // Four tones for each of three hue/chroma sets make 12 rows.
        for (double tone : {10.0, 40.0, 90.0, 99.0}) {
            QTest::addRow("seed hue, chroma 36, tone %g", tone) << seedHue << 36.0 << tone;
            QTest::addRow("red, chroma 72, tone %g", tone) << 35.0 << 72.0 << tone;
            // Far outside the gamut: chroma has to give way, lightness must not.
            QTest::addRow("green, chroma 150, tone %g", tone) << 140.0 << 150.0 << tone;
        }
    }
    // A tone must land within 0.8 of the requested L*, and chroma may exceed the request by at
    // most 1. Hue is compared only for colours whose chroma is above 4.
    void toneIsLightness()
    {
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const TonalPalette::Lch lch = TonalPalette::toLch(TonalPalette(hue, chroma).tone(tone));
        QVERIFY2(std::abs(lch.l - tone) < 0.8, qPrintable(QStringLiteral("L* %1").arg(lch.l)));
        if (lch.c > 4) // hue is only meaningful for a coloured result
            QVERIFY2(hueDistance(lch.h, hue) < 3, qPrintable(QStringLiteral("hue %1").arg(lch.h)));
        QVERIFY(lch.c <= chroma + 1);
    }

    void tonesEndInBlackAndWhite()
    {
        const TonalPalette palette = TonalPalette::fromColor(QColor::fromRgba(Theme::SeedColor));
        // Tone 0 must be pure black and tone 100 pure white, whatever the seed's hue and chroma.
        QCOMPARE(palette.tone(0).rgb(), qRgb(0, 0, 0));
        QCOMPARE(palette.tone(100).rgb(), qRgb(255, 255, 255));
    }

    void seedRoundTrips()
    {
        // The seed's own lightness and chroma give back the seed.
        const QColor seed = QColor::fromRgba(Theme::SeedColor);
        const TonalPalette::Lch lch = TonalPalette::toLch(seed);
        // Rebuilds the colour from the seed's own hue and chroma at the seed's lightness. Each
        // channel may differ from the seed by at most 1.
        const QColor again = TonalPalette(lch.h, lch.c).tone(lch.l);
        QVERIFY(std::abs(again.red() - seed.red()) <= 1);
        QVERIFY(std::abs(again.green() - seed.green()) <= 1);
        QVERIFY(std::abs(again.blue() - seed.blue()) <= 1);
    }

    void brandIsTheSeed()
    {
        Theme theme;
        QCOMPARE(theme.property("brand").value<QColor>().rgba(), Theme::SeedColor);
        QCOMPARE(theme.property("fontFamily").toString(), QStringLiteral("Roboto"));
    }

    void primaryFollowsTheSeedHue()
    {
        Theme theme;
        const double seedHue = TonalPalette::toLch(QColor::fromRgba(Theme::SeedColor)).h;
        // These three roles must stay within 4 degrees of the seed hue.
        for (const char *role : {"primary", "primaryContainer", "secondary"}) {
            const TonalPalette::Lch lch = TonalPalette::toLch(theme.property(role).value<QColor>());
            QVERIFY2(hueDistance(lch.h, seedHue) < 4, role);
        }
    }

    // Text and icons on their backgrounds stay readable (WCAG AA: 4.5:1).
    void pairsAreReadable_data()
    {
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<QString>("background");
        const char *pairs[][2] = {
            {"onBrand", "brand"},
            {"onPrimary", "primary"},
            {"onPrimaryContainer", "primaryContainer"},
            {"onSecondaryContainer", "secondaryContainer"},
            {"onError", "error"},
            {"onErrorContainer", "errorContainer"},
            {"error", "surfaceContainerLowest"},
            {"onSuccess", "success"},
            {"onSurface", "surface"},
            {"onSurfaceVariant", "surfaceVariant"},
            {"onBackground", "background"},
            {"inverseOnSurface", "inverseSurface"},
            {"brand", "surfaceContainer"},
            {"grey600", "surfaceContainerLowest"}, // "Loading..." on the white splash
            {"onSurfaceVariant", "surfaceContainer"},
        };
        for (const auto &pair : pairs)
            QTest::addRow("%s on %s", pair[0], pair[1]) << QString::fromLatin1(pair[0]) << QString::fromLatin1(pair[1]);
    }
    void pairsAreReadable()
    {
        QFETCH(QString, foreground);
        QFETCH(QString, background);
        Theme theme;
        // Properties are looked up by name. A missing name gives an invalid QColor, which the
        // isValid check rejects.
        const QColor fg = theme.property(foreground.toLatin1()).value<QColor>();
        const QColor bg = theme.property(background.toLatin1()).value<QColor>();
        QVERIFY(fg.isValid() && bg.isValid());
        const double ratio = contrast(fg, bg);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1").arg(ratio)));
    }
};

// Only colour maths and a Theme object are used here, so no GUI application is created.
QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"
