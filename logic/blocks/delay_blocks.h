// Registration of the delay, messaging, task and game-mode blocks in their
// fixed order.
#pragma once

class GLTypeRegistrar;

// Appends the type getters of these blocks to the registration list (each
// once), in the order that is part of the data format. A type whose name a
// getter already in the list bears is refused and logged.
void glRegisterDelayBlockTypes(GLTypeRegistrar& registrar);
