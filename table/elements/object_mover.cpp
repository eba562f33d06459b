/*
 * Resolves node names to scene nodes once, at attach, and then works on the cached pointers, which
 * stay null for a name that was not found. Calls from the game logic arrive at an interface, are
 * dropped while its owner is not running, and otherwise end in moveTo or setVisible, which update
 * the stored state and the scene node together. Resets and snapshot reads bring the node in line
 * with the stored state in the same way. An interface also notes its object's state when the owner
 * pauses and hands it back on resume, so another mode may use the object in between.
 */
#include "table/elements/object_mover.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/services.h"
#include "table/elements/element_scene.h"

#include <cstdio>

namespace {
// Null stands both for an element without a scene and for an unknown name, and both are logged.
// Callers keep the null and carry on, so a bad name costs a log line and a node that does not
// react.
Physics::SceneNode* lookUp(const GLTarget* object, const GLStr& name) {
    ElementScene* scene = glElementScene(object);
    Physics::SceneNode* node = scene ? scene->findNode(name) : nullptr;
    if (!node)
        glLog("%.*s: no node \"%.*s\" in the table model", object->name.length, object->name.text, name.length,
              name.text);
    return node;
}

// Writes the flag only when it changes, and accepts null so that callers need not test whether the
// lookup succeeded.
void showOrHide(Physics::SceneNode* node, bool visible) {
    if (node && node->isVisible() != visible)
        node->setVisible(visible);
}

// Numbered member names "<prefix>NN", two digits, kept for the program's life.
struct NumberedNames {
    // The longest name, "position_31", takes 11 characters and a terminator, so it fits in 16. A
    // longer prefix would be cut off by snprintf, and the numbers at the end would be lost first.
    char text[ObjectMover::MaxPositions][16];
    NumberedNames(const char* prefix) {
        for (Qd::s32 i = 0; i < ObjectMover::MaxPositions; ++i)
            std::snprintf(text[i], sizeof text[i], "%s%02d", prefix, static_cast<int>(i));
    }
};

// Registers the numbered family one member at a time (the names are
// zero-padded) and gives each member its element index.
void numberedFamily(GLTypeBuilder& b, const char* family, const NumberedNames& names,
                    GLPropertyValueProviderBase* provider, GLMemberCall::Thunk set, GLMemberCall::Thunk get) {
    // Registers the full 32 members whatever size an instance has, because one type record serves
    // all instances.
    for (Qd::s32 i = 0; i < ObjectMover::MaxPositions; ++i) {
        Qd::s32 id = b.property(names.text[i], provider, set, get, 0);
        GLPropertyDescriptor& p = b.record().properties[id];
        p.familyName = GLStr::fromText(family);
        p.elementIndex = i;
        // The whole family shares one setter and one getter thunk, so this index is what tells the
        // members apart: "position_07" gets 7 here, in the getter and as its element index.
        p.setter.index = static_cast<Qd::u16>(i);
        p.getter.index = static_cast<Qd::u16>(i);
    }
}

// Checks the size before anything is constructed, since the member arrays have a fixed length: 0
// and 32 pass, while -1 and 33 are logged and give null.
GLTarget* createObjectMover(GLEngine* engine, const GLTypeDescriptor* type, Qd::s32 instanceSize, const GLStr& name,
                            bool runHooks) {
    if (instanceSize < 0 || instanceSize > ObjectMover::MaxPositions) {
        glLog("%.*s: an object mover has at most %d positions, not %d; the object is refused", name.length, name.text,
              static_cast<int>(ObjectMover::MaxPositions), static_cast<int>(instanceSize));
        return nullptr;
    }
    return glFactory<ObjectMover>(engine, type, instanceSize, name, runHooks);
}
} // namespace

// ---- ObjectMoverBase

const GLTypeDescriptor* ObjectMoverBase::getType() {
    // The record and the value providers are static because their addresses are handed out and
    // used after this function has returned; "built" keeps later calls from registering the
    // properties again.
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP posP;
    static GLGeometryPVPTable geometryP;
    static GLInt64PVP defaultP;
    static GLBoolPVP skipP, localP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ObjectMoverBase").factory(&glFactory<ObjectMoverBase>).abstract(false).versions(0, GLAllVersions);
        using T = ObjectMoverBase;
        posP.setDefault(0);
        defaultP.setDefault(0);
        skipP.setDefault(false);
        localP.setDefault(true);
        // Pos is the one property here registered with saved flags. The others have flags 0 and so
        // fail the GLPropertySaved test in isPropertySaved.
        b.property("Pos", &posP, &glSetField<&T::Pos>, &glGetField<&T::Pos>, GLFlagsInternalSaved);
        b.property("geometry", &geometryP, &glSetField<&T::geometry>, &glGetField<&T::geometry>, 0);
        b.property("default", &defaultP, &glSetField<&T::defaultPos>, &glGetField<&T::defaultPos>, 0);
        b.property("skipHotseat", &skipP, &glSetField<&T::skipHotseat>, &glGetField<&T::skipHotseat>, 0);
        b.property("moveLocaly", &localP, &glSetField<&T::moveLocaly>, &glGetField<&T::moveLocaly>, 0);
        b.publish();
    }
    return &record;
}

