// The log section of materials and post-processing: "material" under "qd".
#pragma once
#include "engine/core/log.h"

namespace Qd {
extern LogSection qdLogSectionMaterial;
}
