// Registration of the function-call and function-caller types.
#pragma once

class GLTypeRegistrar;

// Appends the 62 type getters of the call types to the registration list
// (each once), in the order that is part of the data format: the two roots,
// the call bases, the call pairs, the caller bases, the caller pairs.
void glRegisterCallTypes(GLTypeRegistrar& registrar);
