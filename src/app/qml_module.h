#pragma once

// The QML module lives in a static library; nothing else references its generated type
// registration, so the linker would drop it. Every entry point (program and QML tests)
// calls this before loading QML.
void registerQuorvelQmlModule();
