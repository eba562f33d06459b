#include "game/menus/hotseat_screen.h"

#include "game/menus/skin.h"
#include "game/menus/table_screen.h"
#include "game/menus/table_start.h"
#include "gui/components/menu_button.h"
#include "gui/framework/rti_property.h"
#include "table/catalogue/table_catalogue.h"

using Qd::PureString;

namespace {

PureString text(const char* s) { return Qd::qdStringFromText(s); }

void registerHotSeat(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_hotSeatRti("cHotSeatScreen", registerHotSeat, rtiCreate<cHotSeatScreen>, rtiDestroy<cHotSeatScreen>);

} // namespace

cClassRTIBase* cHotSeatScreen::GetStaticClassRTI() { return &g_hotSeatRti; }
cClassRTIBase* cHotSeatScreen::GetClassRTI() const { return &g_hotSeatRti; }

cHotSeatScreen::~cHotSeatScreen() = default;

Qd::s32 cHotSeatScreen::PlayersOf(Qd::s32 id) { return id == 1 ? 3 : (id == 2 ? 4 : 2); }

void cHotSeatScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    static const char* const paths[3] = {"Root.Buttons.2Player", "Root.Buttons.3Player", "Root.Buttons.4Player"};
    for (Qd::s32 i = 0; i < 3; ++i)
        buttons[i] = new cMETROMenuButtonComponent(group, m, text(paths[i]), i, true, 0.05f * static_cast<float>(i + 1));
    navigation.defaultNode = &buttons[0]->navigation;
    for (Qd::s32 i = 0; i < 3; ++i) {
        buttons[i]->navigation.controller = &navigation;
        buttons[i]->navigation.down = &buttons[(i + 1) % 3]->navigation;
        buttons[i]->navigation.up = &buttons[(i + 2) % 3]->navigation;
    }
}

void cHotSeatScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    tableId = guiCurrentTableId;
}

void cHotSeatScreen::OnActivated() { menuFocusDefault(navigation); }

void cHotSeatScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind != 0)
        return;
    Qd::s32 pad = -1;
    if (group)
        if (auto* b = dynamic_cast<cMETROMenuButtonComponent*>(group->FindComponent(id)))
            pad = b->lastPressSource;
    menuStartTable(pad, tableListIndexOf(tableId), this, PlayersOf(id));
}
