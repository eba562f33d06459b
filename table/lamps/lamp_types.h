// Registration of the lamp logic types.
#pragma once

class GLTypeRegistrar;

void glRegisterLampTypes(GLTypeRegistrar& registrar);
