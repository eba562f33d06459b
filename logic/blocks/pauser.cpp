/*
 * At start, hands the owners to be paused to Game through addLowerOwner; after that these blocks
 * take no further part. The rest describes both types to the type system, each in a record that is
 * built on the first getType call and shared by later ones.
 */
#include "logic/blocks/pauser.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/delay_members.h"

void Pauser::onStart() {
    if (Game && Pause)
        Game->addLowerOwner(Pause);
}

void PauserX::onStart() {
    if (!Game)
        return;
    // The clamp keeps the loop inside the Pause array: an instance size of 20 links slots 0 to 15,
    // a size of 3 only slots 0 to 2. Empty slots are skipped, so gaps are allowed.
    int n = instanceSize < SlotCount ? instanceSize : SlotCount;
    for (int i = 0; i < n; ++i)
        if (Pause[i])
            Game->addLowerOwner(Pause[i]);
}

const GLTypeDescriptor* Pauser::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // Static because the builder is given their addresses, which must stay valid after this call
    // returns.
    static GLObjectPVPGLResourceOwnerBase gameP, pauseP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Pauser").factory(&glFactory<Pauser>).abstract(false).versions(0, GLAllVersions);
        b.property("Game", &gameP, &glSetField<&Pauser::Game>, &glGetField<&Pauser::Game>, GLFlagsSaved);
        b.property("Pause", &pauseP, &glSetField<&Pauser::Pause>, &glGetField<&Pauser::Pause>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* PauserX::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPGLResourceOwnerBase gameP, pauseP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("PauserX").factory(&glFactory<PauserX>).abstract(false).versions(0, GLAllVersions);
        b.property("Game", &gameP, &glSetField<&PauserX::Game>, &glGetField<&PauserX::Game>, GLFlagsSaved);
        glNumberedProperties(b, "Pause", 1, SlotCount, &pauseP, &glSetElement<&PauserX::Pause>, &glGetElement<&PauserX::Pause>,
                         GLFlagsSaved);
        b.publish();
    }
    return &record;
}
