#pragma once
// The table-to-game interface logic types (physics descriptors, score
// board and score texts, nudge interface and debug keys, nudge manager and
// tilt box, display handler and table settings, debug interface, legal
// state, achievements and high scores, edition routing, system events and
// on-screen buttons) in their registration order.
class GLTypeRegistrar;

void glRegisterInterfaceTypes(GLTypeRegistrar& registrar);
