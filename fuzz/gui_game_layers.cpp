// max_len: 16384
// fuzz_args: -close_fd_mask=2
// The button, operator-menu and snap layers read from arbitrary
// configuration text: their properties and the button layer's "Buttons"
// kinds; then each button layer is given a set, shown, hidden and turned
// through an orientation change, and every layer shut down and freed.
// Nothing may crash, hang or leak.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "gui/framework/button_layer.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/overlay_opmenu.h"
#include "gui/framework/snap_layer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = (cClassRTIBase::RegisterAll(), true);
    (void)registered;
    // The layer classes are linked in through their class objects.
    (void)cButtonLayer::GetStaticClassRTI();
    (void)cOpMenuModeLayer::GetStaticClassRTI();
    (void)cWIN8SnapLayer::GetStaticClassRTI();
    Qd::ConfigParser parser;
    Qd::ConfigStruct tree;
    if (!parser.parseText(tree, reinterpret_cast<const char*>(data), static_cast<Qd::s32>(size)))
        return 0;
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(GUI::cGUILayer::GetStaticClassRTI())) {
            ref.Destroy();
            continue;
        }
        auto* layer = static_cast<GUI::cGUILayer*>(ref.object);
        layer->AddRef();
        if (ref.IsA(cButtonLayer::GetStaticClassRTI())) {
            auto* buttons = static_cast<cButtonLayer*>(layer);
            buttons->Start();
            cButtonLayer::ButtonSet set;
            set.count = 4;
            for (Qd::s32 k = 0; k < 4; ++k) {
                set.entries[k].kind = static_cast<Qd::u8>(k * 2);
                set.entries[k].takesTouches = (k & 1) != 0;
                set.entries[k].noIcon = k == 3;
            }
            buttons->SetButtonSet(&set);
            buttons->Show();
            for (int n = 0; n < 3; ++n)
                buttons->Update(1.0f / 60.0f);
            buttons->OrientationChangeBegin();
            buttons->ForceOrientationReady();
            buttons->ApplyOrientation(1, 0);
            buttons->Hide();
            for (int n = 0; n < 3; ++n)
                buttons->Update(1.0f / 60.0f);
        }
        layer->Shutdown();
        layer->Release();
    }
    return 0;
}
