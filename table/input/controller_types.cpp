/*
 * Adds the controller logic types to a registrar in array order, skipping those it already
 * contains, so a repeated call registers nothing twice.
 */
#include "table/input/controller_types.h"

#include "logic/core/type_map.h"
#include "table/input/controller_interfaces.h"

void glRegisterControllerTypes(GLTypeRegistrar& registrar) {
    const GLTypeGetter getters[] = {
        &GLControllerInterfaceBase::getType,
        &GLControllerInterface::getType,
        &OwnedControllerInterface::getType,
        &DEBUG_Stick_Interface::getType,
        &ControlMethod::getType,
    };
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
