/*
 * Runs the engine's hash init, update and finish steps over one block.
 */
#include "engine/scene/readback.h"

#include "engine/core/hash.h"

namespace Qd {

u32 qdHashBlockThirdLane(const void* bytes, std::size_t length)
{
    qdHashState s;
    qdHashInit(s);
    qdHashUpdate(bytes, s, length);
    return qdHashFinish(s);
}

} // namespace Qd
