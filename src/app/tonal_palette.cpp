/*
 * Converts sRGB colours to CIE LCh (D65) and builds sRGB colours back from a lightness, chroma and
 * hue. toLch runs the sRGB transfer curve, the linear RGB to XYZ matrix and the XYZ to Lab step,
 * then takes polar form. tone() runs the inverse path and, where the requested chroma falls
 * outside sRGB, finds by bisection the largest chroma that fits at the same lightness and hue.
 */
#include "app/tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// The D65 reference white used to normalise XYZ, with Y scaled to 1.
constexpr double Xn = 0.95047, Yn = 1.0, Zn = 1.08883;
// The CIE constants that join the cube-root part of the Lab function to its linear part near
// black.
constexpr double Epsilon = 216.0 / 24389.0, Kappa = 24389.0 / 27.0;

// The sRGB transfer curve and its inverse, for channels in [0,1].
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double fromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
double labF(double t) { return t > Epsilon ? std::cbrt(t) : (Kappa * t + 16) / 116; }
double labFInverse(double t) { return t * t * t > Epsilon ? t * t * t : (116 * t - 16) / Kappa; }
double radians(double degrees) { return degrees * std::numbers::pi / 180; }

using Rgb = std::array<double, 3>; // linear sRGB

// Can return channels below 0 or above 1 when the requested colour lies outside sRGB; inGamut
// checks for that.
Rgb lchToLinear(double l, double c, double h)
{
    const double a = c * std::cos(radians(h)), b = c * std::sin(radians(h));
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double x = Xn * labFInverse(fx), y = Yn * labFInverse(fy), z = Zn * labFInverse(fz);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
            -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const Rgb &rgb)
{
    // The 1e-6 slack accepts rounding error at the gamut edge; the final clamps in tone() remove
    // it.
    return std::all_of(rgb.begin(), rgb.end(), [](double v) { return v >= -1e-6 && v <= 1 + 1e-6; });
}

} // namespace

TonalPalette::TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

TonalPalette TonalPalette::fromColor(const QColor &color)
{
    const Lch lch = toLch(color);
    return TonalPalette(lch.h, lch.c);
}

TonalPalette::Lch TonalPalette::toLch(const QColor &color)
{
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / Xn), fy = labF(y / Yn), fz = labF(z / Zn);
    const double l = 116 * fy - 16, a = 500 * (fx - fy), bb = 200 * (fy - fz);
    // atan2 gives -180 to 180 degrees, shifted here into [0,360). A grey colour has a = b = 0 and
    // comes out with hue 0.
    double h = std::atan2(bb, a) * 180 / std::numbers::pi;
    if (h < 0)
        h += 360;
    return {l, std::hypot(a, bb), h};
}

QColor TonalPalette::tone(double tone) const
{
    tone = std::clamp(tone, 0.0, 100.0);
    // Keep lightness and hue; give up chroma until the colour fits in sRGB.
    double chroma = m_chroma;
    if (!inGamut(lchToLinear(tone, chroma, m_hue))) {
        double low = 0, high = chroma;
        // The interval halves each pass, so after 32 passes it is below chroma/2^32. low stays on
        // the in-gamut side and starts at 0 (grey), so chroma is reduced and never raised.
        for (int i = 0; i < 32; ++i) {
            const double mid = (low + high) / 2;
            (inGamut(lchToLinear(tone, mid, m_hue)) ? low : high) = mid;
        }
        chroma = low;
    }
    const Rgb rgb = lchToLinear(tone, chroma, m_hue);
    // Clamping before and after the curve keeps each channel in [0,1] despite the gamut slack.
    auto channel = [](double v) { return std::clamp(fromLinear(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}
