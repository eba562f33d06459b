/*
 * Turns a table node's collision block into a physics mesh, accepting it only when one record uses
 * up the whole block.
 */
#include "table/scene/collision_block.h"

#include "engine/io/input_stream.h"

std::unique_ptr<Physics::Collidable> readTableCollisionBlock(const Qd::u8* data, std::size_t size,
                                                             std::string& error) {
    error.clear();
    if (size == 0)
        return nullptr;
    if (size > TableCollisionBlockMax) {
        error = "a collision block of " + std::to_string(size) + " bytes is beyond the limit";
        return nullptr;
    }
    // The limit of 2^26 bytes, checked above, keeps this cast within a signed 32-bit length.
    Qd::MemoryInputStream in(data, static_cast<Qd::s32>(size));
    auto mesh = std::make_unique<Physics::Mesh>();
    if (!mesh->build(in, error))
        return nullptr;
    // A record that ends at byte 100 of a 120-byte block is refused with 20 bytes left over.
    if (in.position() != static_cast<Qd::s64>(size)) {
        error = "the collision block has " + std::to_string(size - static_cast<std::size_t>(in.position())) +
                " bytes after its record";
        return nullptr;
    }
    return mesh;
}
