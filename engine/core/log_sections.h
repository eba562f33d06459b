// The engine's own log sections.
#pragma once
#include "engine/core/log.h"

namespace Qd {

extern LogSection qdLogSectionQd;       // "qd", under the root
extern LogSection qdLogSectionQdp;      // "qdp", under the root: the package layer
extern LogSection qdLogSectionBitmap;   // "bitmap", under "qd": image loading
extern LogSection qdLogSectionScene;    // "scene", under "qd": the scene framework
extern LogSection qdLogSectionBitmapQd; // "qd", under "bitmap": the engine's own image format
extern LogSection qdLogSectionTga;      // "tga", under "bitmap"
extern LogSection qdLogSectionDds;      // "dds", under "bitmap"

} // namespace Qd
