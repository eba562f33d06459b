/*
 * Builds, binds, places and animates the leaderboard panels of a menu movie and routes keys to
 * them. A panel's list and scroll bar are made first by menuCreateBoardPanel; menuBindBoardPanel
 * then ties the panel to its movie nodes and attaches the animation that menuMoveBoardPanel
 * drives. Keyboard keys go through menuBoardModeKey, which sends them on as pad keys, while
 * menuBoardPadKey turns keyboard events away. The functions keep no state of their own: it lives
 * in the sBoardPanel and the screen they are given.
 */
#include "game/menus/board_panels.h"

#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/board_screen.h"
#include "game/menus/screen_clips.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/sound_set.h"
#include "gui/components/carousel.h"
#include "gui/components/button_metro.h"
#include "gui/components/dial_switch.h"
#include "gui/components/indicator.h"
#include "gui/components/list_box.h"
#include "gui/components/page_indicator.h"

#include <algorithm>
#include <initializer_list>

// The index counts from zero and the node names from one: 0 gives Root.MainMenu.Leaderboard01.
std::string menuBoardPanelPath(Qd::s32 index) { return "Root.MainMenu.Leaderboard0" + std::to_string(index + 1); }

// False, with p untouched, when the movie has no such panel. A component's id is firstList plus
// the group's child count just before it is made: firstList 100 and 4 children give the list 104.
// The count is read again for the scroll bar.
bool menuCreateBoardPanel(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, GUI::cGUINavigationController& nav,
                          Qd::s32 index, sBoardPanel& p, Qd::s32 firstList)
{
    const std::string path = menuBoardPanelPath(index);
    if (!movie->FindNode(Qd::qdStringFromText(path.c_str())))
        return false;
    cGUIListBox::sSettings settings;
    settings.selectKey = GUI::kGUIKeyAccept;
    // 30 and 31 are also what menuBoardModeKey sends for the Up and Down arrows in lists mode;
    // change them together.
    settings.previousKey = 30;
    settings.nextKey = 31;
    settings.wrap = 1;
    settings.scrollingRows = 1;
    settings.selectionOnlyWhileFocused = 1;
    settings.firstRowThreshold = 0.8f;
    settings.lastRowThreshold = -1.0f;
    const std::string rows = path + ".Rows";
    p.list = new cGUIListBox(group, movie, Qd::qdStringFromText(rows.c_str()), nullptr, settings,
                             firstList + static_cast<Qd::s32>(group->children.size()));
    p.list->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    p.list->navigation.controller = &nav;
    const std::string bar = path + ".ScrollBar";
    p.scrollBar = new cMETROScrollBarComponent(group, movie, Qd::qdStringFromText(bar.c_str()),
                                               firstList + static_cast<Qd::s32>(group->children.size()));
    p.scrollBar->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    p.scrollBar->SetTarget(p.list->ScrollTarget());
    return true;
}

void menuCreateBoardOnlineState(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::s32 connectionId,
                                Qd::s32 stateId, cMETROConnectionIndicatorButton*& connection,
                                cMETROOnlineStateIndicator*& state)
{
    connection = new cMETROConnectionIndicatorButton(
        group, movie, Qd::qdStringFromText("Root.Buttons.OnlineState.ConnectionButton"), connectionId);
    state = new cMETROOnlineStateIndicator(group, movie, Qd::qdStringFromText("Root.Buttons.OnlineState"), stateId);
    connection->flags &= ~cBasicGUIComponent::Focusable;
    state->flags &= ~cBasicGUIComponent::Focusable;
}

void menuBoardPanelPlaces(const cGUIQDMovieNodeOwner& mainNode, Qd::Matrix_float& left, Qd::Matrix_float& right)
{
    left = Qd::Matrix_float::identity();
    right = Qd::Matrix_float::identity();
    // "Root.MainMenu" is a group: its dummies are in the nearest model above it.
    Qd::Fp::Model* model = nullptr;
    // Climbs until a node has a model. A null start node ends the loop at once and both places
    // stay identity, as they do when one of the three dummies is missing.
    for (cGUIQDMovieNode* n = mainNode.node; n && !model; n = n->GetParentModelNode())
        model = n->GetModel();
    Qd::Fp::Space* c = model ? model->findNode(Qd::qdStringFromText("dummy_panels_center")) : nullptr;
    Qd::Fp::Space* l = model ? model->findNode(Qd::qdStringFromText("dummy_panels_left_far")) : nullptr;
    Qd::Fp::Space* r = model ? model->findNode(Qd::qdStringFromText("dummy_panels_right_far")) : nullptr;
    if (c && l && r) {
        Qd::Matrix_float inverse;
        // The far places are wanted relative to the centre dummy, so its world matrix is taken out
        // of theirs. With plain translations, a centre at x 10 and a left dummy at x -30 give left
        // an offset of -40.
        c->getWorldMatrix().invert(inverse);
        qdMatrixMultiply(left, inverse, l->getWorldMatrix());
        qdMatrixMultiply(right, inverse, r->getWorldMatrix());
    }
}

