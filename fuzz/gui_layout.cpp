// max_len: 16384
// fuzz_args: -close_fd_mask=2
// GUI layouts from arbitrary configuration text: every object read is a
// linear layout, its parameters, an area layout component or anything else
// the class table creates; each top-level layout the soundness check passes
// is measured in every mode and arranged, with the measured sizes taken from
// the input's first bytes. Then every top-level object is destroyed (each
// frees what it owns). Nothing may crash, hang or leak.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/layout_linear.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = (cClassRTIBase::RegisterAll(), true);
    (void)registered;
    if (size < 4)
        return 0;
    const Qd::s32 width = static_cast<Qd::s32>(data[0]) * 40;
    const Qd::s32 height = static_cast<Qd::s32>(data[1]) * 40;
    const Qd::s32 modes = data[2];
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    if (!parser.parseText(tree, text.data(), static_cast<Qd::s32>(text.size())))
        return 0;
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(GUI::cGUILayoutContainer::GetStaticClassRTI()))
            continue;
        auto* layout = static_cast<GUI::cGUILayoutContainer*>(ref.object);
        std::string why;
        if (!GUI::cGUILayoutContainer::IsSound(layout, why))
            continue;
        GUI::cGUIMeasureSpec spec;
        spec.mode[0] = modes % 3;
        spec.mode[1] = (modes / 3) % 3;
        spec.size[0] = width;
        spec.size[1] = height;
        layout->Measure(spec);
        layout->Arrange(GUI::cGUILayoutPosition{-width / 2, -height / 2, nullptr}, GUI::cGUILayoutSize{width, height});
    }
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        ref.Destroy();
    }
    return 0;
}
