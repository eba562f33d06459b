// max_len: 16384
// fuzz_args: -close_fd_mask=2
// Screen and message-box layers read from arbitrary configuration text:
// the layers' properties, the screen layer's handler and screen entries
// (handlers given as objects or class names), then every screen shown and
// left through the history, and the layers shut down and freed. Nothing
// may crash, hang or leak.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "game/menus/menu_registrations.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/message_box.h"
#include "gui/framework/screen_layer.h"

#include <cstdint>
#include <string>

namespace {

// A screen handler class configuration may name.
class FuzzScreen : public GUI::cGUIScreenHandler {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
};
void registerScreen(tClassRTI& rti) { rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI()); }
tClassRTI g_screen("FuzzScreen", &registerScreen, &rtiCreate<FuzzScreen>, &rtiDestroy<FuzzScreen>);
cClassRTIBase* FuzzScreen::GetClassRTI() const { return &g_screen; }
cClassRTIBase* FuzzScreen::GetStaticClassRTI() { return &g_screen; }

} // namespace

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
        if (!ref.IsA(GUI::cGUILayer::GetStaticClassRTI())) {
            ref.Destroy();
            continue;
        }
        auto* layer = static_cast<GUI::cGUILayer*>(ref.object);
        layer->AddRef();
        if (ref.IsA(cTEVScreenLayer::GetStaticClassRTI())) {
            auto* screens = static_cast<cTEVScreenLayer*>(layer);
            for (GUI::cGUIScreen* s : std::vector<GUI::cGUIScreen*>(screens->Screens())) {
                screens->ShowScreen(s->Name(), 0, 0);
                screens->Update(1.0f / 60.0f);
            }
            screens->Back(1, 0);
            screens->BackToRoot();
            for (int n = 0; n < 4; ++n)
                screens->Update(1.0f / 60.0f);
        }
        layer->Shutdown();
        layer->Release();
    }
    return 0;
}
