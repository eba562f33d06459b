// Positioned play, sound instances and the jukebox.
#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_builder.h"
#include "table/sound/sound_logic.h"

// ---- PositionedPlay

void PositionedPlay::attach() {
    // The matrix is thrown away here because attach only needs to know that the node exists. Each
    // play looks the node up again by name through the sample's playSoundAt.
    Qd::Matrix_float m;
    // A node the table model does not hold plays nothing (logged once here).
    nodeFound = glTableNodeMatrix(this, geometry, m);
}

void PositionedPlay::play() {
    if (!sample || !nodeFound)
        return;
    // PositionedPlay keeps no handle on what it starts, so it can neither stop the sound nor ask
    // whether it still runs. The sample's own repeat limit may also make this an empty reference.
    SoundInstanceRef ref = sample->playSoundAt(geometry);
    ref.release();
}

const GLTypeDescriptor* PositionedPlay::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPSampleBase sampleP;
    static GLGeometryPVPTable geometryP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("PositionedPlay").factory(&glFactory<PositionedPlay>).abstract(false).versions(0, GLAllVersions);
        using T = PositionedPlay;
        b.property("sample", &sampleP, &glSetField<&T::sample>, &glGetField<&T::sample>, 0);
        b.property("geometry", &geometryP, &glSetField<&T::geometry>, &glGetField<&T::geometry>, 0);
        b.function("play", "void", &glCall<&T::play>);
        b.publish();
    }
    return &record;
}

// ---- SfxInstance

Qd::s32 GLSfxInstance::sigChanged = -1;

// A null value empties the holder, so a later stop does nothing.
void GLSfxInstance::set(const SoundInstanceRef* value) {
    held = value ? *value : SoundInstanceRef();
}

// The reference stays held after the stop; only set replaces or clears it.
void GLSfxInstance::stop() {
    if (held)
        sndStopInstance(held);
}

const GLTypeDescriptor* GLSfxInstance::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SfxInstance").factory(&glFactory<GLSfxInstance>).abstract(false).versions(0, GLAllVersions);
        using T = GLSfxInstance;
        b.function("set", "SfxInstance", &glCall<&T::set>);
        b.function("stop", "void", &glCall<&T::stop>);
        sigChanged = b.signal("changed", "SfxInstance");
        b.publish();
    }
    return &record;
}

// ---- JukeBox

void JukeBox::play() {
    // Only the request is recorded here; the fades and the actual start belong to
    // TableSounds::musicStep. With no sample the request is -1, the same value restore writes, so
    // the table's own music is asked for.
    if (TableSounds* s = glTableSounds(this))
        s->requestedMusic = sample ? sample->sampleId() : -1;
}

void JukeBox::restore() {
    if (TableSounds* s = glTableSounds(this))
        s->requestedMusic = -1;
}

const GLTypeDescriptor* JukeBox::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPSampleBase sampleP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("JukeBox").factory(&glFactory<JukeBox>).abstract(false).versions(0, GLAllVersions);
        using T = JukeBox;
        b.property("sample", &sampleP, &glSetField<&T::sample>, &glGetField<&T::sample>, GLFlagsSaved);
        b.function("play", "void", &glCall<&T::play>);
        b.function("restore", "void", &glCall<&T::restore>);
        b.publish();
    }
    return &record;
}
