/*
 * Shows a menu of five buttons that lead to a book, the controls or the settings. Load builds the
 * buttons from one table and links them into a closed ring. OnEvent receives the chosen button's
 * id; the three text entries go on to OpenBook, which fills a request, passes it to the openBook
 * hook and then shows the shared book screen. The id of the focused button is remembered on
 * leaving and used again on the next activation.
 */
#include "game/menus/help_options.h"

#include "game/menus/book_screen.h"
#include "game/menus/panel_screen.h"
#include "game/menus/table_screen.h"
#include "gui/components/menu_button.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"

using Qd::PureString;
using Qd::s32;

namespace {

using GUI::text;

void registerHelp(tClassRTI& rti)
{
    rti.AddParent(cMETROMenuOwnerScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_helpRti("cHelpAndOptionsScreen", registerHelp, rtiCreate<cHelpAndOptionsScreen>,
                    rtiDestroy<cHelpAndOptionsScreen>);

struct Entry {
    const char* node;
    s32 id;
    float delay;
    float stay;
};
// The order here is the order of the ring, and OpenBook takes node paths by the indices 0, 3 and
// 4, so moving a row means changing those indices too. The delay goes to the button's constructor,
// while OpenBook copies stay into the button's remaining.
const Entry kEntries[5] = {
    {"Root.Buttons.HTP", cHelpAndOptionsScreen::HowToPlay, 0.05f, 0.1f},
    {"Root.Buttons.ControllerControls", cHelpAndOptionsScreen::ControllerControls, 0.1f, 0.15f},
    {"Root.Buttons.Settings", cHelpAndOptionsScreen::Settings, 0.15f, 0.15f},
    {"Root.Buttons.Credits", cHelpAndOptionsScreen::Credits, 0.2f, 0.1f},
    {"Root.Buttons.About", cHelpAndOptionsScreen::About, 0.25f, 0.1f},
};

} // namespace

cHelpServices& menuHelpServices()
{
    static cHelpServices s;
    return s;
}

cClassRTIBase* cHelpAndOptionsScreen::GetStaticClassRTI() { return &g_helpRti; }
cClassRTIBase* cHelpAndOptionsScreen::GetClassRTI() const { return &g_helpRti; }

cMETROMenuButtonComponent* cHelpAndOptionsScreen::ButtonOf(s32 id)
{
    // Null without a group, or when the id belongs to no component or to one of another class; the
    // callers test for it.
    return group ? dynamic_cast<cMETROMenuButtonComponent*>(group->FindComponent(id)) : nullptr;
}

void cHelpAndOptionsScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cMETROMenuOwnerScreen::Load(loadEvents);
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    GUI::cGUINavigationNode* ring[5] = {};
    for (s32 i = 0; i < 5; ++i) {
        auto* b = new cMETROMenuButtonComponent(group, m, text(kEntries[i].node), kEntries[i].id, true, kEntries[i].delay);
        ring[i] = &b->navigation;
    }
    // A second pass, because each step links two buttons and both must exist. The modulo closes
    // the ring: for i = 4, down leads to ring[0], whose up leads back to ring[4].
    for (s32 i = 0; i < 5; ++i) {
        ring[i]->controller = &navigation;
        ring[i]->down = ring[(i + 1) % 5];
        ring[(i + 1) % 5]->up = ring[i];
    }
    navigation.defaultNode = ring[0];
    AddKeyHint(0, text("GUI_SELECT"), 0);
    AddKeyHint(4, text("GUI_NAVIGATE"), 0);
    AddKeyHint(1, text("GUI_BACK"), 1);
}

void cHelpAndOptionsScreen::Start()
{
    cMETROMenuOwnerScreen::Start();
    // The entries take clicks and touches through the layer's list.
    menuCollectTouchHandlers(this);
}

void cHelpAndOptionsScreen::OnEnter(s32 parameter)
{
    cMETROMenuOwnerScreen::OnEnter(parameter);
    if (parameter != 128 || !collection)
        return;
    auto* layer = dynamic_cast<cTEVScreenLayer*>(collection);
    // A layer with PauseMenu set gets the pause screen beneath this one; another layer, or a
    // collection that is no cTEVScreenLayer, gets the collection screen.
    const char* below = layer && layer->PauseMenu ? "PauseScreen" : "CollectionScreen";
    GUI::cGUIScreen* s = collection->ScreenNamed(text(below));
    std::vector<GUI::cGUIScreen*>& h = collection->history;
    // This screen must not be put beneath itself, or the history would hold it twice in a row.
    if (!s || s == screen)
        return;
    // Directly below this screen's entry; while the collection has not yet
    // recorded this screen, that is the top.
    if (!h.empty() && h.back() == screen)
        h.insert(h.end() - 1, s);
    else
        h.push_back(s);
}

void cHelpAndOptionsScreen::OnActivated()
{
    cMETROMenuOwnerScreen::OnActivated();
    navigation.active = 1;
    // The default node takes the focus when nothing is remembered yet (-1) or the remembered
    // button is not found.
    cMETROMenuButtonComponent* last = lastFocused >= 0 ? ButtonOf(lastFocused) : nullptr;
    navigation.SetFocus(last ? &last->navigation : navigation.defaultNode);
    // An enter parameter equal to a button's id highlights that button as well; a value such as
    // 128 is none of the entries' ids.
    if (cMETROMenuButtonComponent* b = ButtonOf(enterParameter))
        b->ActivateHighlighted();
}

void cHelpAndOptionsScreen::OnLeave(s32 parameter)
{
    // The focus is read before the base class handles the leave. If no entry has it, lastFocused
    // keeps its earlier value.
    for (const Entry& e : kEntries)
        if (cMETROMenuButtonComponent* b = ButtonOf(e.id); b && navigation.focusedNode == &b->navigation)
            lastFocused = e.id;
    cMETROMenuOwnerScreen::OnLeave(parameter);
}

void menuOpenHelpBook(GUI::cGUIScreenHandler* bookScreen, const cBookRequest& request)
{
    auto* book = dynamic_cast<cBookScreen*>(bookScreen);
    if (!book || !Qd::guiTextList) {
        guiLog("menus: the help screen's book has no book screen or no texts to open");
        return;
    }
    cBookScreen::Open(static_cast<Qd::s16>(request.textLayout), *Qd::guiTextList, *book, request.imageFolder,
                      request.keyPrefix, request.title, request.formatWithVersion);
}

// Prepares the book screen's handler and then shows the screen. An id other than HowToPlay and
// Credits is treated as About, so the caller must pass only the three text entries.
void cHelpAndOptionsScreen::OpenBook(s32 id)
{
    s32 sub = 1;
    cBookRequest r;
    const char* node = kEntries[0].node;
    if (id == HowToPlay) {
        r.keyPrefix = text("HTP_GENERAL");
        r.title = text("HOWTOPLAY");
    } else if (id == Credits) {
        sub = 4;
        r.keyPrefix = text("CREDITS");
        r.title = text("CREDITS");
        node = kEntries[3].node;
    } else {
        sub = 5;
        r.keyPrefix = text("ABOUT");
        r.title = text("ABOUT");
        r.formatWithVersion = true;
        node = kEntries[4].node;
    }
    // The pressed button gets its own row's stay, which is 0.1 for each of the three books.
    for (const Entry& e : kEntries)
        if (e.id == id)
            if (cMETROMenuButtonComponent* b = ButtonOf(id))
                b->remaining = e.stay;
    GUI::cGUIScreen* book = collection ? collection->ScreenNamed(text("BookScreen")) : nullptr;
    if (!book) {
        guiLog("menus: the help screen finds no \"BookScreen\"");
        return;
    }
    if (auto* d = dynamic_cast<cDelayedActivationScreen*>(book->handler))
        d->SubMenuID = sub;
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    // Without a parameter holder the layout is 4 and the image folder keeps its default.
    r.textLayout = holder && holder->IsMirrored() ? 5 : 4;
    if (holder)
        r.imageFolder = holder->GetResourceFolder();
    if (menuHelpServices().openBook)
        menuHelpServices().openBook(book->handler, r);
    // The book's panel flies out of the button that opened it: the last
    // part of the button's node path names the scene node.
    if (auto* panel = dynamic_cast<cMETROPanelScreen*>(book->handler)) {
        const PureString path = text(node);
        s32 dot = path.length;
        // Walks back to just behind the last dot: "Root.Buttons.Credits" stops at 13 and leaves
        // the 7 characters "Credits". A path without a dot would be used whole.
        while (dot > 0 && path.data[dot - 1] != '.')
            --dot;
        panel->SetDummyName(PureString(path.data + dot, path.length - dot));
    }
    // Shown last, so the handler already has its submenu id, book and dummy name when the screen
    // comes up.
    collection->ShowScreen(text("BookScreen"), id, 0);
}

void cHelpAndOptionsScreen::OnEvent(s32 kind, s32 id)
{
    // Only events of kind 0 are acted on, and the branches below rely on the collection being
    // there.
    if (kind != 0 || !collection)
        return;
    switch (id) {
    case HowToPlay:
    case Credits:
    case About:
        OpenBook(id);
        break;
    case ControllerControls:
        if (cMETROMenuButtonComponent* b = ButtonOf(id))
            b->remaining = 0.15f;
        collection->ShowScreen(text("ControlsScreen"), ControllerControls, 0);
        break;
    case Settings:
        if (cMETROMenuButtonComponent* b = ButtonOf(id))
            b->remaining = 0.15f;
        collection->ShowScreen(text("SettingsScreen"), 0, 0);
        break;
    case Back:
        collection->Back(1, 0);
        break;
    default:
        break;
    }
}
