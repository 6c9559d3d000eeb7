#pragma once

#include <QImage>
#include <QSize>

// A deterministic picture that compresses like a real desktop: a smooth wallpaper, a panel,
// overlapping text panes (documents and dark code editors) and, per 1920-pixel slice, one
// photo-like window of about a fifth of the slice.
QImage makeDesktopImage(QSize size, quint32 seed = 7);
