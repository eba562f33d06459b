// max_len: 16384
// fuzz_args: -close_fd_mask=2
// The info-pane layer read from arbitrary configuration text: its movies,
// its "Screens" entries (handlers by name or as objects with their
// properties: the leaderboard pane's Type, the avatar panes' AvatarType)
// and members it does not take; then each layer is asked to open, stepped,
// given keys, reopened, closed and shut down, without movies loaded.
// Nothing may crash, hang or leak.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "game/menus/info_pane.h"
#include "game/menus/info_panes.h"
#include "game/menus/leaderboard_pane.h"
#include "game/menus/menu_registrations.h"
#include "engine/config_objects/config_reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = (menuRegisterClasses(), cClassRTIBase::RegisterAll(), true);
    (void)registered;
    Qd::ConfigParser parser;
    Qd::ConfigStruct tree;
    if (!parser.parseText(tree, reinterpret_cast<const char*>(data), static_cast<Qd::s32>(size)))
        return 0;
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(cMETROInfoPaneLayer::GetStaticClassRTI())) {
            ref.Destroy();
            continue;
        }
        auto* layer = static_cast<cMETROInfoPaneLayer*>(static_cast<GUI::cGUILayer*>(ref.object));
        layer->AddRef();
        layer->Start();
        layer->RequestOpen();
        for (int n = 0; n < 4; ++n)
            layer->Update(1.0f / 60.0f);
        GUI::sGUIKeyEvent key;
        for (Qd::s32 k : {0, 3, 5, 29, 31}) {
            key.key = k;
            layer->HandleKey(key);
            layer->HandleFocusKey(key);
        }
        if (layer->PaneCount() > 1)
            layer->SelectPane(layer->PaneAt(1));
        layer->Reopen();
        for (int n = 0; n < 4; ++n)
            layer->Update(1.0f / 60.0f);
        layer->RequestClose();
        layer->Update(1.0f / 60.0f);
        layer->Shutdown();
        layer->Release();
    }
    return 0;
}
