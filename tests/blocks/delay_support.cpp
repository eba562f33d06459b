/*
 * Builds the type record of the traced interface on first request, registers it after the block
 * types, and steps fixtures frame by frame with the delayed calls flushed. Loading goes through
 * registration first, so a fixture can name the traced type. Registration runs once per process
 * and serves every later load.
 */
#include "tests/blocks/delay_support.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/object_provider.h"

const GLTypeDescriptor* TraceInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterfaceRo::getType());
        b.name("TraceInterface").factory(&glFactory<TraceInterface>).abstract(false);
        static GLObjectPVPGLTarget resourceP, resource2P;
        b.property("Resource", &resourceP, &glSetField<&TraceInterface::Resource>,
                   &glGetField<&TraceInterface::Resource>, 0);
        b.property("Resource2", &resource2P, &glSetField<&TraceInterface::Resource2>,
                   &glGetField<&TraceInterface::Resource2>, 0);
        b.function("setOn", "void", &glCall<&TraceInterface::setOn>);
        b.function("setOff", "void", &glCall<&TraceInterface::setOff>);
        b.publish();
    }
    return &record;
}

void registerDelayTypes() {
    static bool done = [] {
        registerBlockTypes();
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        if (!r.contains(&TraceInterface::getType))
            r.add(&TraceInterface::getType);
        glRegistryStart();
        return true;
    }();
    (void)done;
}

bool loadDelayFixture(BlocksEngine& e, const std::string& name) {
    registerDelayTypes();
    return loadFixture(e, name);
}

void delayFrames(BlocksEngine& e, int n, float dt) {
    for (int i = 0; i < n; ++i) {
        runFrames(e, 1, dt);
        // Flushing inside the loop lets a call delayed in frame i run before frame i + 1; one
        // flush after all n frames would hold it back.
        DelayedCallBase::flushAll(&e);
    }
}
