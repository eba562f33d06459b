#include "engine/core/log_sections.h"

namespace Qd {

// One translation unit, so parents are constructed before their children.
LogSection qdLogSectionQd("qd");
LogSection qdLogSectionQdp("qdp");
LogSection qdLogSectionBitmap("bitmap", qdLogSectionQd);
LogSection qdLogSectionScene("scene", qdLogSectionQd);
LogSection qdLogSectionBitmapQd("qd", qdLogSectionBitmap);
LogSection qdLogSectionTga("tga", qdLogSectionBitmap);
LogSection qdLogSectionDds("dds", qdLogSectionBitmap);

} // namespace Qd
