#pragma once

#include <QImage>
#include <QSize>

// A deterministic picture that compresses like a real desktop: a smooth wallpaper, a panel,
// overlapping windows with text, a dark code editor and a photo-like region.
QImage makeDesktopImage(QSize size, quint32 seed = 7);
