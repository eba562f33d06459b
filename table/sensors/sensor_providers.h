// Providers of the references between sensors, their listeners and
// spinners.
#pragma once
#include "logic/providers/array_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/text_providers.h"

class GLSensor;
class GLSensorInterfaceBase;
class GLSpinner;

// Listeners are sensor interfaces and ramps: both are sensor-interface bases.
GL_OBJECT_PVP(GLObjectPVPGLSensorInterface, GLSensorInterfaceBase, "SensorInterface");
GL_OBJECT_PVP(GLObjectPVPGLSensor, GLSensor, "Sensor");
GL_OBJECT_PVP(GLObjectPVPGLSpinner, GLSpinner, "Spinner");

class GLSensorInterfaceArrayPVP : public GLArrayPVP<GLSensorInterfaceBase*, GLObjectPVPGLSensorInterface> {};
