/*
 * Leads the player out of a table or out of the program, with a message box in between where a
 * choice is wanted. Button callbacks are plain functions, so the screen travels as the button's
 * untyped target and is cast back when the button is chosen. Both prompts make the cancelling
 * button, number 1, the default. The hooks of menuFlowServices are tested for null before they are
 * called.
 */
#include "game/menus/exit_prompt.h"

#include "game/flow/flow_shell.h"
#include "game/menus/screen_base.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_start.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/message_box.h"
#include "gui/framework/text_literal.h"

namespace {

using GUI::text;

enum : Qd::u32 { kExitQuestionCategory = 4 };

// The target must have been a cDelayedActivationScreen* when it became a void*, as in
// AskExitToMainMenu; a pointer of another class type would be cast back wrongly.
void continueToMainMenu(void* target, cGUIMsgBoxProcess* box)
{
    cDelayedActivationScreen::GoToMainMenu(static_cast<cDelayedActivationScreen*>(target), box);
}

void quitChosen(void*, cGUIMsgBoxProcess*)
{
    if (Qd::FlowShell* shell = Qd::flowShell())
        shell->requestQuit();
    else
        guiLog("menus: quit chosen, but the program has no quit request");
}

void nothing(void*, cGUIMsgBoxProcess*) {}

} // namespace

void cDelayedActivationScreen::AskExitToMainMenu(cDelayedActivationScreen* screen, bool skipPrompt)
{
    cMenuFlowServices& f = menuFlowServices();
    Qd::s32 mode = f.playMode ? f.playMode() : kMenuNoTableFlow;
    // Single play ignores skipPrompt, and without a saveAndExit hook it goes straight to the main
    // menu.
    if (mode == kMenuPlaySingle) {
        menuPlaySound(cGUISoundSet::Home);
        if (f.saveAndExit)
            f.saveAndExit();
        else
            GoToMainMenu(screen, nullptr);
        return;
    }
    if (skipPrompt) {
        GoToMainMenu(screen, nullptr);
        return;
    }
    auto* box = new cGUIMsgBoxProcess(text("REALLYWANTEXITTOMAINMENU"), kExitQuestionCategory, 1);
    box->AddButton(text("CONTINUE"), 0, screen, &continueToMainMenu);
    box->AddButton(text("MBCANCEL"), 1, nullptr, &nothing);
    box->SetDefaultButton(1);
}

void cDelayedActivationScreen::GoToMainMenu(cDelayedActivationScreen* screen, cGUIMsgBoxProcess*)
{
    cMenuFlowServices& f = menuFlowServices();
    if (!f.createMainMenuFlow) {
        guiLog("menus: no main menu to return to");
        return;
    }
    menuHandToLoadingScreen(screen, f.createMainMenuFlow());
}

cGUIMsgBoxProcess* menuAskQuit(const char* textId)
{
    auto* box = new cGUIMsgBoxProcess(text(textId), kExitQuestionCategory, 1);
    // A button's callback runs only with a target: the box itself.
    box->AddButton(text("EXIT"), 0, box, &quitChosen);
    box->AddButton(text("GUI_CANCEL"), 1, box, &nothing);
    box->SetDefaultButton(1);
    return box;
}
