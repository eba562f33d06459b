#include "table/interfaces/interface_types.h"

#include "logic/core/type_map.h"
#include "table/interfaces/nudge_interface.h"
#include "table/interfaces/nudge_manager.h"
#include "table/interfaces/physics_descriptors.h"
#include "table/interfaces/score_board.h"

void glRegisterInterfaceTypes(GLTypeRegistrar& registrar) {
    const GLTypeGetter getters[] = {
        &MaterialPhysicsDescriptor::getType,
        &TablePyhicsDescriptor::getType,
        &TableNudgeInterface::getType,
        &DebugKeys::getType,
        &ScoreBoard::getType,
        &Score::getType,
        &NudgeManager::getType,
        &TiltBox::getType,
    };
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
