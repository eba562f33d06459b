/*
 * Runs the in-game pause menu from loading to leaving: Load builds the nine buttons and links them
 * for focus movement, and BindNodes attaches the two animation nodes. Entering plays clip 0 on
 * both nodes and leaving plays clip 1, and each phase is held until neither clip is playing.
 * Button presses reach OnEvent by component id, which resumes, opens another screen or puts up a
 * message box. The box callbacks receive the screen back as a void pointer, act through the
 * optional service hooks and then resume.
 */
#include "game/menus/pause_screen.h"
#include "game/menus/guide_screen.h"

#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_screen.h"
#include "game/menus/table_start.h"
#include "gui/components/button_metro.h"
#include "gui/components/menu_button.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/message_box.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"

#include <cctype>
#include <vector>

using Qd::PureString;

namespace {

using GUI::text;

void registerPause(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cPauseScreen::RegisterProperties(rti);
}
tClassRTI g_pauseRti("cPauseScreen", registerPause, rtiCreate<cPauseScreen>, rtiDestroy<cPauseScreen>);

// A row's index in kMenu becomes its component id in Load, so the table must keep the order of
// cPauseScreen::Id from IdResume to IdMainMenu.
struct MenuRow {
    const char* node;
    float delay;
};
// Component ids 0..5, in id order.
const MenuRow kMenu[6] = {
    {"Root.MainMenu.Menus.Resume", 0.1f},     {"Root.MainMenu.Menus.Restart", 0.25f},
    {"Root.MainMenu.Menus.RuleSheet", 0.05f}, {"Root.MainMenu.Menus.Statistics", 0.15f},
    {"Root.MainMenu.Menus.OpMenu", 0.2f},     {"Root.MainMenu.Menus.MainMenu", 0.3f},
};
// Index i gets the id IdOptions + i, so Trophy at index 1 raises IdTrophy. Reordering these names
// means reordering the enum as well.
const char* const kLower[3] = {"Root.Buttons.Options", "Root.Buttons.Trophy", "Root.Buttons.Leaderboards"};

// Callback for the answers that change nothing. It ignores its target, so those buttons can be
// added with a null one.
void nothing(void*, cGUIMsgBoxProcess*) {}

// Plays the clip once without looping. EitherPlaying waits for the clips to stop, so a looping
// clip would hold the screen in its enter or leave phase.
void playClip0Or1(cGUIQDMovieNodeOwner& owner, Qd::s32 clip)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    if (!p)
        return;
    p->SetClip(clip);
    p->SetLoop(false);
    p->Play();
}

} // namespace

cPauseScreenServices& menuPauseServices()
{
    // Built on the first call, so hooks can be installed at any point of start-up. Callers write
    // to the returned reference directly.
    static cPauseScreenServices s;
    return s;
}

cClassRTIBase* cPauseScreen::GetStaticClassRTI() { return &g_pauseRti; }
cClassRTIBase* cPauseScreen::GetClassRTI() const { return &g_pauseRti; }

void cPauseScreen::RegisterProperties(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cPauseScreen, bool>("Multiplay", &cPauseScreen::Multiplay));
}

cPauseScreen::~cPauseScreen()
{
    buttonsAnim.Unbind();
    mainMenuAnim.Unbind();
}

void cPauseScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* m = CurrentMovie();
    // Leaving here keeps menu and lower null, and the links below are not made.
    if (!m || !group)
        return;
    for (Qd::s32 i = 0; i < 6; ++i)
        menu[i] = new cMETROMenuButtonComponent(group, m, text(kMenu[i].node), i, true, kMenu[i].delay);
    for (Qd::s32 i = 0; i < 3; ++i)
        lower[i] = new cMETROButtonComponent(group, m, text(kLower[i]), IdOptions + i);
    // The down order is RuleSheet, Resume, Statistics, OpMenu, Restart, MainMenu, Options, which
    // differs from the id order but follows the rising delays in kMenu (0.05, 0.1, 0.15 and so
    // on).
    GUI::cGUINavigationNode* resume = &menu[IdResume]->navigation;
    GUI::cGUINavigationNode* ring[7] = {&menu[IdRuleSheet]->navigation, resume,
                                        &menu[IdStatistics]->navigation, &menu[IdOpMenu]->navigation,
                                        &menu[IdRestart]->navigation, &menu[IdMainMenu]->navigation,
                                        &lower[0]->navigation};
    navigation.defaultNode = resume;
    // Adding 6 modulo 7 steps back by one without a negative index: from RuleSheet at 0, up leads
    // to 6, Options, and from Options down leads back to 0.
    for (Qd::s32 i = 0; i < 7; ++i) {
        ring[i]->controller = &navigation;
        ring[i]->down = ring[(i + 1) % 7];
        ring[i]->up = ring[(i + 6) % 7];
    }
    GUI::cGUINavigationNode* options = &lower[0]->navigation;
    GUI::cGUINavigationNode* trophy = &lower[1]->navigation;
    GUI::cGUINavigationNode* boards = &lower[2]->navigation;
    // Left to right: Leaderboards, Options, Trophy, and round again.
    boards->right = options;
    options->right = trophy;
    trophy->right = boards;
    boards->left = trophy;
    options->left = boards;
    trophy->left = options;
    // Trophy and Leaderboards stand outside the ring but borrow the neighbours of Options: up goes
    // to MainMenu and down to RuleSheet. This has to follow the ring loop, which sets those two
    // links.
    for (GUI::cGUINavigationNode* n : {trophy, boards}) {
        n->controller = &navigation;
        n->up = options->up;
        n->down = options->down;
    }
}

void cPauseScreen::BindNodes()
{
    cGUIQDMovie* m = CurrentMovie();
    // Without a movie both owners are released, so that neither keeps a node of an earlier one.
    if (!m) {
        buttonsAnim.Unbind();
        mainMenuAnim.Unbind();
        return;
    }
    buttonsAnim.BindPath(m, text("Root.Buttons.Anim"));
    mainMenuAnim.BindPath(m, text("Root.MainMenu.Anim"));
    // A missing node is logged but does not block the screen: playClip0Or1 skips it and
    // EitherPlaying counts it as stopped.
    if (!buttonsAnim.GetClipPlayer() || !mainMenuAnim.GetClipPlayer())
        guiLog("menus: the pause screen's movie lacks Root.Buttons.Anim or Root.MainMenu.Anim");
}

void cPauseScreen::PlayBoth(Qd::s32 clip)
{
    playClip0Or1(buttonsAnim, clip);
    playClip0Or1(mainMenuAnim, clip);
}

bool cPauseScreen::EitherPlaying() const
{
    cGUIAnimClipPlayer* a = buttonsAnim.GetClipPlayer();
    cGUIAnimClipPlayer* b = mainMenuAnim.GetClipPlayer();
    return (a && a->IsPlaying()) || (b && b->IsPlaying());
}

void cPauseScreen::Start()
{
    cDelayedActivationScreen::Start();
    menuCollectTouchHandlers(this);
}

// Clip 0 has to be started here, since UpdateEnter ends the enter phase as soon as it finds both
// clips stopped.
void cPauseScreen::OnActivated()
{
    PlayBoth(0);
    menuFocusDefault(navigation);
}

bool cPauseScreen::UpdateEnter(float) { return !EitherPlaying(); }

void cPauseScreen::OnLeave(Qd::s32 parameter)
{
    PlayBoth(1);
    (void)parameter;
}

bool cPauseScreen::UpdateLeave(float dt)
{
    // The short circuit keeps the base class's leave step, and its share of dt, from running until
    // clip 1 has ended on both nodes.
    return !EitherPlaying() && GUI::cGUIScreenHandler::UpdateLeave(dt);
}

bool cPauseScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // Input from another source than the keyboard makes the keyboard ask for focus. This comes
    // before the back test, so a back press from such a source does it too.
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource && keyboard.dispatcher)
        keyboard.RequestFocus();
    // Only the press of a back key resumes. Its other event kinds go on to the navigation like any
    // other key.
    if (event.kind == GUI::sGUIKeyEvent::Press && (event.key == GUI::kGUIKeyBack || event.key == GUI::kGUIKeyBackButton)) {
        Resume();
        return true;
    }
    return navigation.HandleKey(event);
}

void cPauseScreen::Resume()
{
    ++resumes;
    // Leaving starts the OnLeave and UpdateLeave phase. The pane below is hidden even when there
    // is no collection.
    if (collection)
        collection->LeaveCurrentScreen(0);
    if (cMenuScreenServices& s = menuScreenServices(); s.hideInfoPane)
        s.hideInfoPane();
}

