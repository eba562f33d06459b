#pragma once
// The playfield-element logic types in their registration order.
class GLTypeRegistrar;

void glRegisterElementTypes(GLTypeRegistrar& registrar);
