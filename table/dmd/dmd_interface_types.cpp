// Type records of the display interfaces, events, the display object, the
// clearer and the display cast.
#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/type_map.h"
#include "logic/providers/runtime_object_providers.h"
#include "logic/providers/text_providers.h"
#include "table/dmd/dmd_display.h"

namespace {
// Opens each getType below. The record and its flag are statics of the expanding function, so each
// type has its own pair, and once the flag is set the same record address is returned without
// building again. It must stand first in the body, since it declares the names record and built
// that the builder takes. The last return has no semicolon; the one after the macro call ends it.
#define DM_RECORD()                                                                                \
    static GLTypeDescriptor record;                                                                \
    static Qd::u8 built = 0;                                                                       \
    if (built)                                                                                     \
        return &record

// Both providers are declared over plain GLTarget and carry the wanted type only as a name string,
// so the C++ types here do not tell a sample from a light controller.
GL_OBJECT_PVP(GLObjectPVPSample, GLTarget, "SampleBase");
GL_OBJECT_PVP(GLObjectPVPLightController, GLTarget, "LightControllerBase");
} // namespace

const GLTypeDescriptor* DMInterfaceBase::getType() {
    DM_RECORD();
    // The providers are static because their addresses are handed to the builder for a record that
    // outlives this call.
    static GLIntPVP priorityP;
    static GLBoolPVP runP, userClearP, stopP, delayedP;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    static GLInt64PVP deltaP;
    using I = DMInterfaceBase;
    // Asking for the parent's record here runs the parent's getType first, so a base type is
    // described before the type derived from it.
    GLTypeBuilder b(record, built, *StateHolder::getType());
    b.name("DMInterfaceBase").factory(&glFactory<I>).abstract(false);
    priorityP.setDefault(0);
    runP.setDefault(false);
    deltaP.setDefault(0);
    userClearP.setDefault(false);
    // stopProcess is the one flag of this type that defaults to true.
    stopP.setDefault(true);
    delayedP.setDefault(false);
    // Priority is written through prioritySetter, so a property write runs the class's own code;
    // the other properties here store straight into their field. Reading is a plain field read for
    // all of them.
    b.property("Priority", &priorityP, &I::prioritySetter, &glGetField<&I::Priority>, GLFlagsInternalSaved);
    b.property("Run", &runP, &glSetField<&I::Run>, &glGetField<&I::Run>, GLFlagsInternalSaved);
    // From here on the properties are registered with flags 0, while Priority and Run above carry
    // GLFlagsInternalSaved.
    b.property("Owner", &ownerP, &glSetField<&I::Owner>, &glGetField<&I::Owner>, 0);
    b.property("priorityDelta", &deltaP, &glSetField<&I::priorityDelta>, &glGetField<&I::priorityDelta>, 0);
    b.property("userClearAllowed", &userClearP, &glSetField<&I::userClearAllowed>,
               &glGetField<&I::userClearAllowed>, 0);
    b.property("stopProcess", &stopP, &glSetField<&I::stopProcess>, &glGetField<&I::stopProcess>, 0);
    b.property("delayedPaint", &delayedP, &glSetField<&I::delayedPaint>, &glGetField<&I::delayedPaint>, 0);
    // The registered name differs from the method behind it, so renaming fnSetPriority in C++
    // leaves the name setPriority as it is.
    b.function("setPriority", "Qd::s64", &glCall<&I::fnSetPriority>);
    b.publish();
    return &record;
}

