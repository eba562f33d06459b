// The exit prompts of the menus: leaving a table for the main menu
// (cDelayedActivationScreen::AskExitToMainMenu and GoToMainMenu: single
// play saves and leaves at once, hot seat and split screen ask first), and
// the question before quitting the program.
#pragma once
#include "engine/core/types.h"

class cGUIMsgBoxProcess;

// Asks the question (a text id) with "EXIT" (the application's quit
// request) and "GUI_CANCEL" (nothing); category 4, priority 1.
cGUIMsgBoxProcess* menuAskQuit(const char* textId);
