#pragma once

#include <QColor>

// A Material 3-like tonal palette: one hue and chroma, any tone from 0 (black) to 100 (white).
// Tone is CIE L*, so equal tones have equal lightness across palettes and contrast between two
// tones does not depend on the hue. Chroma is reduced where the sRGB gamut is too small for it.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma);
    static TonalPalette fromColor(const QColor &color);

    QColor tone(double tone) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

    // CIE L*C*h (D65) of an sRGB colour: {lightness, chroma, hue in degrees}.
    struct Lch { double l, c, h; };
    static Lch toLch(const QColor &color);

private:
    double m_hue;
    double m_chroma;
};
