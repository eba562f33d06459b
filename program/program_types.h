#pragma once
// The program's logic types in registration order. The order is part of the
// data format: the core list, then each block family in subsystem order.
// The game's start-up, the tools and the tests all register through here.
class GLTypeRegistrar;

void glRegisterAllProgramTypes(GLTypeRegistrar& registrar);