std::string cPauseScreen::RuleSheetPrefix(const std::string& shortName)
{
    std::string p = "HTP_";
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    // "ab1" gives "HTP_AB1", and an empty name gives just "HTP_".
    for (char c : shortName)
        p += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p;
}

void cPauseScreen::OnRestartYes(void* target, cGUIMsgBoxProcess*)
{
    // The cast is valid because OnEvent hands AddButton its own cPauseScreen pointer. A caller
    // passing a pointer to another type would break it.
    auto* self = static_cast<cPauseScreen*>(target);
    // restartGame takes precedence and endRunningGames is the fallback. The screen resumes in
    // either case, even if neither hook is set.
    if (cPauseScreenServices& p = menuPauseServices(); p.restartGame)
        p.restartGame();
    else if (cMenuFlowServices& f = menuFlowServices(); f.endRunningGames)
        f.endRunningGames();
    self->Resume();
}

void cPauseScreen::OnOperatorContinue(void* target, cGUIMsgBoxProcess*)
{
    auto* self = static_cast<cPauseScreen*>(target);
    if (cPauseScreenServices& p = menuPauseServices(); p.openOperatorMenu)
        p.openOperatorMenu();
    else
        guiLog("menus: no operator menu to open");
    self->Resume();
}

void cPauseScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind != 0)
        return;
    switch (id) {
    case IdResume:
        Resume();
        break;
    case IdRestart: {
        auto* box = new cGUIMsgBoxProcess(text("RESTARTGAME_REALLY"), 0, 1);
        box->AddButton(text("YES"), 0, this, &cPauseScreen::OnRestartYes);
        box->AddButton(text("GUI_NO"), 1, nullptr, &nothing);
        // Button 1, the refusal, is the default, so confirming without moving the focus does not
        // restart the game.
        box->SetDefaultButton(1);
        break;
    }
    case IdRuleSheet: {
        // A non-null guide also proves that collection is set, which is why the ShowScreen call
        // further down needs no test of its own.
        GUI::cGUIScreen* guide = collection ? collection->ScreenNamed(text("TableGuide")) : nullptr;
        cPauseScreenServices& p = menuPauseServices();
        std::string shortName = p.tableShortName ? p.tableShortName(guiCurrentTableId) : std::string();
        std::string prefix = RuleSheetPrefix(shortName);
        if (!guide) {
            guiLog("menus: no \"TableGuide\" screen for the rule sheet " + prefix);
            break;
        }
        // The guide builds the rule sheet's book itself on this entry.
        collection->ShowScreen(text("TableGuide"), cTableGuideScreen::RuleSheetParameter, 0);
        break;
    }
    case IdStatistics:
        if (collection)
            collection->ShowScreen(text("StatisticsScreen"), 0, 0);
        break;
    case IdOpMenu: {
        GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
        std::vector<Qd::u16> both;
        // Appends one localized text to the shared buffer. Without a parameter holder it adds
        // nothing, and the box then holds just the two line breaks.
        auto add = [&](const char* id) {
            if (!h)
                return;
            const Qd::Ucs2& t = h->GetText(text(id));
            for (Qd::s32 i = 0; i < t.length; ++i)
                both.push_back(t.data[i]);
        };
        add("RESTARTGAME_REALLY");
        both.push_back('\n');
        both.push_back('\n');
        add("OPERATOR_WARNING");
        auto* box = new cGUIMsgBoxProcess(Qd::PureUcs2(both.data(), static_cast<Qd::s32>(both.size())));
        box->AddButton(text("CONTINUE"), 0, this, &cPauseScreen::OnOperatorContinue);
        box->AddButton(text("MBCANCEL"), 1, nullptr, &nothing);
        // The answer that keeps the game comes first under the focus.
        box->SetDefaultButton(1);
        break;
    }
    case IdMainMenu:
        AskExitToMainMenu(this, false);
        menuPlaySound(cGUISoundSet::Press);
        break;
    case IdOptions:
        if (collection)
            collection->ShowScreen(text("OptionsScreen"), 0, 0);
        break;
    case IdTrophy:
    case IdLeaderboards:
        // The online check runs first, so it can put its question even when there is no collection
        // to show a screen in.
        if (menuOnlineOrAsk(this) && collection)
            collection->ShowScreen(text(id == IdTrophy ? "TrophyScreen" : "LBScreen"), 0, 0);
        break;
    default:
        break;
    }
}
