/*
 * Builds the whole colour scheme once, in the constructor, from the hue of SeedColor. The primary,
 * secondary, tertiary and two neutral palettes share that hue, each with its own fixed chroma,
 * while the error and success palettes use fixed hues that do not follow the seed.
 */
#include "app/theme.h"

#include "app/tonal_palette.h"

Theme::Theme(QObject *parent) : QObject(parent)
{
    const QColor seedColor = QColor::fromRgba(SeedColor);
    // Only the hue of the seed is used; its lightness and chroma are dropped.
    const double hue = TonalPalette::toLch(seedColor).h;
    // Chromas of Material's "tonal spot" scheme; the seed itself is too dark and grey to be a
    // good primary tone, so it stays the separate brand colour.
    const TonalPalette p(hue, 36), s(hue, 16), t(hue + 60, 24), n(hue, 6), nv(hue, 8);
    const TonalPalette e(35, 72), ok(140, 48);

    m_seed = seedColor;
    m_brand = seedColor;
    m_onBrand = Qt::white;
    // Each colour family follows one pattern: the role at tone 40, text on it at 100, its
    // container at 90 and text on the container at 10. Because tone is L*, these pairs keep the
    // same contrast for any seed hue.
    m_primary = p.tone(40);
    m_onPrimary = p.tone(100);
    m_primaryContainer = p.tone(90);
    m_onPrimaryContainer = p.tone(10);
    m_inversePrimary = p.tone(80);
    m_secondary = s.tone(40);
    m_onSecondary = s.tone(100);
    m_secondaryContainer = s.tone(90);
    m_onSecondaryContainer = s.tone(10);
    m_tertiary = t.tone(40);
    m_onTertiary = t.tone(100);
    m_tertiaryContainer = t.tone(90);
    m_onTertiaryContainer = t.tone(10);
    m_error = e.tone(40);
    m_onError = e.tone(100);
    m_errorContainer = e.tone(90);
    m_onErrorContainer = e.tone(10);
    m_success = ok.tone(40);
    m_onSuccess = ok.tone(100);
    // Background and surfaces sit at tones 92 to 100 of the near-grey neutral palette; text on
    // them is at 10.
    m_background = n.tone(99);
    m_onBackground = n.tone(10);
    m_surface = n.tone(98);
    m_onSurface = n.tone(10);
    m_surfaceVariant = nv.tone(90);
    m_onSurfaceVariant = nv.tone(30);
    m_surfaceContainerLowest = n.tone(100);
    m_surfaceContainerLow = n.tone(96);
    m_surfaceContainer = n.tone(94);
    m_surfaceContainerHigh = n.tone(92);
    m_inverseSurface = n.tone(20);
    m_inverseOnSurface = n.tone(95);
    m_outline = nv.tone(50);
    m_outlineVariant = nv.tone(80);
    // A fixed grey that is not derived from any palette.
    m_grey600 = QColor(0x75, 0x75, 0x75);
}
