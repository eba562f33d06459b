/*
 * Passes display size and position unchanged into the play table's own dot-matrix fields.
 */
#include "table/interfaces/operator_menu_placement.h"

#include "logic/table/table_parts.h"

void PlayTableDisplayPlacement::setDisplaySize(Qd::s32 size) { play_.dotMatrixSize = size; }

void PlayTableDisplayPlacement::setDisplayPosition(Qd::s32 position) { play_.dotMatrixPosition = position; }
