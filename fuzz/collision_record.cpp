// Collision mesh records and the playfield texts they are built from, on
// arbitrary bytes. A record's first byte is 0 (its triangle count is below
// 65536); any other input is read as a playfield text.
//
// A bad record must be refused, never followed; an accepted one must answer
// every cell lookup inside its pool and write back as the bytes it was read
// from. A playfield text is refused with "line N: reason" or gives finite
// triangles whose grid (when the builder takes it) loads as a record.
#include "physics/collision_record.h"
#include "physics/playfield_text.h"
#include "physics/shape.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void checkLoaded(const Physics::Mesh& mesh, const uint8_t* data, size_t size)
{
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
    // Every triangle has a hull, and the hull holds the triangle's corners.
    if (mesh.hulls.count() != mesh.triangles.count())
        std::abort();
    for (int i = 0; i < mesh.triangles.count(); ++i) {
        const Physics::Triangle& t = mesh.triangles[i];
        const Physics::TriangleHull& h = mesh.hulls[i];
        for (const Physics::Point3_float& p : {t.a, t.a.add(t.e1), t.a.add(t.e2)}) {
            const double scale = 1e-5 * (1.0 + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
            const double n = double(t.normal.x) * p.x + double(t.normal.y) * p.y + double(t.normal.z) * p.z;
            if (!std::isfinite(p.x + p.y + p.z))
                continue;
            if (n < double(h.low) - scale || n > double(h.high) + scale)
                std::abort();
            for (const auto& e : h.edges)
                if (double(e[0]) * p.x + double(e[1]) * p.y + double(e[2]) * p.z > double(e[3]) + scale)
                    std::abort();
        }
    }
    std::vector<Physics::u8> again;
    Physics::writeCollisionRecord(mesh, again);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data))
        std::abort();
}

void playfieldText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Physics::PlayfieldSource source;
    std::string error;
    if (!Physics::parsePlayfieldText(text, source, error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return;
    }
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < source.triangles.size(); ++i) {
        const Physics::SourceTriangle& t = source.triangles[i];
        for (const Physics::Point3_float* p : {&t.a, &t.b, &t.c}) {
            const double q[3] = {p->x, p->y, p->z};
            for (int a = 0; a < 3; ++a) {
                if (!std::isfinite(q[a]) || std::fabs(q[a]) > 4.0 * Physics::kMaxPlayfieldCoordinate)
                    std::abort();
                lo[a] = i == 0 ? q[a] : std::fmin(lo[a], q[a]);
                hi[a] = i == 0 ? q[a] : std::fmax(hi[a], q[a]);
            }
        }
    }
    // Grids the builder would take but that cost seconds to list are left out:
    // under the sanitizers a grid of 2^18 cells over the demo's playfield took
    // 5 s, too near the runs' timeout on a loaded machine.
    double cells = 1.0;
    for (int a = 0; a < 3; ++a)
        cells *= (hi[a] - lo[a] + 0.1) / source.cellSize + 2.0;
    if (cells > double(1 << 16))
        return;
    std::vector<Physics::u8> record;
    if (!Physics::buildPlayfieldRecord(text, record, error))
        return;
    Physics::Mesh mesh;
    if (!mesh.build(record.data(), record.size(), error))
        std::abort();
    checkLoaded(mesh, record.data(), record.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    if (size > 0 && data[0] != 0) {
        playfieldText(data, size);
        return 0;
    }
    Physics::Mesh mesh;
    std::string error;
    if (!mesh.build(data, size, error))
        return 0;
    checkLoaded(mesh, data, size);
    return 0;
}
