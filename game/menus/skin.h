// The skin request the menus make: the table whose look the GUI should take
// on. Only the request is kept here so far: the skin handlers of
// "skin_handlers.cfg", the load job and the fades are not built yet.
#pragma once
#include "engine/core/types.h"

// The table the collection or table screen has in focus (-1: none).
extern Qd::s32 guiCurrentTableId;
// Set by the application when the skins must be chosen again.
extern bool guiSkinRefreshRequested;

// The table whose skin is wanted (-1: none).
void guiSetSkinTable(Qd::s32 tableId);
// A selection: the requested table, and a new load once handlers exist.
void guiSelectSkin(Qd::s32 tableId);
Qd::s32 guiRequestedSkinTable();
