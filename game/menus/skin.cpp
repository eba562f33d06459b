#include "game/menus/skin.h"

Qd::s32 guiCurrentTableId = -1;
bool guiSkinRefreshRequested = false;

namespace {
Qd::s32 g_requestedTable = -1;
}

void guiSetSkinTable(Qd::s32 tableId) { g_requestedTable = tableId; }
void guiSelectSkin(Qd::s32 tableId) { g_requestedTable = tableId; }
Qd::s32 guiRequestedSkinTable() { return g_requestedTable; }
