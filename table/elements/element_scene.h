// What the playfield elements need of the table's model and physics side:
// the physics world, named nodes of the table model, binding a body to a
// node, the texture cache and graphics path of frame textures, the list of
// panel row models and the table's finished-animation listeners. The play
// table implements it; a tool or test engine may implement it itself.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

namespace Physics {
class ResponsiveRigidBody;
class RigidBodyBase;
class SceneNode;
class World;
} // namespace Physics

class BigyoRowModel;
class GLTarget;
class MechaList;

class ElementScene {
public:
    virtual ~ElementScene() = default;

    virtual Physics::World* physicsWorld() = 0;
    // The table-model node of that name; null when the model has none.
    virtual Physics::SceneNode* findNode(const GLStr& name) = 0;
    // Places the body at the node, hands it the node's collision
    // description and records the node in it; false when the node is
    // missing or has no collision description (the body is left as it was).
    // The caller lists the body in the world.
    virtual bool attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& node) = 0;

    // ---- Frame textures of the animated panels.
    // The texture cache's slot of a texture name, added when new.
    virtual Qd::s32 acquireTexture(const GLStr& name) = 0;
    // Put in front of every frame texture name.
    virtual GLStr graphicsPath() = 0;
    // The play table's list of row models: bound at set-up, advanced each
    // frame. A model leaves the list before it is destroyed.
    virtual void addRowModel(BigyoRowModel* model) = 0;
    virtual void removeRowModel(BigyoRowModel* model) = 0;
    // The panel materials: one per part index, the first part node's own
    // material and clones of it; returns which samplers they have (bit 0
    // "textureSampler", bit 1 "texture2Sampler").
    virtual Qd::u32 bindPanelMaterials(BigyoRowModel& model, Qd::s32 partCount) = 0;
    // Puts a texture (a cache slot; -1: the one held when bound) on a
    // sampler (0 or 1) of the material of a part index.
    virtual void setPanelTexture(BigyoRowModel& model, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) = 0;

    // The listeners of finished animations, when the scene keeps them
    // itself (an engine that is its own scene); a table keeps its own.
    virtual MechaList* mechaList() { return nullptr; }
};

// The scene of an object's table: the table's play table, or the engine
// itself; null when neither implements it.
ElementScene* glElementScene(const GLTarget* object);
// The finished-animation listeners of an object's table; null when none.
MechaList* glElementMechaList(const GLTarget* object);
// Logs "<object>: <what>" once per call (the elements' refusals).
void glElementLog(const GLTarget* object, const char* what);

// Binds a new responsive body to the node named by geometry and lists it in
// the object's physics world; when there is no world or the node has no
// collision description it logs "<what> has no body", deletes the body and
// returns false.
bool glAttachResponsiveBody(const GLTarget* object, Physics::ResponsiveRigidBody* body, const GLStr& geometry,
                            const char* what);
