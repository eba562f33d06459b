/*
 * Defines the single material log section object that the header declares extern.
 */
#include "engine/material/material_log.h"

#include "engine/core/log_sections.h"

namespace Qd {
LogSection qdLogSectionMaterial("material", qdLogSectionQd);
}