const GLTypeDescriptor* DMInterface::getType() {
    DM_RECORD();
    // A container provider is put together from the element type and the provider of one element;
    // the maps below take key type, value type, key provider and value provider in that order.
    // Animations are held as raw pointers, but messages as GLPtr with the GLDynObject kind of
    // provider, because run-time messages are counted objects.
    static GLArrayPVP<Event*, GLObjectPVPEvent> clearedP;
    static GLArrayPVP<DotmatrixAnimation*, GLObjectPVPDotmatrixAnimation> animsP;
    static GLArrayPVP<GLPtr<MsgBase>, GLDynObjectPVPMsgBase> messagesP;
    static GLMapPVP<DotmatrixAnimation*, bool, GLObjectPVPDotmatrixAnimation, GLBoolPVP> soundsP;
    static GLMapPVP<DotmatrixAnimation*, DMIEventEntry, GLObjectPVPDotmatrixAnimation, GLDMIEventEntryPVP> animEndP;
    static GLMapPVP<GLPtr<MsgBase>, DMIEventEntry, GLDynObjectPVPMsgBase, GLDMIEventEntryPVP> msgEndP;
    static GLBoolPVP clearIfP, queueP;
    using I = DMInterface;
    GLTypeBuilder b(record, built, *DMInterfaceBase::getType());
    b.name("DMInterface").factory(&glFactory<I>).abstract(false);
    clearIfP.setDefault(true);
    queueP.setDefault(false);
    // Shared by the six containers that follow. The two switches after them, ClearIfNotVisible and
    // usingEventQueue, use GLFlagsSaved instead.
    constexpr Qd::u32 F = GLFlagsInternalSaved;
    b.property("Cleared", &clearedP, &glSetField<&I::Cleared>, &glGetField<&I::Cleared>, F);
    b.property("Anims", &animsP, &glSetField<&I::Anims>, &glGetField<&I::Anims>, F);
    b.property("Messages", &messagesP, &glSetField<&I::Messages>, &glGetField<&I::Messages>, F);
    b.property("AnimSoundsPlayed", &soundsP, &glSetField<&I::AnimSoundsPlayed>, &glGetField<&I::AnimSoundsPlayed>,
               F);
    b.property("AnimEnd", &animEndP, &glSetField<&I::AnimEnd>, &glGetField<&I::AnimEnd>, F);
    b.property("MsgEnd", &msgEndP, &glSetField<&I::MsgEnd>, &glGetField<&I::MsgEnd>, F);
    b.property("ClearIfNotVisible", &clearIfP, &glSetField<&I::ClearIfNotVisible>,
               &glGetField<&I::ClearIfNotVisible>, GLFlagsSaved);
    b.property("usingEventQueue", &queueP, &glSetField<&I::usingEventQueue>, &glGetField<&I::usingEventQueue>,
               GLFlagsSaved);
    b.function("clearWithoutMessageQueue", "void", &glCall<&I::clearWithoutMessageQueue>);
    b.function("clear", "void", &glCall<&I::clear>);
    // The builder returns the signal's identifier, which is kept in a static member. It is
    // assigned only while the record is being built, so code that uses sigFinished relies on this
    // getType having run.
    I::sigFinished = b.signal("finished", "void");
    b.publish();
    return &record;
}