// ---- ObjectMover

void ObjectMover::attach() {
    movedNode = lookUp(this, geometry);
    positionCount = 0;
    // Keeps the loop inside the fixed arrays even if an instance was made without the size check
    // in createObjectMover.
    const Qd::s32 n = instanceSize < MaxPositions ? instanceSize : MaxPositions;
    for (Qd::s32 i = 0; i < n; ++i) {
        // An empty name is a legitimate gap and stays silent; a name that is set but unknown is
        // logged by lookUp.
        positionNode[i] = positionName[i].isEmpty() ? nullptr : lookUp(this, positionName[i]);
        // Slots without a node are counted too, so an index still matches its numbered name. With
        // size 3 and names for 0 and 2 only, the count is 3 and slot 1 holds null.
        positionCount = i + 1;
    }
}

// A position without a node changes neither Pos nor the matrix, but its visibility flag still
// applies. Going from 0 to such a position 1 leaves Pos at 0 and the node in place, shown or
// hidden by positionVisible[1].
void ObjectMover::moveTo(Qd::s32 index) {
    if (index < 0 || index >= positionCount)
        return;
    if (Physics::SceneNode* at = positionNode[index]) {
        Pos = index;
        if (movedNode) {
            // The local matrix is relative to the parent, so the moved node lands exactly on the
            // position node only if both parents share the same frame. The world matrix puts it
            // there whatever the parents are.
            if (moveLocaly)
                movedNode->setLocalMatrix(at->getLocalMatrix());
            else
                movedNode->setWorldMatrix(at->getWorldMatrix());
        }
    }
    // Stands outside the node test so that a position without a node can serve purely to show or
    // hide.
    showOrHide(movedNode, positionVisible[index] != 0);
}

// The snapshot fills in Pos alone; the scene node has to be moved to match it. If Pos was left out
// because of skipHotseat, this just applies the current position again.
bool ObjectMover::afterSnapshotRead() {
    moveTo(Pos);
    return false;
}

bool ObjectMover::isPropertySaved(const GLPropertyDescriptor& property) const {
    return (property.flags & GLPropertySaved) != 0 && !skipHotseat;
}

// The 64-bit default is cut to 32 bits, and moveTo ignores a result outside the looked-up
// positions, leaving the node as it is.
void ObjectMover::reset() { moveTo(static_cast<Qd::s32>(defaultPos)); }

const GLTypeDescriptor* ObjectMover::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable positionP;
    static GLBoolPVP visibleP;
    static const NumberedNames positions("position_"), visibles("visible_");
    if (!built) {
        (void)GLResource::interfaceId();
        GLTypeBuilder b(record, built, *ObjectMoverBase::getType());
        b.name("ObjectMover").factory(&createObjectMover).abstract(false).versions(0, GLAllVersions);
        b.interface("GLResource");
        visibleP.setDefault(true);
        numberedFamily(b, "position_", positions, &positionP, &glSetElement<&ObjectMover::positionName>,
                       &glGetElement<&ObjectMover::positionName>);
        numberedFamily(b, "visible_", visibles, &visibleP, &glSetElement<&ObjectMover::positionVisible>,
                       &glGetElement<&ObjectMover::positionVisible>);
        b.publish();
    }
    return &record;
}

// ---- ObjectMoverInterface

bool ObjectMoverInterface::isPropertySaved(const GLPropertyDescriptor& property) const {
    // The interface follows the skipHotseat of its mover, so both stay in or out of a snapshot
    // together. Without a Resource the property's own flag decides.
    return (property.flags & GLPropertySaved) != 0 && !(Resource && Resource->skipHotseat);
}

// Forgets the index first, so that a resume after the reset cannot bring back a position from
// before it.
void ObjectMoverInterface::reset() {
    rememberedIndex = -1;
    GLResourceInterface::reset();
}

// Pos is copied here because another mode may move the same object before this owner resumes.
void ObjectMoverInterface::onOwnerPause(bool) {
    if (Resource)
        rememberedIndex = Resource->Pos;
}

void ObjectMoverInterface::onOwnerResume() {
    // Nothing remembered (-1) moves nothing: the mover ignores the index.
    if (Resource)
        Resource->moveTo(rememberedIndex);
    // Makes a second resume without a pause in between move nothing.
    rememberedIndex = -1;
}

