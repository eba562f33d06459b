// What the board screens (leaderboard, tournaments) share: their panels
// (a list with a scroll bar each, moved between the far dummies of the main
// model) and their own keyboard handlers (the filters' and the lists').
#pragma once
#include "game/menus/screen_base.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/keyboard_handlers.h"
#include "gui/framework/movie.h"
#include <string>

class cGUIListBox;
class cMETROScrollBarComponent;
class cDialSwitchBaseComponent;
class cLBScreenFilterButton;

struct sBoardPanel {
    cGUIListBox* list = nullptr;
    cMETROScrollBarComponent* scrollBar = nullptr;
    // Between the left-far (0) and right-far (1) places; 0.5 the centre.
    cGUIBasicModelAnimation anim;
    cGUIQDMovieNodeOwner root;
    cGUIQDMovieNodeOwner scrollArea;
    cGUIQDMovieNodeOwner clip;
};

class cMETROConnectionIndicatorButton;
class cMETROOnlineStateIndicator;

// The movie path of the panel of an index (from 0).
std::string menuBoardPanelPath(Qd::s32 index);

// Makes the panel's list and scroll bar when the movie has the panel of that
// index (false otherwise); their ids follow firstList by the group's count.
bool menuCreateBoardPanel(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, GUI::cGUINavigationController& nav,
                          Qd::s32 index, sBoardPanel& panel, Qd::s32 firstList);
// The panels the movie has, up to N; their count.
template <class Panel, Qd::s32 N>
Qd::s32 menuCreateBoardPanels(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, GUI::cGUINavigationController& nav,
                              Panel (&panels)[N], Qd::s32 firstList)
{
    Qd::s32 n = 0;
    while (n < N && menuCreateBoardPanel(group, movie, nav, n, panels[n], firstList))
        ++n;
    return n;
}

// The online state's indicator and its connection button: shown, never
// stepped onto.
void menuCreateBoardOnlineState(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::s32 connectionId,
                                Qd::s32 stateId, cMETROConnectionIndicatorButton*& connection,
                                cMETROOnlineStateIndicator*& state);

// The two far places relative to the centre dummy of the model that holds
// mainNode (identity when a dummy is missing).
void menuBoardPanelPlaces(const cGUIQDMovieNodeOwner& mainNode, Qd::Matrix_float& left, Qd::Matrix_float& right);

// Gives the panels their far places from the main model's dummies.
template <class Panel> void menuPlaceBoardPanels(const cGUIQDMovieNodeOwner& mainNode, Panel* panels, Qd::s32 count)
{
    Qd::Matrix_float left, right;
    menuBoardPanelPlaces(mainNode, left, right);
    for (Qd::s32 i = 0; i < count; ++i) {
        panels[i].anim.start = left;
        panels[i].anim.end = right;
    }
}

// Binds the panel of an index to its nodes in the movie and attaches its
// motion; hidden at once when it shows no board.
void menuBindBoardPanel(cGUIQDMovie* movie, Qd::s32 index, sBoardPanel& panel, bool hasBoard);

// Puts the panel at t between its far places (clamped to them).
void menuMoveBoardPanel(sBoardPanel& panel, float t);

// Shows or hides a panel's model and its direct children (a hidden model's
// children would still draw themselves); nothing when it is not bound.
void menuShowBoardPanelNode(cGUIQDMovieNodeOwner& node, bool on);

// The panels beside the current one show only while the dial moves: at rest
// they would stand half out of the window. entry(panel) is the panel's
// board (negative: none); emptyText(panel) its list's empty text, hidden with
// a hidden panel (the list shows it again on every refresh).
template <class Panel, class Entry, class EmptyText>
void menuShowSidePanels(Panel* panels, Qd::s32 count, bool moving, Qd::s32 current, Entry entry, EmptyText emptyText)
{
    for (Qd::s32 i = 0; i < count; ++i) {
        Panel& p = panels[i];
        const Qd::s32 at = entry(p);
        if (at < 0 || !p.root.node)
            continue;
        const bool want = moving || at == current;
        if (p.root.node->IsShown() != want)
            menuShowBoardPanelNode(p.root, want);
        cGUIQDMovieNodeOwner& empty = emptyText(p);
        if (!want && empty.IsBound() && empty.node->IsShown())
            empty.Hide();
    }
}

// The screen's filters' and lists' handlers, the filters' only with filters.
void menuAddBoardKeyHandlers(cDelayedActivationScreen& screen, GUI::cGUIFocusableKeyboardEventHandler& filters,
                             GUI::cGUIFocusableKeyboardEventHandler& lists, bool hasFilters);
void menuRemoveBoardKeyHandlers(GUI::cGUIFocusableKeyboardEventHandler& filters,
                                GUI::cGUIFocusableKeyboardEventHandler& lists);

// A keyboard key of one of a board screen's handlers. Escape and Backspace
// go back; while the dial moves nothing else is taken. The lists' handler
// steps the dial with Left and Right (on repeats too only when
// stepOnRepeats), scrolls with Up and Down and accepts with Enter; the
// others' arrows and Enter move the focus among their components and press
// them. False for the keys it does not take.
bool menuBoardModeKey(cDelayedActivationScreen& screen, bool listsMode, const GUI::sGUIKeyEvent& key, bool dialMoving,
                      cDialSwitchBaseComponent* dial, bool stepOnRepeats);

// A pad key of a board screen (keyboard keys go to its handlers): the lists'
// handler takes the keys; Y steps the filter down, the arrows step the table
// carousel (as the screen is turned), the shoulders step the dial; held keys
// and any key while the dial moves go to the navigation only.
template <class Screen> bool menuBoardPadKey(Screen& screen, const GUI::sGUIKeyEvent& event, bool dialMoving);

// The filters' handler took the focus: the middle filter unless the focus is
// on the first or the last already.
void menuFocusBoardFilters(cDelayedActivationScreen& screen, cLBScreenFilterButton* const (&buttons)[3]);