void menuMoveBoardPanel(sBoardPanel& p, float t)
{
    // A t outside the range stops at the nearer end: -0.2 plays as 0 and 1.3 as 1. The transforms
    // are marked dirty after the new position is set, so they are worked out again from it.
    p.anim.SetPosition(std::clamp(t, 0.0f, 1.0f));
    p.root.MarkTransformsDirty();
}

void menuBindBoardPanel(cGUIQDMovie* movie, Qd::s32 index, sBoardPanel& p, bool hasBoard)
{
    // Detached before the root is bound again, and attached at the end only if the new binding
    // succeeded. With an unbound root the scroll area and the clip area are bound to null and the
    // animation stays detached.
    p.anim.Detach();
    p.root.BindPath(movie, Qd::qdStringFromText(menuBoardPanelPath(index).c_str()));
    p.scrollArea.Bind(movie, p.root.IsBound() ? p.root.FindChild(Qd::qdStringFromText("LBScrollArea")) : nullptr);
    p.clip.Bind(movie, p.root.IsBound() ? p.root.FindChild(Qd::qdStringFromText("ClipArea")) : nullptr);
    if (p.root.IsBound()) {
        // Shown only while attached: the movie's own show at activation and
        // stop leaves it alone.
        p.root.node->flags |= cGUIQDMovieNode::kConfigHidden;
        // Only the hiding is done here; a panel with a board is left for the caller to show.
        if (!hasBoard)
            menuShowBoardPanelNode(p.root, false);
        p.anim.Attach(&p.root);
    }
}

void menuShowBoardPanelNode(cGUIQDMovieNodeOwner& o, bool on)
{
    if (!o.IsBound())
        return;
    if (on) {
        o.Show();
        o.ShowChildren();
    } else {
        o.Hide();
        o.HideChildren();
    }
}

void menuAddBoardKeyHandlers(cDelayedActivationScreen& screen, GUI::cGUIFocusableKeyboardEventHandler& filters,
                             GUI::cGUIFocusableKeyboardEventHandler& lists, bool hasFilters)
{
    cMETROScreenLayerHandler* h = screen.LayerHandler();
    if (!h)
        return;
    // Taken off first, so that calling this again does not register a handler twice. It also drops
    // the filters' handler when the screen now has no filters.
    menuRemoveBoardKeyHandlers(filters, lists);
    if (hasFilters)
        h->keyboard.AddHandler(&filters);
    h->keyboard.AddHandler(&lists);
}

void menuRemoveBoardKeyHandlers(GUI::cGUIFocusableKeyboardEventHandler& filters,
                                GUI::cGUIFocusableKeyboardEventHandler& lists)
{
    for (GUI::cGUIFocusableKeyboardEventHandler* k : {&filters, &lists})
        if (k->dispatcher)
            k->dispatcher->RemoveHandler(k);
}

