/*
 * Offers the camera types' getters to a registrar in the fixed order of the array, skipping any it
 * already contains, so types registered earlier are not added twice and keep their place.
 */
#include "table/cameras/camera_types.h"

#include "logic/core/type_map.h"
#include "table/cameras/cameras.h"

void glRegisterCameraTypes(GLTypeRegistrar& registrar) {
    const GLTypeGetter getters[] = {
        &GLCamera::getType,
        &CameraInterface::getType,
        &CameraManager::getType,
        &CameraManagerNG::getType,
        &BallTracking::getType,
        &BallTrackingCamera::getType,
        &BallCameraInterface::getType,
        &SimpleFixedCameraInterface::getType,
        &DebugCamera::getType,
        &SixaxisCamera::getType,
        &PIP_Camera::getType,
        &PIPConfig::getType,
    };
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
