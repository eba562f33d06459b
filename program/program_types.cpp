#include "program/program_types.h"

#include "logic/blocks/delay_blocks.h"
#include "logic/blocks/routing_blocks.h"
#include "logic/blocks/value_blocks.h"
#include "logic/calls/call_types.h"
#include "logic/core/type_map.h"
#include "table/balls/ball_types.h"
#include "table/cameras/camera_types.h"
#include "table/dmd/dmd_types.h"
#include "table/sensors/sensor_types.h"
#include "table/elements/element_types.h"
#include "table/input/controller_types.h"
#include "table/interfaces/interface_types.h"
#include "table/lamps/lamp_types.h"
#include "table/service/service_types.h"
#include "table/sound/sound_types.h"

void glRegisterAllProgramTypes(GLTypeRegistrar& registrar) {
    // One line per family, in subsystem order; append new families below.
    glRegisterProgramTypes(registrar); // 2: the core list
    glRegisterValueBlockTypes(registrar); // 4: values, timers and tests
    glRegisterRoutingBlockTypes(registrar); // 5: routing and selection
    glRegisterDelayBlockTypes(registrar); // 6: delays, messaging, tasks and game modes
    glRegisterCallTypes(registrar); // 7: subroutine calls
    glRegisterBallTypes(registrar); // 9: ball handling and game flow
    glRegisterElementTypes(registrar); // 10: playfield elements
    glRegisterSensorTypes(registrar); // 11: sensors, spinners and mechanisms
    glRegisterDisplayTypes(registrar); // 12: dot-matrix display
    glRegisterInterfaceTypes(registrar); // 13, 14: table-to-game interfaces, nudge and tilt
    glRegisterSoundTypes(registrar); // 16: sound
    glRegisterLampTypes(registrar); // 16: lamps and lights
    glRegisterServiceMenuTypes(registrar); // 14: operator menu, audits and adjustments
    glRegisterCameraTypes(registrar); // 15: cameras
    glRegisterControllerTypes(registrar); // 15: controller interfaces
}
