#pragma once
// The camera logic types in their registration order.
class GLTypeRegistrar;

void glRegisterCameraTypes(GLTypeRegistrar& registrar);
