/*
 * Defines the virtual destructors and hands a block back to its owner or frees it as a byte array.
 */
#include "engine/core/shared_object.h"

namespace Qd {

SharedObject::~SharedObject() = default;

BlockOwner::~BlockOwner() = default;

void qdFreeWithOwner(void* block, BlockOwner* owner) {
    if (owner != nullptr) {
        if (block != nullptr) {
            owner->releaseBlock(block);
        }
        return;
    }
    delete[] static_cast<u8*>(block);
}

} // namespace Qd
