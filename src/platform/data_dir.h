#pragma once

#include <QString>

// The program's own data folder: $XDG_DATA_HOME/quorvel, by default ~/.local/share/quorvel.
QString quorvelDataDir();
