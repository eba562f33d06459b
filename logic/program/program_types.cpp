#include "logic/program/program_types.h"

#include "logic/blocks/value_blocks.h"
#include "logic/core/type_map.h"

void glRegisterAllProgramTypes(GLTypeRegistrar& registrar) {
    // One line per family, in subsystem order; append new families below.
    glRegisterValueBlockTypes(registrar); // 4: values, timers and tests
}
