// max_len: 65536
// Table models on arbitrary bytes, through the table's model reader: every
// node's application block is read as its collision description. A model
// loads with its nodes and shapes or is refused with a reason and leaves the
// table without a model; an accepted one runs the start pass and a few
// physics steps over its static bodies. The seeds are the demo's models.
#include <cstdint>

#include "engine/scene/model/static_mesh.h"
#include "fuzz/fuzz_setup.h"
#include "table/scene/table.h"

#include <cstdlib>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzStartSceneTypes(qdAttachModelTypes);
    Table table;
    std::string error;
    if (!table.loadTableModel(data, size, error)) {
        if (error.empty() || table.tableModel() != nullptr)
            std::abort();
        return 0;
    }
    table.setUpDisplayAndHud();
    for (int i = 0; i < 4; ++i)
        table.step(1.0f / 240.0f, 1.0f);
    return 0;
}