// Translates a keyboard key to its pad key and sends it on; true means the key is used up. Escape
// and Backspace are matched before the dial is looked at, so Back works while it turns and other
// keys are then refused. Up becomes 30 in lists mode, but kGUIKeyUp otherwise.
bool menuBoardModeKey(cDelayedActivationScreen& screen, bool listsMode, const GUI::sGUIKeyEvent& key, bool dialMoving,
                      cDialSwitchBaseComponent* dial, bool stepOnRepeats)
{
    Qd::s32 guiKey = -1;
    switch (key.key) {
    case GUI::kGUIKeyboardEscape:
    case GUI::kGUIKeyboardBackspace: guiKey = GUI::kGUIKeyBack; break;
    default:
        if (dialMoving)
            return false;
        if (listsMode) {
            switch (key.key) {
            case GUI::kGUIKeyboardLeft:
            case GUI::kGUIKeyboardRight:
                // Without stepOnRepeats only the press turns the dial, yet the repeats still count
                // as handled.
                if ((stepOnRepeats || key.kind == GUI::sGUIKeyEvent::Press) && dial)
                    key.key == GUI::kGUIKeyboardLeft ? dial->Prev() : dial->Next();
                return true;
            case GUI::kGUIKeyboardUp: guiKey = 30; break;
            case GUI::kGUIKeyboardDown: guiKey = 31; break;
            case GUI::kGUIKeyboardEnter: guiKey = GUI::kGUIKeyAccept; break;
            default: return false;
            }
        } else {
            switch (key.key) {
            case GUI::kGUIKeyboardLeft: guiKey = GUI::kGUIKeyLeft; break;
            case GUI::kGUIKeyboardRight: guiKey = GUI::kGUIKeyRight; break;
            case GUI::kGUIKeyboardUp: guiKey = GUI::kGUIKeyUp; break;
            case GUI::kGUIKeyboardDown: guiKey = GUI::kGUIKeyDown; break;
            case GUI::kGUIKeyboardEnter: guiKey = GUI::kGUIKeyAccept; break;
            default: return false;
            }
        }
    }
    GUI::sGUIKeyEvent e = key;
    e.key = guiKey;
    // Injected as a key of pad 0, so it is not taken as keyboard input again.
    e.source = 0;
    // The carousel's and the filters' keys move the focus among those
    // components and press them; the screen's own key handling would take
    // them for the lists (and its arrows for the table carousel).
    if (!listsMode && guiKey != GUI::kGUIKeyBack)
        screen.navigation.HandleKey(e);
    else if (screen.collection)
        screen.collection->HandleKey(e);
    return true;
}

void menuFocusBoardFilters(cDelayedActivationScreen& screen, cLBScreenFilterButton* const (&buttons)[3])
{
    GUI::cGUINavigationNode* f = screen.navigation.focusedNode;
    // The focus stays if it is on one of the outer buttons and both of them exist; in other cases
    // the middle button takes it.
    const bool onFilter = buttons[0] && buttons[2] && (f == &buttons[0]->navigation || f == &buttons[2]->navigation);
    if (!onFilter && buttons[1])
        screen.navigation.SetFocus(&buttons[1]->navigation);
}

template <class Screen> bool menuBoardPadKey(Screen& s, const GUI::sGUIKeyEvent& event, bool dialMoving)
{
    if (event.source == GUI::sGUIKeyEvent::kKeyboardSource)
        return false;
    // Done before the key is looked at, so even a held key, or one that comes while the dial
    // moves, switches the screen to lists mode.
    s.keyboardMode = Screen::KeysLists;
    if (s.listKeys.dispatcher && !s.listKeys.IsFocused())
        s.listKeys.RequestFocus();
    // Held keys go past the switch below, so holding one does not keep changing the filter, the
    // carousel or the dial.
    if (dialMoving || event.kind == GUI::sGUIKeyEvent::Held)
        return s.navigation.HandleKey(event);
    switch (event.key) {
    case GUI::kGUIKeyY:
        if (!s.HasFilters)
            return false;
        // Down one step: overall, friends, around the player, overall...
        s.filter = (s.filter + 2) % 3;
        menuPlaySound(cGUISoundSet::SettingsOnOff);
        s.ApplyFilter();
        return true;
    case GUI::kGUIKeyDown:
    case GUI::kGUIKeyRight:
    case GUI::kGUIKeyLeft:
    case GUI::kGUIKeyUp: {
        menuStepCarouselForKey(s, s.carousel, event.key);
        return true;
    }
    // 28 and 29 turn the dial back and forward, and are used up even when the screen has no dial.
    case 28:
        if (s.dial)
            s.dial->Prev();
        return true;
    case 29:
        if (s.dial)
            s.dial->Next();
        return true;
    default:
        return s.navigation.HandleKey(event);
    }
}

// The template's body is in this source file, so another screen type used from elsewhere needs its
// own instantiation here to link.
template bool menuBoardPadKey<cBoardScreen>(cBoardScreen&, const GUI::sGUIKeyEvent&, bool);
