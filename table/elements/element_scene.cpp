/*
 * Connects playfield elements to their table's scene and puts new bodies into its physics world.
 * The lookups treat the engine as a GLTable first, and otherwise as an engine that is its own
 * scene. Attaching a body runs scene, world, node binding and listing in that order.
 */
#include "table/elements/element_scene.h"

#include "logic/core/logic_log.h"
#include "logic/table/gl_table.h"
#include "physics/world.h"

#include <string>

ElementScene* glElementScene(const GLTarget* object) {
    if (!object || !object->engine)
        return nullptr;
    if (auto* table = dynamic_cast<GLTable*>(object->engine))
        return table->playTable ? dynamic_cast<ElementScene*>(table->playTable) : nullptr;
    return dynamic_cast<ElementScene*>(object->engine);
}

MechaList* glElementMechaList(const GLTarget* object) {
    if (!object || !object->engine)
        return nullptr;
    if (auto* table = dynamic_cast<GLTable*>(object->engine))
        return &table->mechaList();
    ElementScene* scene = dynamic_cast<ElementScene*>(object->engine);
    return scene ? scene->mechaList() : nullptr;
}

void glElementLog(const GLTarget* object, const char* what) {
    glLog("%.*s: %s", object ? object->name.length : 0, object ? object->name.text : "", what);
}

bool glAttachResponsiveBody(const GLTarget* object, Physics::ResponsiveRigidBody* body, const GLStr& geometry,
                            const char* what) {
    ElementScene* scene = glElementScene(object);
    Physics::World* world = scene ? scene->physicsWorld() : nullptr;
    // The world is tested first, so scene is non-null by the time the node is bound.
    const char* why = !world ? "no physics world: " : !scene->attachBodyToNode(body, geometry)
                                                        ? "geometry names no node with a collision description: "
                                                        : nullptr;
    if (why) {
        glElementLog(object, (std::string(why) + what + " has no body").c_str());
        // This function owns the body on failure; the caller's pointer is dead once it returns
        // false.
        delete body;
        return false;
    }
    // Listed only once bound, so the world gets no body without a placement and shape.
    world->addResponsiveBody(body);
    return true;
}