const GLTypeDescriptor* Event::getType() {
    DM_RECORD();
    static GLObjectPVPDMInterfaceBase targetP;
    static GLBoolPVP onlyP, alwaysP, disableP, naturalP;
    static GLObjectPVPDotmatrixMessageClip clipP;
    static GLObjectPVPMessageBase msgP;
    static GLObjectPVPLightController lampP;
    static GLObjectPVPDotmatrixAnimation animP;
    static GLObjectPVPSample soundP;
    static GLInt64PVP scoreP;
    static GLGeometryPVPTable geometryP;
    using E = Event;
    // An Event starts from the blank descriptor, so it takes over none of the properties
    // registered for the interface classes.
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("Event").factory(&glFactory<E>).abstract(false);
    // OnlyShowIfAvailable defaults to true, which is why it stays out of the loop that clears the
    // other three flags.
    onlyP.setDefault(true);
    for (GLBoolPVP* p : {&alwaysP, &disableP, &naturalP})
        p->setDefault(false);
    scoreP.setDefault(0);
    // All the properties of an Event are registered with flags 0 and bound straight to their
    // fields, so a write has no side effect in this class.
    b.property("target", &targetP, &glSetField<&E::target>, &glGetField<&E::target>, 0);
    b.property("OnlyShowIfAvailable", &onlyP, &glSetField<&E::OnlyShowIfAvailable>,
               &glGetField<&E::OnlyShowIfAvailable>, 0);
    b.property("messageClip", &clipP, &glSetField<&E::messageClip>, &glGetField<&E::messageClip>, 0);
    b.property("alwaysPlaySound", &alwaysP, &glSetField<&E::alwaysPlaySound>, &glGetField<&E::alwaysPlaySound>, 0);
    b.property("disableForward", &disableP, &glSetField<&E::disableForward>, &glGetField<&E::disableForward>, 0);
    b.property("endReport_Only_NaturalDeath", &naturalP, &glSetField<&E::endReport_Only_NaturalDeath>,
               &glGetField<&E::endReport_Only_NaturalDeath>, 0);
    b.property("msg", &msgP, &glSetField<&E::msg>, &glGetField<&E::msg>, 0);
    b.property("lamp", &lampP, &glSetField<&E::lamp>, &glGetField<&E::lamp>, 0);
    b.property("animation", &animP, &glSetField<&E::animation>, &glGetField<&E::animation>, 0);
    b.property("sound", &soundP, &glSetField<&E::sound>, &glGetField<&E::sound>, 0);
    b.property("score", &scoreP, &glSetField<&E::score>, &glGetField<&E::score>, 0);
    b.property("scoreGeometry", &geometryP, &glSetField<&E::scoreGeometry>, &glGetField<&E::scoreGeometry>, 0);
    b.function("emit_on_this", "DMI_AND_Data_Ref", &glCall<&E::emit_on_this>);
    // As with sigFinished, the identifiers are filled in during the build. A skipped event reports
    // with a "void" signal; the other six name DMI_AND_Data_Ref, the same type text as
    // emit_on_this, so the two sides have to be changed together.
    E::sigEventSkipped = b.signal("eventSkipped", "void");
    E::sigEmitted = b.signal("emitted", "DMI_AND_Data_Ref");
    E::sigAnimEnd = b.signal("anim_end", "DMI_AND_Data_Ref");
    E::sigMsgEnd = b.signal("msg_end", "DMI_AND_Data_Ref");
    E::sigAnimCleared = b.signal("anim_cleared", "DMI_AND_Data_Ref");
    E::sigMsgCleared = b.signal("msg_cleared", "DMI_AND_Data_Ref");
    E::sigLastMessageEnd = b.signal("last_message_end", "DMI_AND_Data_Ref");
    b.publish();
    return &record;
}

const GLTypeDescriptor* DotMatrix::getType() {
    DM_RECORD();
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    // The display object registers a name and a factory but no properties, functions or signals.
    b.name("DotMatrix").factory(&glFactory<DotMatrix>).abstract(false);
    b.publish();
    return &record;
}

const GLTypeDescriptor* DotMatrixClearer::getType() {
    DM_RECORD();
    static GLBoolPVP s1P, s2P, ignoreP;
    using C = DotMatrixClearer;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DotMatrixClearer").factory(&glFactory<C>).abstract(false);
    for (GLBoolPVP* p : {&s1P, &s2P, &ignoreP})
        p->setDefault(false);
    // The two states carry GLFlagsInternalSaved, whereas the ignore switch after them carries
    // GLFlagsSaved, the same split as between the containers and the switches of DMInterface.
    b.property("State1", &s1P, &glSetField<&C::State1>, &glGetField<&C::State1>, GLFlagsInternalSaved);
    b.property("State2", &s2P, &glSetField<&C::State2>, &glGetField<&C::State2>, GLFlagsInternalSaved);
    b.property("ignore_unclearable_background_interfaces", &ignoreP,
               &glSetField<&C::ignore_unclearable_background_interfaces>,
               &glGetField<&C::ignore_unclearable_background_interfaces>, GLFlagsSaved);
    b.function("clear", "void", &glCall<&C::clear>);
    b.function("arm_1_up", "void", &glCall<&C::arm_1_up>);
    b.function("arm_1_down", "void", &glCall<&C::arm_1_down>);
    b.function("arm_2_up", "void", &glCall<&C::arm_2_up>);
    b.function("arm_2_down", "void", &glCall<&C::arm_2_down>);
    b.publish();
    return &record;
}

const GLTypeDescriptor* Cast_DMI_AND_Data_Ref_VOID::getType() {
    DM_RECORD();
    using C = Cast_DMI_AND_Data_Ref_VOID;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("Cast_DMI_AND_Data_Ref_VOID").factory(&glFactory<C>).abstract(false);
    b.function("cast", "DMI_AND_Data_Ref", &glCall<&C::cast>);
    // The identifier returned for this signal is not stored here, unlike those of Event and
    // DMInterface.
    b.signal("signal", "void");
    b.publish();
    return &record;
}
