#pragma once
// The table-to-game interface logic types (physics descriptors, score
// board and score texts, nudge interface and debug keys, nudge manager and
// tilt box) in their registration order.
class GLTypeRegistrar;

void glRegisterInterfaceTypes(GLTypeRegistrar& registrar);
