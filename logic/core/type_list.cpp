// The program's logic types, in registration order. The order is part of the
// data format, so types are listed here explicitly rather than registered by
// static initialisers that a linker may drop. The program's start-up appends
// the block families' lists after this one, in subsystem order.
#include "logic/core/type_map.h"

void glRegisterProgramTypes(GLTypeRegistrar& registrar) { (void)registrar; }
