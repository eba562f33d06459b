// max_len: 8192
// fuzz_args: -close_fd_mask=2
// Collection layouts from arbitrary configuration text: every layout
// creator read (its properties and its "Landscape" and "Portrait" matrices)
// lays out up to 64 tables whose count, groups, aspect and orientation come
// from the input's first bytes, and every cell of the grid it chose is read
// back. Nothing may crash, hang or leak, and no cell may name a table
// outside the list.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "gui/components/collection_layout.h"
#include "engine/config_objects/config_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = (cClassRTIBase::RegisterAll(), true);
    (void)registered;
    if (size < 4)
        return 0;
    const Qd::s32 count = data[0] % 65;
    const float aspect = static_cast<float>(data[1]) / 32.0f;
    const Qd::s32 orientation = data[2];
    cCollectionItem items[64];
    for (Qd::s32 i = 0; i < count; ++i)
        items[i].group = static_cast<Qd::s8>(i < static_cast<Qd::s32>(size) ? (data[i] % 5) - 1 : -1);
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    if (!parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())))
        return 0;
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(cCollectionLayoutCreator::GetStaticClassRTI()))
            continue;
        auto* c = static_cast<cCollectionLayoutCreator*>(ref.object);
        c->GetMaxSize();
        c->ComputeLayout(items, count, aspect, orientation & 3, orientation >> 2);
        for (Qd::s32 r = -1; r <= c->GetRows(); ++r)
            for (Qd::s32 k = -1; k <= c->GetColumns(); ++k) {
                const Qd::s32 cell = c->GetCell(r, k);
                if (cell < -1 || cell >= count)
                    std::abort();
            }
    }
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        ref.Destroy();
    }
    return 0;
}
