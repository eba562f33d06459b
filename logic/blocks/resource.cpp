/*
 * Ties resource interfaces to the resources and the owner that their reference properties name,
 * and registers the resource types. On creation attachResources walks the properties through
 * glReferencedObject and enters the interface in the list of each named resource and, paired with
 * that resource, in its owner's list. The owner later walks these lists to find competing owners
 * and to hand resources over. Processing stays off until enableProcess is called with the owner
 * running or with no owner at all.
 */
#include "logic/blocks/resource.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/data_buffer.h"
#include "logic/core/logic_log.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/value_provider.h"

Qd::s32 glNextInterfaceId() {
    static Qd::s32 next = 0;
    // With 8 kinds the ids are 0 to 7, and a ninth request gets 7 again: ids stay below the bound
    // even when they stop being unique.
    if (next >= GLMaxInterfaceKinds) {
        glLog("interface kinds exhausted: more than %d", GLMaxInterfaceKinds);
        return GLMaxInterfaceKinds - 1;
    }
    return next++;
}

GLTarget* glReferencedObject(GLTarget* object, Qd::s32 propertyIndex) {
    const GLPropertyDescriptor& p = object->type->properties[propertyIndex];
    if (!p.provider || !p.provider->isObjectReference() || !object->engine)
        return nullptr;
    const void* value = object->getPropertyValue(propertyIndex);
    if (!value)
        return nullptr;
    // The provider's stored form is the object's index, whatever class the
    // reference holds: no pointer of one class is read as another.
    Qd::u8 bytes[2] = {0xFF, 0xFF};
    DataBufferStream out;
    out.openRaw(bytes, sizeof bytes);
    p.provider->writeBufferAny(out, value, 0);
    DataBufferStream in;
    in.openRaw(bytes, sizeof bytes);
    Qd::u16 index = glBufferReadU16(in);
    // A provider that writes nothing leaves both bytes at 0xFF, which reads as 65535 and ends here
    // as null unless the engine holds more objects than that.
    if (index >= static_cast<Qd::u32>(object->engine->objectCount()))
        return nullptr;
    return object->engine->objectAt(index);
}

// ---- GLResourceInterfaceBase

bool GLResourceInterfaceBase::ownerRuns() {
    GLResourceOwnerBase* o = getOwner();
    return !o || o->isRunning();
}

GLResourceOwnerBase* GLResourceInterfaceBase::getOwner() {
    if (owner)
        return owner;
    GLTarget* self = getTarget();
    if (!self || !self->type)
        return nullptr;
    // Without a match `owner` stays null and the next call searches all properties again; only a
    // found owner is kept.
    for (Qd::s32 i = 0; i < self->type->properties.count(); ++i) {
        GLTarget* o = glReferencedObject(self, i);
        if (o && o->type->inheritsFrom("ResourceOwnerBase"))
            if (auto* typed = dynamic_cast<GLResourceOwnerBase*>(o))
                owner = typed;
    }
    return owner;
}

void GLResourceInterfaceBase::enableProcess() {
    GLResourceOwnerBase* o = getOwner();
    // Under a stopped or paused owner the request is dropped and not remembered; switchUnderOwner
    // is the way to keep the wish.
    if (!o || o->isRunning())
        GLProcessableBase::enableProcess();
}

void GLResourceInterfaceBase::attachResources() {
    GLTarget* self = getTarget();
    if (!self)
        return;
    registerAfterRestore(self);
    GLProcessableBase::disableProcess();
    for (Qd::s32 i = 0; i < self->type->properties.count(); ++i) {
        GLResource* r = glCastInterface<GLResource>(glReferencedObject(self, i));
        if (!r)
            continue;
        // A resource named by two properties gives two entries here and two pairs in the owner's
        // list, and the owner then acquires and releases it once per pair.
        r->interfaces.append(this);
        if (GLResourceOwnerBase* o = getOwner())
            o->interfaceList.append(GLResourcePair{r, this});
    }
}

// ---- Registered types

const GLTypeDescriptor* GLResourceTarget::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        (void)GLResource::interfaceId();
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ResourceTarget").factory(&glFactory<GLResourceTarget>).abstract(true).versions(0, GLAllVersions);
        b.interface("GLResource");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GLResourceInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The providers are static because the record outlives this call and is given their addresses.
    static GLBoolPVP originalP, enabledP, autoOnP, autoOffP;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ResourceInterface").factory(&glFactory<GLResourceInterface>).abstract(false).versions(0,
                                                                                                     GLAllVersions);
        b.property("originalProcessEnabled", &originalP, &glSetField<&GLResourceInterface::originalProcessEnabled>,
                   &glGetField<&GLResourceInterface::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&GLResourceInterface::processEnabled>,
                   &glGetField<&GLResourceInterface::processEnabled>, GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&GLResourceInterface::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&GLResourceInterface::fnDisableProcess>);
        b.property("Owner", &ownerP, &glSetField<&GLResourceInterface::Owner>, &glGetField<&GLResourceInterface::Owner>,
                   0);
        b.property("AutoOn", &autoOnP, &glSetField<&GLResourceInterface::AutoOn>,
                   &glGetField<&GLResourceInterface::AutoOn>, 0);
        b.property("AutoOff", &autoOffP, &glSetField<&GLResourceInterface::AutoOff>,
                   &glGetField<&GLResourceInterface::AutoOff>, 0);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* GLResourceInterfaceRo::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP exclusiveP;
    if (!built) {
        // Asking the base class for its type builds that record first if needed, whatever the
        // order in which the types are requested.
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("ResourceInterfaceRo").factory(&glFactory<GLResourceInterfaceRo>).abstract(false).versions(
            0, GLAllVersions);
        // Exclusive starts at 0, and buildRelations skips such an interface: unless the property
        // is set, it pauses no lower owner.
        b.property("Exclusive", &exclusiveP, &glSetField<&GLResourceInterfaceRo::Exclusive>,
                   &glGetField<&GLResourceInterfaceRo::Exclusive>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}
