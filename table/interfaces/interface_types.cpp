/*
 * Adds the table's interface types to a type registrar, so that logic descriptions can refer to
 * them. It walks a fixed list of getType functions and skips those the registrar already has, so a
 * repeated call adds nothing twice.
 */
#include "table/interfaces/interface_types.h"

#include "logic/core/type_map.h"
#include "table/interfaces/debug_interface.h"
#include "table/interfaces/edition_routing.h"
#include "table/interfaces/high_scores.h"
#include "table/interfaces/nudge_interface.h"
#include "table/interfaces/nudge_manager.h"
#include "table/interfaces/physics_descriptors.h"
#include "table/interfaces/score_board.h"
#include "table/interfaces/screen_buttons.h"
#include "table/interfaces/table_settings.h"

void glRegisterInterfaceTypes(GLTypeRegistrar& registrar) {
    // A new interface type needs its getter here to be added by this function. The version-checker
    // base comes before its members, though each member also asks for the base record itself.
    const GLTypeGetter getters[] = {
        &MaterialPhysicsDescriptor::getType,
        &TablePyhicsDescriptor::getType,
        &TableNudgeInterface::getType,
        &DebugKeys::getType,
        &ScoreBoard::getType,
        &Score::getType,
        &NudgeManager::getType,
        &TiltBox::getType,
        &DotMatrixHandler::getType,
        &TableSettingsInterface::getType,
        &TableDebugInterface::getType,
        &LegalStateChecker::getType,
        &AchievementAndTrophyBox::getType,
        &DefaultHighScoreTable::getType,
        &HighScoreInterface::getType,
        &HowToPlayInterface::getType,
        &VersionCheckerBase::getType,
        &VersionCheckerNG::getType,
        &VersionCheckerNG_BOOL::getType,
        &VersionCheckerNG_INT::getType,
        &VersionCheckerNG_FLOAT::getType,
        &VersionCheckerNG_STRING::getType,
        &VersionChceker_OnlyForBigTrouble::getType,
        &SysEvent::getType,
        &OnScreenButtons::getType,
    };
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
