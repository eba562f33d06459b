/*
 * Hands the type getters of the playfield elements to a registrar in one fixed order, leaving out
 * those it already contains.
 */
#include "table/elements/element_types.h"

#include "logic/core/type_map.h"
#include "table/elements/animated_spring.h"
#include "table/elements/arm.h"
#include "table/elements/bumper.h"
#include "table/elements/button.h"
#include "table/elements/collider.h"
#include "table/elements/contact_cast.h"
#include "table/elements/diverter.h"
#include "table/elements/frame_texture.h"
#include "table/elements/object_mover.h"
#include "table/elements/point_magnet.h"
#include "table/elements/slingshot.h"
#include "table/elements/test_shooter.h"
#include "table/elements/vari_target.h"

void glRegisterElementTypes(GLTypeRegistrar& registrar) {
    // Array order is registration order, so a new entry's position matters. Building does not
    // depend on it: GLBigyoClassic::getType, for one, fetches its base type itself.
    const GLTypeGetter getters[] = {
        &GLArm::getType,
        &TestBallShooter::getType,
        &SBInterfaceBase::getType,
        &SlingShot::getType,
        &GLAnimatedSpring::getType,
        &GLPointMagnet::getType,
        &GLBumper::getType,
        &GLVariTarget::getType,
        &PointMagnetInterface::getType,
        &VariTargetInterface::getType,
        &BumperInterface::getType,
        &SlingShotInterface::getType,
        &ObjectMoverBase::getType,
        &ObjectMover::getType,
        &ObjectMoverInterface::getType,
        &ObjectShower::getType,
        &ObjectShowerInterface::getType,
        &Cast_Contact_VOID::getType,
        &Cast_Contact_INT::getType,
        &Cast_Contact_FLOAT::getType,
        &Cast_Contact_STRING::getType,
        &Contact2BallIdx::getType,
        &Contact2Velocity::getType,
        &Contact2Depth::getType,
        &ReplicatorContact::getType,
        &GLCollider::getType,
        &ColliderInterface::getType,
        &Button::getType,
        &GLDiverter::getType,
        &DiverterInterface::getType,
        &BigyoManager::getType,
        &GLBigyo::getType,
        &GLBigyoClassic::getType,
    };
    // Adding or removing an entry fails to compile until this number is changed as well. It checks
    // only the count, not the order or a repeated entry.
    static_assert(sizeof getters / sizeof getters[0] == 33);
    // The contains test lets this run again on the same registrar without handing a getter in
    // twice.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