// An interface without an owner is allowed to move. The cast keeps the low 32 bits: 4294967298
// becomes 2, and -1 stays -1, which moveTo ignores.
void ObjectMoverInterface::move(const Qd::s64* value) {
    if (Owner && !Owner->isRunning())
        return;
    if (Resource)
        Resource->moveTo(static_cast<Qd::s32>(static_cast<Qd::u32>(*value)));
}

const GLTypeDescriptor* ObjectMoverInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPObjectMoverBase resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("ObjectMoverInterface").factory(&glFactory<ObjectMoverInterface>).abstract(false).versions(
            0, GLAllVersions);
        resourceP.setDefault(nullptr);
        b.property("Resource", &resourceP, &glSetField<&ObjectMoverInterface::Resource>,
                   &glGetField<&ObjectMoverInterface::Resource>, 0);
        b.function("move", "Qd::s64", &glCall<&ObjectMoverInterface::move>);
        b.publish();
    }
    return &record;
}

// ---- ObjectShower

void ObjectShower::attach() { node = lookUp(this, geometry); }

// Visible is stored even when there is no node, so snapshots and the interface's memory hold the
// requested state either way.
void ObjectShower::setVisible(bool value) {
    Visible = value ? 1 : 0;
    showOrHide(node, value);
}

// The property setter writes the Visible field directly and does not touch the node, so the node
// is brought in line here.
bool ObjectShower::afterSnapshotRead() {
    showOrHide(node, Visible != 0);
    return false;
}

bool ObjectShower::isPropertySaved(const GLPropertyDescriptor& property) const {
    return (property.flags & GLPropertySaved) != 0 && !skipHotseat;
}

void ObjectShower::reset() { setVisible(defaultVisible != 0); }

const GLTypeDescriptor* ObjectShower::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP visibleP, defaultP, skipP;
    static GLGeometryPVPTable geometryP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceTarget::getType());
        b.name("ObjectShower").factory(&glFactory<ObjectShower>).abstract(false).versions(0, GLAllVersions);
        using T = ObjectShower;
        visibleP.setDefault(true);
        defaultP.setDefault(true);
        skipP.setDefault(false);
        b.property("Visible", &visibleP, &glSetField<&T::Visible>, &glGetField<&T::Visible>, GLFlagsSaved);
        b.property("geometry", &geometryP, &glSetField<&T::geometry>, &glGetField<&T::geometry>, 0);
        b.property("defaultVisible", &defaultP, &glSetField<&T::defaultVisible>, &glGetField<&T::defaultVisible>, 0);
        b.property("skipHotseat", &skipP, &glSetField<&T::skipHotseat>, &glGetField<&T::skipHotseat>, 0);
        b.publish();
    }
    return &record;
}

// ---- ObjectShowerInterface

bool ObjectShowerInterface::ownerRuns() const { return !Owner || Owner->isRunning(); }

// As with the mover, the resource's skipHotseat also keeps the interface's properties out of a
// snapshot.
bool ObjectShowerInterface::isPropertySaved(const GLPropertyDescriptor& property) const {
    return (property.flags & GLPropertySaved) != 0 && !(Resource && Resource->skipHotseat);
}

void ObjectShowerInterface::reset() {
    rememberedVisible = -1;
    GLResourceInterface::reset();
}

// Reduced to 0 or 1 so that -1 remains free to mean that nothing is remembered.
void ObjectShowerInterface::onOwnerPause(bool) {
    if (Resource)
        rememberedVisible = Resource->Visible ? 1 : 0;
}

void ObjectShowerInterface::onOwnerResume() {
    if (Resource)
        Resource->setVisible(rememberedVisible != 0);
    rememberedVisible = -1;
}

// Like hide and visible, this does nothing while the owner is not running, so a paused mode cannot
// change an object another mode may be using.
void ObjectShowerInterface::show() {
    if (ownerRuns() && Resource)
        Resource->setVisible(true);
}

void ObjectShowerInterface::hide() {
    if (ownerRuns() && Resource)
        Resource->setVisible(false);
}

void ObjectShowerInterface::visible(const bool* value) {
    if (ownerRuns() && Resource)
        Resource->setVisible(*value);
}

const GLTypeDescriptor* ObjectShowerInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPObjectShower resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("ObjectShowerInterdace").factory(&glFactory<ObjectShowerInterface>).abstract(false).versions(
            0, GLAllVersions);
        resourceP.setDefault(nullptr);
        // Registered with saved flags, so the reference itself belongs to the snapshot, unless the
        // shower it points to has skipHotseat set.
        b.property("Resource", &resourceP, &glSetField<&ObjectShowerInterface::Resource>,
                   &glGetField<&ObjectShowerInterface::Resource>, GLFlagsSaved);
        b.function("show", "void", &glCall<&ObjectShowerInterface::show>);
        b.function("hide", "void", &glCall<&ObjectShowerInterface::hide>);
        b.function("visible", "bool", &glCall<&ObjectShowerInterface::visible>);
        b.publish();
    }
    return &record;
}
