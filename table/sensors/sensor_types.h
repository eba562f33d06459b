// Registration of the logic types of sensors, spinners, the stuck-ball
// watchdog and mechanisms, in their registration order.
#pragma once

class GLTypeRegistrar;

void glRegisterSensorTypes(GLTypeRegistrar& registrar);
