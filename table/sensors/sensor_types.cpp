/*
 * Hands the type getters of the sensor family, the spinners, the mechanisms, their controllers and
 * the route resolvers to the type registrar. A single list drives it: each entry is a static
 * getType function, and the list order is the order in which the types are added. A type that is
 * not in the list is not registered from here.
 */
#include "table/sensors/sensor_types.h"

#include "logic/core/type_map.h"
#include "table/sensors/ball_masks.h"
#include "table/sensors/controller.h"
#include "table/sensors/manual_controller.h"
#include "table/sensors/mechanism.h"
#include "table/sensors/ramp.h"
#include "table/sensors/resolver.h"
#include "table/sensors/solution.h"
#include "table/sensors/sensor.h"
#include "table/sensors/sensor_interface.h"
#include "table/sensors/spinner.h"
#include "table/sensors/stick_barrier.h"

void glRegisterSensorTypes(GLTypeRegistrar& registrar) {
    const GLTypeGetter getters[] = {
        // The sensor family, in its registrar order.
        &Ramp::getType,
        &GLSensor::getType,
        &Bits2Balls::getType,
        &GLSensorInterfaceBase::getType,
        &GLSensorInterface::getType,
        &BallSelector::getType,
        &PolySensor::getType,
        &GLWireSensor::getType,
        // The watchdog and the spinners.
        &StickBarrier::getType,
        &GLSpinner::getType,
        &SpinnerInterface::getType,
        &SpinnerInterfaceNG::getType,
        // Mechanisms.
        &GLAnimation::getType,
        &MechanicsBaseBase::getType,
        &MechanicsBase::getType,
        &MechanicsBase8::getType,
        &MechanicsX::getType,
        &Mechanics::getType,
        // Controllers.
        &MechanicsControllerBase::getType,
        &MechanicsController::getType,
        &MechanicsController8::getType,
        &MechanicsControllerInterface::getType,
        &ManualAnimationController::getType,
        // Route tables and resolvers.
        &Solution::getType,
        &SpecialSolution::getType,
        &SemiAbstractResolver_::getType,
        &AbstractResolver_::getType,
    };
    // A getter the registrar already holds is skipped, so a type added earlier keeps its place and
    // is not added twice. The new ones follow in list order.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
