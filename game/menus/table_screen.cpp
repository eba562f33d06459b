/*
 * Runs the menu of one table, from its five buttons to the start of a game or the change to
 * another screen. Load makes the buttons and their entries, OnEnter notes the table, and
 * OnActivated places the buttons, sets the focus and shows the preview. A pressed button arrives
 * in OnEvent with its id, which picks the entry whose action Perform carries out. A catalogue
 * change that adds or removes this table works in two steps: OnCatalogueChanged takes the buttons
 * down, and UpdateActive lays them out again once the group has come to rest.
 */
#include "game/menus/table_screen.h"

#include "engine/render/texture_cache.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/go_online.h"
#include "game/menus/skin.h"
#include "game/menus/table_start.h"
#include "gui/components/menu_button.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using Qd::PureString;

namespace {

using GUI::text;

void registerTable(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_tableRti("cTableScreen", registerTable, rtiCreate<cTableScreen>, rtiDestroy<cTableScreen>);

// The position of a row in kTableMenu decides its button, its icon slot and its placement on the
// backdrop. The action is stored apart from the position, so rows can change places without a
// change in Perform.
struct MenuRow {
    const char* caption;
    const char* icon;
    Qd::u16 action;
};
// The fifth entry plays the table in split screen (two players side by side).
const MenuRow kTableMenu[5] = {
    {"SINGLEPLAY", "gui_icon_single_play.qdt", cTableScreen::ActionSingle},
    {"LOCAL_HOTSEAT", "gui_icon_hotseat.qdt", cTableScreen::ActionHotSeat},
    {"LEADERBOARDS", "gui_icon_leaderboards.qdt", cTableScreen::ActionLeaderboards},
    {"ACHIVEMENTS", "gui_icon_achievements.qdt", cTableScreen::ActionAchievements},
    {"LOCAL_SPLITSCREEN", "gui_icon_splitscreen.qdt", cTableScreen::ActionSplitScreen},
};

// The context must be the cTableScreen pointer that the constructor registered, since it is cast
// back unchecked.
void catalogueChanged(void* screen) { static_cast<cTableScreen*>(screen)->OnCatalogueChanged(); }

} // namespace

// A focused node that no longer reports the focus counts as none. The default node must be set
// beforehand, which is why OnActivated calls Layout first.
void menuFocusDefault(GUI::cGUINavigationController& navigation)
{
    navigation.active = 1;
    if (!navigation.focusedNode || !navigation.focusedNode->IsFocused())
        navigation.SetFocus(navigation.defaultNode);
}

void menuCollectTouchHandlers(cDelayedActivationScreen* screen)
{
    auto* layer = screen ? dynamic_cast<cTEVScreenLayer*>(screen->collection) : nullptr;
    if (!layer || !screen->group)
        return;
    // Each handler once (the layer steps its list each frame, and a handler
    // stepped twice loses its capture), also when the screen starts again.
    GUI::cGUITouchHandlerList mine;
    // Components that take no touch input fail the cast and are passed over.
    for (GUI::cGUIComponent* c : screen->group->children)
        if (auto* owner = dynamic_cast<cGUITouchOwner*>(c))
            owner->CollectTouchHandlers(mine);
    GUI::cGUITouchHandlerList& list = layer->touchHandlers;
    for (GUI::cGUITouchInputHandler* h : mine)
        if (std::find(list.begin(), list.end(), h) == list.end())
            list.push_back(h);
}

// The prompt comes up just when the online flag is false, as the second call is skipped otherwise.
bool menuOnlineOrAsk(cDelayedActivationScreen*) { return appOnlineAvailable() || appShowGoOnlineMessageBox(); }

cClassRTIBase* cTableScreen::GetStaticClassRTI() { return &g_tableRti; }
cClassRTIBase* cTableScreen::GetClassRTI() const { return &g_tableRti; }

cTableScreen::cTableScreen()
{
    // The menu moves along its own links.
    UseAutoNav = false;
    PlatformLib::Event<>& changed = tableCatalog().changed;
    // Removing before adding keeps one registration for this address, so one change brings one
    // call.
    changed.RemoveHandler(this);
    changed.PushHandler(this, &catalogueChanged);
}

cTableScreen::~cTableScreen()
{
    // Taken off the event first, so a catalogue change cannot call into a screen that is going
    // away.
    tableCatalog().changed.RemoveHandler(this);
    // The plane was given the address of previewPicture, which dies with this screen, so it gets
    // its default texture back while its node is still bound.
    if (previewBound && preview.node && preview.node->kind == cGUIQDMovieNode::kPlaneKind)
        static_cast<cGUIQDPlaneNode*>(preview.node)->ResetTexture(true);
    preview.Unbind();
    name.Unbind();
}

// Without a movie or a plane at "Root.Preview" nothing is shown, the name included, because the
// plane is checked before the name is bound.
void cTableScreen::ShowPreview()
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m)
        return;
    preview.BindPath(m, text("Root.Preview"));
    auto* plane = preview.node && preview.node->kind == cGUIQDMovieNode::kPlaneKind
                      ? static_cast<cGUIQDPlaneNode*>(preview.node)
                      : nullptr;
    if (!plane)
        return;
    // The entry found here is handed back by tableInfoRelease at the end. A return added in
    // between would have to release it too.
    cTableInfoBase* e = tableCatalogFindById(tableId);
    // The table's name above its picture.
    name.BindPath(m, text("Root.TableName"));
    if (auto* t = dynamic_cast<cGUIQDTextNode*>(name.node); t && t->textObject) {
        // For a table no longer in the catalogue the text is set to empty, which clears the name
        // shown before.
        const Qd::Ucs2 shown = e ? e->GetName() : Qd::Ucs2();
        // A node without a font size of its own gets 12.
        const float size = t->FontSize > 0.0f ? t->FontSize : 12.0f;
        t->textObject->SetTextSingleLine(Qd::PureUcs2(shown.data, shown.length), t->VAlign, t->HAlign, size, 12.0f,
                                         true, false);
    }
    if (e && e->IsInstalled()) {
        // The path is joined without a separator, so the root path has to end in one.
        const std::string path = e->GetRootPath() + "meta/preview.qdt";
        // Read at once: the screen is already shown, past its load pass.
        previewPicture.Load(PureString(path.data(), static_cast<Qd::s32>(path.size())), true);
        previewPicture.Acquire();
        plane->SetTexture(&previewPicture);
        previewBound = true;
    } else {
        // With no installed table the plane goes back to its default, and the cleared flag tells
        // the destructor that it has nothing to undo.
        plane->ResetTexture(true);
        previewBound = false;
    }
    if (e)
        tableInfoRelease(e);
}

void cTableScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    for (Qd::s32 i = 0; i < kButtons; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "Root.Buttons.Menu0%d", static_cast<int>(i + 1));
        buttons[i] = new cMETROMenuButtonComponent(group, m, text(path), i, false, static_cast<float>(i) * 0.05f);
    }
    // Starting from zero lets a second Load overwrite the entries instead of running past the
    // array.
    entryCount = 0;
    for (const MenuRow& row : kTableMenu) {
        Entry& e = entries[entryCount];
        e.action = row.action;
        e.icon = static_cast<Qd::u16>(entryCount);
        e.caption.Set(text(row.caption));
        icons[entryCount].Load(text(row.icon), false);
        ++entryCount;
    }
    iconCount = entryCount;
}

void cTableScreen::Start()
{
    for (Qd::s32 i = 0; i < iconCount; ++i)
        icons[i].Acquire();
    cDelayedActivationScreen::Start();
    menuCollectTouchHandlers(this);
}

// The id is copied on entering, so the preview, the menu and the start all refer to one table even
// if the global changes meanwhile.
void cTableScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    tableId = guiCurrentTableId;
}

// Asks for presence alone: a table listed but not installed gives 0 as well. Empty catalogue slots
// are skipped.
Qd::s32 cTableScreen::EvaluateMenu() const
{
    for (cTableInfoBase* e : tableCatalog().entries)
        if (e && e->tableId == tableId)
            return 0;
    return -1;
}

// The order matters: Layout reads menuState, and menuFocusDefault needs the default node that
// Layout sets. A layout still pending from an earlier change is covered by this one, so its flag
// is cleared.
void cTableScreen::OnActivated()
{
    menuState = EvaluateMenu();
    Layout();
    relayoutPending = false;
    menuFocusDefault(navigation);
    ShowPreview();
}

