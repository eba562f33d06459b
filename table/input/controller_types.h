#pragma once
// The controller logic types (controller interfaces, debug stick, control
// method) in their registration order.
class GLTypeRegistrar;

void glRegisterControllerTypes(GLTypeRegistrar& registrar);
