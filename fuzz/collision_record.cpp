// Collision mesh records from arbitrary bytes: a bad record must be refused,
// never followed; an accepted one must answer every cell lookup inside its
// pool and write back as the bytes it was read from.
#include "physics/collision_record.h"
#include "physics/shape.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    Physics::Mesh mesh;
    std::string error;
    if (!mesh.build(data, size, error))
        return 0;
    const Physics::u16* poolEnd = mesh.pool.items() + mesh.pool.count();
    for (const Physics::u16* cell : mesh.cells) {
        if (cell < mesh.pool.items() || cell + 1 + cell[0] > poolEnd)
            std::abort();
        for (int k = 1; k <= cell[0]; ++k)
            if (cell[k] >= mesh.triangles.count())
                std::abort();
    }
    // A lookup at each triangle's first vertex lands in the grid or nowhere.
    for (const Physics::Triangle& t : mesh.triangles)
        if (const Physics::u16* cell = mesh.cellAt(t.a))
            if (cell < mesh.pool.items() || cell >= poolEnd)
                std::abort();
    std::vector<Physics::u8> again;
    Physics::writeCollisionRecord(mesh, again);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data))
        std::abort();
    return 0;
}
