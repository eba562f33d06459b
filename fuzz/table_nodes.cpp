// max_len: 16384
// The node text of tables played without their scene model, on arbitrary
// text: a malformed text is refused with "line N: reason" and leaves no
// node; an accepted one finds each node by its name, and every shape it
// built has finite corners and answers cell lookups inside its own pool.
#include "table/nodes/scene_nodes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SceneNodeSet set;
    std::string error;
    if (!set.parse(text, error)) {
        if (error.empty() || set.count() != 0)
            std::abort();
        return 0;
    }
    if (set.count() > SceneNodeSet::MaxNodes)
        std::abort();
    for (std::size_t i = 0; i < set.count(); ++i) {
        SceneTableNode& n = set.at(i);
        if (set.find(n.name) != &n || n.name.size() > SceneNodeSet::MaxNameLength)
            std::abort();
        if (!n.shape)
            continue;
        const Physics::Mesh& m = *n.shape;
        const Physics::u16* poolEnd = m.pool.items() + m.pool.count();
        for (const Physics::Triangle& t : m.triangles) {
            for (const Physics::Point3_float* p : {&t.a, &t.e1, &t.e2})
                if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
                    std::abort();
            if (const Physics::u16* cell = m.cellAt(t.a))
                if (cell < m.pool.items() || cell + 1 + cell[0] > poolEnd)
                    std::abort();
        }
    }
    return 0;
}
