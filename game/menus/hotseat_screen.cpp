/*
 * Offers a hot-seat game for two, three or four players and starts the current table with the
 * chosen count. Load builds one button per entry with ids 0 to 2 and links them in a ring, OnEnter
 * notes the table and puts the icons up, and OnEvent turns the pressed id into a player count for
 * menuStartTable. PlayersOf and IconName share these ids, so the two must stay in step.
 */
#include "game/menus/hotseat_screen.h"

#include "game/menus/skin.h"
#include "game/menus/table_screen.h"
#include "game/menus/table_start.h"
#include "engine/render/texture_cache.h"
#include "gui/components/menu_button.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"

#include <vector>

using Qd::PureString;

namespace {

using GUI::text;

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

const char* cHotSeatScreen::IconName(Qd::s32 id)
{
    static const char* const names[3] = {"gui_icon_hotseat_2.qdt", "gui_icon_hotseat_3.qdt", "gui_icon_hotseat_4.qdt"};
    // An id outside 0 to 2 gets the two-player icon, matching PlayersOf, which gives 2 for the
    // same ids.
    return names[id >= 0 && id < 3 ? id : 0];
}

void cHotSeatScreen::ShowIcons()
{
    // The slots to read are gathered first, so that one loadPending call covers them all; icons
    // that still have an engine texture are left out.
    std::vector<Qd::s32> pending;
    for (Qd::s32 i = 0; i < 3; ++i)
        if (!icons[i].engineTexture) {
            icons[i].Load(text(IconName(i)), false);
            if (icons[i].cacheSlot >= 0)
                pending.push_back(icons[i].cacheSlot);
        }
    if (!pending.empty() && !Qd::qdTextureCache().loadPending(pending, nullptr, true))
        guiLog("menus: a hot-seat screen icon could not be loaded");
    for (Qd::s32 i = 0; i < 3; ++i) {
        icons[i].Acquire();
        // The button is null when Load returned early for want of a movie or a group.
        if (buttons[i])
            buttons[i]->SetIcon(&icons[i]);
    }
}

void cHotSeatScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    static const char* const paths[3] = {"Root.Buttons.2Player", "Root.Buttons.3Player", "Root.Buttons.4Player"};
    for (Qd::s32 i = 0; i < 3; ++i)
        buttons[i] = new cMETROMenuButtonComponent(group, m, text(paths[i]), i, true, 0.05f * static_cast<float>(i + 1));
    for (Qd::s32 i = 0; i < 3; ++i)
        icons[i].Load(text(IconName(i)), false);
    navigation.defaultNode = &buttons[0]->navigation;
    // The ring wraps with modulo 3: down from entry 2 goes to (2 + 1) % 3 = 0, and up from entry 0
    // goes to (0 + 2) % 3 = 2.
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
    ShowIcons();
}

void cHotSeatScreen::Start()
{
    for (cGUIQDTexture& icon : icons)
        icon.Acquire();
    cDelayedActivationScreen::Start();
    menuCollectTouchHandlers(this);
}

void cHotSeatScreen::OnActivated()
{
    ShowIcons();
    menuFocusDefault(navigation);
}

void cHotSeatScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind != 0)
        return;
    // The source stays -1 when the id does not belong to a menu button of this group.
    Qd::s32 pad = -1;
    if (group)
        if (auto* b = dynamic_cast<cMETROMenuButtonComponent*>(group->FindComponent(id)))
            pad = b->lastPressSource;
    menuStartTable(pad, tableListIndexOf(tableId), this, PlayersOf(id));
}