void cTableScreen::Layout()
{
    // Without its table the screen has nothing to offer, so it goes back and leaves the buttons as
    // they are.
    if (menuState == -1) {
        guiLog("menus: the table screen's table " + std::to_string(tableId) + " is not in the catalogue");
        if (collection)
            collection->Back(1, 0);
        return;
    }
    // An icon without its texture (its cache entry not read yet, or purged
    // while the screen was away) takes its entry again by name and reads it
    // now, before a button shows it.
    std::vector<Qd::s32> pending;
    for (Qd::s32 i = 0; i < iconCount && i < kButtons; ++i)
        if (!icons[i].engineTexture) {
            icons[i].Load(text(kTableMenu[i].icon), false);
            if (icons[i].cacheSlot >= 0)
                pending.push_back(icons[i].cacheSlot);
        }
    // The slots collected above are read in one call. A failure is logged and the menu is laid out
    // all the same.
    if (!pending.empty() && !Qd::qdTextureCache().loadPending(pending, nullptr, true))
        guiLog("menus: a table screen icon could not be loaded");
    // Icons are acquired again here, as some may have been loaded anew just above.
    for (Qd::s32 i = 0; i < iconCount; ++i)
        icons[i].Acquire();
    Qd::s32 laid = 0;
    for (Qd::s32 i = 0; i < entryCount && i < kButtons; ++i) {
        cMETROMenuButtonComponent* b = buttons[i];
        if (!b)
            continue;
        char dummy[24];
        // Placements have odd numbers: button 0 goes to dummy_menuitem01, button 1 to 03 and
        // button 4 to 09.
        std::snprintf(dummy, sizeof dummy, "dummy_menuitem%02d", static_cast<int>(2 * i + 1));
        cGUIQDMovieNode* node = b->owner.node;
        Qd::Fp::Space* place = nullptr;
        if (node) {
            // The node's own model is searched first, then FindModelNode is tried. If neither
            // knows the placement, the button stays where it is and still becomes active.
            if (Qd::Fp::Model* model = node->GetModel())
                place = model->findNode(text(dummy));
            if (!place)
                place = node->FindModelNode(text(dummy));
            if (place)
                cGUIQDMovieNode::SetWorldTransform(node, place->getWorldMatrix());
            else
                guiLog(std::string("menus: the table screen finds no placement ") + dummy);
        }
        b->Activate();
        b->SetCaptionId(entries[i].caption.View());
        b->SetIcon(entries[i].icon < iconCount ? &icons[entries[i].icon] : nullptr);
        b->navigation.controller = &navigation;
        // Old links are cleared, so a repeated layout keeps none from the time before.
        b->navigation.up = b->navigation.down = nullptr;
        ++laid;
    }
    if (laid == 0 || !buttons[0])
        return;
    navigation.defaultNode = &buttons[0]->navigation;
    // The links close into a ring: with five buttons, down from button 4 leads to button 0 and up
    // from 0 leads to 4. This relies on the buttons filling the array from the front, as Load
    // makes them. A single button gets no links.
    if (laid >= 2) {
        for (Qd::s32 i = 0; i + 1 < laid; ++i) {
            buttons[i]->navigation.down = &buttons[i + 1]->navigation;
            buttons[i + 1]->navigation.up = &buttons[i]->navigation;
        }
        buttons[laid - 1]->navigation.down = &buttons[0]->navigation;
        buttons[0]->navigation.up = &buttons[laid - 1]->navigation;
    }
}

void cTableScreen::UpdateActive(float)
{
    if (!relayoutPending || !group)
        return;
    // The deactivation begun in OnCatalogueChanged has to run out first; until then each call
    // returns here and the flag stays set.
    if (group->IsActiveOrBusy())
        return;
    for (GUI::cGUIComponent* c : group->children)
        c->Stop();
    group->Activate();
    Layout();
    relayoutPending = false;
    // OnCatalogueChanged dropped the focus, so the default node is offered and whichever node then
    // holds the focus is told of it.
    if (!navigation.focusedNode && navigation.defaultNode) {
        navigation.ValidateFocus(navigation.defaultNode);
        if (navigation.focusedNode)
            navigation.focusedNode->OnFocusGained();
    }
}

// Acts while the screen is entering or active; at other times the change is left to OnActivated,
// which evaluates the menu anyway. Changes to other tables leave the result as it was and end at
// the comparison.
void cTableScreen::OnCatalogueChanged()
{
    if (!screen || !screen->IsShown() ||
        (screen->phase != GUI::cGUIScreen::PhaseEntering && screen->phase != GUI::cGUIScreen::PhaseActive))
        return;
    Qd::s32 now = EvaluateMenu();
    if (now == menuState)
        return;
    menuState = now;
    if (GUI::cGUINavigationNode* f = navigation.focusedNode) {
        // The focus is cleared before the node is told, so code run by OnFocusLost already finds
        // no focused node.
        navigation.focusedNode = nullptr;
        f->OnFocusLost();
    }
    if (group)
        group->Deactivate();
    relayoutPending = true;
}

// The two ways to play differ in the last argument alone. menuStartTable wants a place in the
// table list, hence the conversion from the id, and it refuses -1. Leaderboards and achievements
// open once the online check passes; otherwise this screen stays.
void cTableScreen::Perform(Qd::u16 action)
{
    switch (action) {
    case ActionSingle:
        menuStartTable(0, tableListIndexOf(tableId), this, 0);
        break;
    case ActionSplitScreen:
        menuStartTable(0, tableListIndexOf(tableId), this, kMenuPlaySplitScreen);
        break;
    case ActionHotSeat:
        if (collection)
            collection->ShowScreen(text("HotSeatScreen"), 0, 0);
        break;
    case ActionLeaderboards:
        if (menuOnlineOrAsk(this) && collection)
            collection->ShowScreen(text("LBScreen"), 0, 0);
        break;
    case ActionAchievements:
        if (menuOnlineOrAsk(this) && collection)
            collection->ShowScreen(text("TrophyScreen"), 0, 0);
        break;
    default:
        break;
    }
}

void cTableScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    // Until Load has filled the entries entryCount is 0, so no id passes.
    if (kind != 0 || id < 0 || id >= entryCount)
        return;
    Perform(entries[id].action);
}
