/*
 * Holds the app's colour roles, computed once by the constructor, as constant QML properties. QML
 * reads them from the `Theme` singleton, and because each property is CONSTANT, bindings never
 * re-evaluate. The font names come from static getters instead of stored fields. Changing
 * SeedColor changes every seed-derived role the next time a Theme is built.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The application-wide look: a Material 3-like light colour scheme generated from the brand
// seed colour, the brand colour itself, and the font families. Read-only; QML reaches it as
// the singleton `Theme`.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor seed MEMBER m_seed CONSTANT)
    Q_PROPERTY(QColor brand MEMBER m_brand CONSTANT)
    Q_PROPERTY(QColor onBrand MEMBER m_onBrand CONSTANT)
    Q_PROPERTY(QColor primary MEMBER m_primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER m_onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer MEMBER m_primaryContainer CONSTANT)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER m_onPrimaryContainer CONSTANT)
    Q_PROPERTY(QColor inversePrimary MEMBER m_inversePrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER m_secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER m_onSecondary CONSTANT)
    Q_PROPERTY(QColor secondaryContainer MEMBER m_secondaryContainer CONSTANT)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER m_onSecondaryContainer CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER m_tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary MEMBER m_onTertiary CONSTANT)
    Q_PROPERTY(QColor tertiaryContainer MEMBER m_tertiaryContainer CONSTANT)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER m_onTertiaryContainer CONSTANT)
    Q_PROPERTY(QColor error MEMBER m_error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER m_onError CONSTANT)
    Q_PROPERTY(QColor errorContainer MEMBER m_errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer MEMBER m_onErrorContainer CONSTANT)
    Q_PROPERTY(QColor success MEMBER m_success CONSTANT)
    Q_PROPERTY(QColor onSuccess MEMBER m_onSuccess CONSTANT)
    Q_PROPERTY(QColor background MEMBER m_background CONSTANT)
    Q_PROPERTY(QColor onBackground MEMBER m_onBackground CONSTANT)
    Q_PROPERTY(QColor surface MEMBER m_surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER m_onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant MEMBER m_surfaceVariant CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER m_onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLowest MEMBER m_surfaceContainerLowest CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER m_surfaceContainerLow CONSTANT)
    Q_PROPERTY(QColor surfaceContainer MEMBER m_surfaceContainer CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER m_surfaceContainerHigh CONSTANT)
    Q_PROPERTY(QColor inverseSurface MEMBER m_inverseSurface CONSTANT)
    Q_PROPERTY(QColor inverseOnSurface MEMBER m_inverseOnSurface CONSTANT)
    Q_PROPERTY(QColor outline MEMBER m_outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant MEMBER m_outlineVariant CONSTANT)
    Q_PROPERTY(QColor grey600 MEMBER m_grey600 CONSTANT) // secondary text such as "Loading..."

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)

public:
    // An ARGB value. The constructor takes only its hue for the generated palettes, and uses the
    // value unchanged for seed and brand.
    static constexpr QRgb SeedColor = 0xFF00293F;

    // Runs every palette computation up front; nothing is recomputed later.
    explicit Theme(QObject *parent = nullptr);

    // Static because the value never changes, so the CONSTANT property reads it without any state.
    static QString fontFamily() { return QStringLiteral("Roboto"); }
    static QString iconFontFamily() { return QStringLiteral("Material Icons"); }

private:
    // Holds the same value as m_brand.
    QColor m_seed;
    QColor m_brand;
    // Plain white, not taken from any palette.
    QColor m_onBrand;
    // From the palette at the seed hue with chroma 36.
    QColor m_primary;
    QColor m_onPrimary;
    QColor m_primaryContainer;
    QColor m_onPrimaryContainer;
    // From tone 80, lighter than primary so it reads on the dark inverse surface.
    QColor m_inversePrimary;
    QColor m_secondary;
    QColor m_onSecondary;
    QColor m_secondaryContainer;
    QColor m_onSecondaryContainer;
    QColor m_tertiary;
    QColor m_onTertiary;
    QColor m_tertiaryContainer;
    QColor m_onTertiaryContainer;
    // From a palette with a fixed hue, so it stays the same whatever the seed is.
    QColor m_error;
    QColor m_onError;
    QColor m_errorContainer;
    QColor m_onErrorContainer;
    // From a fixed-hue palette, like the error roles.
    QColor m_success;
    QColor m_onSuccess;
    // From the neutral palette, chroma 6.
    QColor m_background;
    QColor m_onBackground;
    QColor m_surface;
    QColor m_onSurface;
    // From the neutral-variant palette, chroma 8, which also supplies both outlines.
    QColor m_surfaceVariant;
    QColor m_onSurfaceVariant;
    QColor m_surfaceContainerLowest;
    QColor m_surfaceContainerLow;
    QColor m_surfaceContainer;
    QColor m_surfaceContainerHigh;
    QColor m_inverseSurface;
    QColor m_inverseOnSurface;
    QColor m_outline;
    QColor m_outlineVariant;
    // The one field set from literal RGB values.
    QColor m_grey600;
};
