// Type records of the display's logic types and their place in the
// program's registration order.
#include "table/dmd/dmd_types.h"

#include "logic/blocks/block_support.h"
#include "logic/core/type_map.h"
#include "logic/providers/text_providers.h"
#include "table/dmd/dmd_animation.h"
#include "table/dmd/dmd_display.h"
#include "table/dmd/dmd_emitters.h"
#include "table/dmd/dmd_initials.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_ming.h"
#include "table/dmd/dmd_routing.h"

#include <cstring>

namespace {
// The record getter pattern: the static record, built once.
#define DM_RECORD()                                                                                \
    static GLTypeDescriptor record;                                                                \
    static Qd::u8 built = 0;                                                                       \
    if (built)                                                                                     \
        return &record

// The property type that DotmatrixAnimation uses for its sound.
GL_OBJECT_PVP(GLObjectPVPSampleBase, GLTarget, "SampleBase");

// The base types' own instances come from a pool too: a counted reference
// deletes what it holds last, which block memory could not survive.
class PlainTimerBase final : public TimerBase, public PooledObject<PlainTimerBase> {
public:
    using PooledObject<PlainTimerBase>::operator new;
    using PooledObject<PlainTimerBase>::operator delete;
};
// The factory in MsgBase::getType creates this class, although the type is published as "MsgBase".
// The using-declarations settle on the pool's new and delete, whatever MsgBase itself declares or
// inherits.
class PlainMsgBase final : public MsgBase, public PooledObject<PlainMsgBase> {
public:
    using PooledObject<PlainMsgBase>::operator new;
    using PooledObject<PlainMsgBase>::operator delete;
};
} // namespace

const GLTypeDescriptor* DotmatrixMessageClip::getType() {
    // Once built is set, the macro returns the finished record, so everything after it runs only
    // while the record is being made. Nothing in this function sets built directly; it is handed
    // to the builder together with the record.
    DM_RECORD();
    // The property objects are static because the builder is given their addresses and the record
    // lives on after this call. Locals on the stack would leave dangling pointers in whatever
    // keeps them.
    static GLInt64PVP offsetP, widthP;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DotmatrixMessageClip").factory(&glFactory<DotmatrixMessageClip>).abstract(false);
    offsetP.setDefault(0);
    // The default clip covers the full 128 dots of a display row, starting from offset 0.
    widthP.setDefault(128);
    // The string is the published name and the member pointers supply the access, so renaming the
    // C++ member leaves the published name alone, and changing the string renames the property
    // itself.
    b.property("Offset", &offsetP, &glSetField<&DotmatrixMessageClip::Offset>,
               &glGetField<&DotmatrixMessageClip::Offset>, GLFlagsSaved);
    b.property("Width", &widthP, &glSetField<&DotmatrixMessageClip::Width>,
               &glGetField<&DotmatrixMessageClip::Width>, GLFlagsSaved);
    b.publish();
    return &record;
}

const GLTypeDescriptor* GLFont::getType() {
    DM_RECORD();
    static GLBoolPVP capsP;
    static GLStringPVP fileP;
    static GLInt64PVP space1P, space2P;
    // Border is held as a number, unlike the horizontal and vertical choices of Message, whose
    // list properties are held as text.
    static GLEnumPVP<BorderList, Qd::s32> borderP;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("Font").factory(&glFactory<GLFont>).abstract(false);
    capsP.setDefault(false);
    space1P.setDefault(0);
    space2P.setDefault(0);
    borderP.setDefault(0);
    b.property("AllCaps", &capsP, &glSetField<&GLFont::AllCaps>, &glGetField<&GLFont::AllCaps>, GLFlagsSaved);
    // font_file is given no default here; the flag, both spacings and the border get theirs above.
    b.property("font_file", &fileP, &glSetField<&GLFont::font_file>, &glGetField<&GLFont::font_file>,
               GLFlagsSaved);
    b.property("space1", &space1P, &glSetField<&GLFont::space1>, &glGetField<&GLFont::space1>, GLFlagsSaved);
    b.property("space2", &space2P, &glSetField<&GLFont::space2>, &glGetField<&GLFont::space2>, GLFlagsSaved);
    b.property("Border", &borderP, &glSetField<&GLFont::Border>, &glGetField<&GLFont::Border>, GLFlagsSaved);
    b.publish();
    return &record;
}

const GLTypeDescriptor* MessageBase::getType() {
    DM_RECORD();
    // One object for the general font and one for each of the six languages. Another language
    // needs a larger array, a new index and its own property call below.
    static GLObjectPVPGLFont fontP[7];
    static GLStringPVP msgP;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("MessageBase").factory(&glFactory<MessageBase>).abstract(false);
    // The properties of this type carry flags 0, while those of DotmatrixMessageClip and GLFont
    // are registered with GLFlagsSaved.
    b.property("font", &fontP[0], &glSetField<&MessageBase::font>, &glGetField<&MessageBase::font>, 0);
    b.property("font_lang_ENG", &fontP[1], &glSetField<&MessageBase::font_lang_ENG>,
               &glGetField<&MessageBase::font_lang_ENG>, 0);
    b.property("font_lang_FR", &fontP[2], &glSetField<&MessageBase::font_lang_FR>,
               &glGetField<&MessageBase::font_lang_FR>, 0);
    b.property("font_lang_IT", &fontP[3], &glSetField<&MessageBase::font_lang_IT>,
               &glGetField<&MessageBase::font_lang_IT>, 0);
    b.property("font_lang_GER", &fontP[4], &glSetField<&MessageBase::font_lang_GER>,
               &glGetField<&MessageBase::font_lang_GER>, 0);
    b.property("font_lang_SPA", &fontP[5], &glSetField<&MessageBase::font_lang_SPA>,
               &glGetField<&MessageBase::font_lang_SPA>, 0);
    b.property("font_lang_JAP", &fontP[6], &glSetField<&MessageBase::font_lang_JAP>,
               &glGetField<&MessageBase::font_lang_JAP>, 0);
    b.property("msg", &msgP, &glSetField<&MessageBase::msg>, &glGetField<&MessageBase::msg>, 0);
    b.publish();
    return &record;
}

const GLTypeDescriptor* Message::getType() {
    DM_RECORD();
    // These take their choices from HPosList and VPosList and hold the chosen name as a string.
    // dmHPosListFind and dmVPosListFind below turn such a name into an index.
    static GLEnumPVP<HPosList, GLStr> horizontalP;
    static GLEnumPVP<VPosList, GLStr> verticalP;
    static GLFloatPVP timeP;
    static GLBoolPVP replaceP;
    // Asking for the base record here builds it first if needed, so the order in which types are
    // first requested does not matter. A base type must therefore not ask for the record of a type
    // derived from it while it is being built. The font and text properties are registered on
    // MessageBase and are not repeated here.
    GLTypeBuilder b(record, built, *MessageBase::getType());
    b.name("Message").factory(&glFactory<Message>).abstract(false);
    // The default is negative, so a message that leaves time out differs from one that gives 0.
    timeP.setDefault(-1.0f);
    replaceP.setDefault(false);
    b.property("horizontal", &horizontalP, &glSetField<&Message::horizontal>, &glGetField<&Message::horizontal>,
               0);
    b.property("vertical", &verticalP, &glSetField<&Message::vertical>, &glGetField<&Message::vertical>, 0);
    b.property("time", &timeP, &glSetField<&Message::time>, &glGetField<&Message::time>, 0);
    b.property("ReplaceOnly", &replaceP, &glSetField<&Message::ReplaceOnly>, &glGetField<&Message::ReplaceOnly>,
               0);
    b.publish();
    return &record;
}

const GLTypeDescriptor* ScrolledMessage::getType() {
    DM_RECORD();
    static GLInt64PVP yOffsetP;
    static GLFloatPVP speedP;
    // The four clip values refer to IntNumber objects instead of holding plain numbers as y_offset
    // does. Each property has its own array element, in the order X, Y, width, height.
    static GLObjectPVPIntNumber clipP[4];
    GLTypeBuilder b(record, built, *MessageBase::getType());
    b.name("ScrolledMessage").factory(&glFactory<ScrolledMessage>).abstract(false);
    yOffsetP.setDefault(0);
    speedP.setDefault(2.0f);
    b.property("y_offset", &yOffsetP, &glSetField<&ScrolledMessage::y_offset>,
               &glGetField<&ScrolledMessage::y_offset>, 0);
    // This is the one property of the type with GLFlagsSaved; the offset and the clip references
    // have flags 0.
    b.property("speed", &speedP, &glSetField<&ScrolledMessage::speed>, &glGetField<&ScrolledMessage::speed>,
               GLFlagsSaved);
    b.property("clip_X", &clipP[0], &glSetField<&ScrolledMessage::clip_X>, &glGetField<&ScrolledMessage::clip_X>,
               0);
    b.property("clip_Y", &clipP[1], &glSetField<&ScrolledMessage::clip_Y>, &glGetField<&ScrolledMessage::clip_Y>,
               0);
    b.property("clip_Width", &clipP[2], &glSetField<&ScrolledMessage::clip_Width>,
               &glGetField<&ScrolledMessage::clip_Width>, 0);
    b.property("clip_Height", &clipP[3], &glSetField<&ScrolledMessage::clip_Height>,
               &glGetField<&ScrolledMessage::clip_Height>, 0);
    // The function is published with the integer type Qd::s64, while the speed property above is a
    // float and can hold fractions.
    b.function("setSpeed", "Qd::s64", &glCall<&ScrolledMessage::setSpeed>);
    b.publish();
    return &record;
}

// ---- Timers

const GLTypeDescriptor* TimerBase::getType() {
    DM_RECORD();
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    // The factory makes a PlainTimerBase, not a bare TimerBase, so that an instance of the base
    // type lives in a pool like those of the derived timers.
    b.name("TimerBase").factory(&glPooledFactory<PlainTimerBase>).abstract(false);
    b.publish();
    return &record;
}

const GLTypeDescriptor* VideoTimer::getType() {
    DM_RECORD();
    static GLObjectPVPDotmatrixAnimation animP;
    GLTypeBuilder b(record, built, *TimerBase::getType());
    b.name("VideoTimer").factory(&glPooledFactory<VideoTimer>).abstract(false);
    // The timer points at an animation object; the field is registered as internal saved state,
    // like the fields of the other run-time types below.
    b.property("Anim", &animP, &glSetField<&VideoTimer::Anim>, &glGetField<&VideoTimer::Anim>, GLFlagsInternalSaved);
    b.publish();
    return &record;
}

const GLTypeDescriptor* SimpleTimer::getType() {
    DM_RECORD();
    static GLFloatPVP lengthP, startP;
    GLTypeBuilder b(record, built, *TimerBase::getType());
    b.name("SimpleTimer").factory(&glPooledFactory<SimpleTimer>).abstract(false);
    // Both times start at 0, so a timer fresh from the factory has no length until one is
    // assigned, provided the defaults are applied to it.
    lengthP.setDefault(0.0f);
    startP.setDefault(0.0f);
    b.property("Length", &lengthP, &glSetField<&SimpleTimer::Length>, &glGetField<&SimpleTimer::Length>,
               GLFlagsInternalSaved);
    b.property("Start", &startP, &glSetField<&SimpleTimer::Start>, &glGetField<&SimpleTimer::Start>,
               GLFlagsInternalSaved);
    b.publish();
    return &record;
}

const GLTypeDescriptor* EndlessTimer::getType() {
    DM_RECORD();
    // The type has no properties of its own. It still needs its own record, because the name and
    // the pooled factory are what tell it apart from its base.
    GLTypeBuilder b(record, built, *TimerBase::getType());
    b.name("EndlessTimer").factory(&glPooledFactory<EndlessTimer>).abstract(false);
    b.publish();
    return &record;
}

// ---- Run-time messages

const GLTypeDescriptor* MsgBase::getType() {
    DM_RECORD();
    // Horizontal and Vertical are plain strings here, while Message publishes the same choices
    // through HPosList and VPosList. This record therefore does not tie the two texts to those
    // lists.
    static GLStringPVP keyP, horizontalP, verticalP;
    static GLObjectPVPGLFont fontP;
    static GLUcs2PVP txtP;
    // The timer is held through the property type for TimerBase, so one property serves video,
    // simple and endless timers alike.
    static GLDynObjectPVPTimerBase timerP;
    static GLFloatPVP startP, posXP, posYP, clipOffsetP, clipWidthP, clipLastP, lengthP, widthP, heightP;
    static GLBoolPVP posValidP, firstP, replaceP;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("MsgBase").factory(&glPooledFactory<PlainMsgBase>).abstract(false);
    // This is the lowest finite float, so a message that has not been started compares as older
    // than one with an ordinary start time. A default of 0 could be mistaken for a real start at
    // time 0.
    startP.setDefault(-3.4028235e38f);
    // Seven of the nine floats share the default 0; StartTime is set above and ClipWidth below. A
    // new float property has to join this list or get its own setDefault call.
    for (GLFloatPVP* p : {&posXP, &posYP, &clipOffsetP, &clipLastP, &lengthP, &widthP, &heightP})
        p->setDefault(0.0f);
    // The clip starts as wide as a full display row; 0 would describe an empty clip.
    clipWidthP.setDefault(128.0f);
    for (GLBoolPVP* p : {&posValidP, &firstP, &replaceP})
        p->setDefault(false);
    // One flag value serves the whole list, so the run-time state of a message is registered
    // alike, position and clip progress included. In Message and MessageBase the authored
    // properties have flags 0.
    constexpr Qd::u32 F = GLFlagsInternalSaved;
    b.property("Key", &keyP, &glSetField<&MsgBase::Key>, &glGetField<&MsgBase::Key>, F);
    b.property("Font", &fontP, &glSetField<&MsgBase::Font>, &glGetField<&MsgBase::Font>, F);
    b.property("Txt", &txtP, &glSetField<&MsgBase::Txt>, &glGetField<&MsgBase::Txt>, F);
    b.property("Timer", &timerP, &glSetField<&MsgBase::Timer>, &glGetField<&MsgBase::Timer>, F);
    b.property("Horizontal", &horizontalP, &glSetField<&MsgBase::Horizontal>, &glGetField<&MsgBase::Horizontal>, F);
    b.property("Vertical", &verticalP, &glSetField<&MsgBase::Vertical>, &glGetField<&MsgBase::Vertical>, F);
    b.property("StartTime", &startP, &glSetField<&MsgBase::StartTime>, &glGetField<&MsgBase::StartTime>, F);
    b.property("PosX", &posXP, &glSetField<&MsgBase::PosX>, &glGetField<&MsgBase::PosX>, F);
    b.property("PosY", &posYP, &glSetField<&MsgBase::PosY>, &glGetField<&MsgBase::PosY>, F);
    b.property("PosValid", &posValidP, &glSetField<&MsgBase::PosValid>, &glGetField<&MsgBase::PosValid>, F);
    b.property("ClipOffset", &clipOffsetP, &glSetField<&MsgBase::ClipOffset>, &glGetField<&MsgBase::ClipOffset>, F);
    b.property("ClipWidth", &clipWidthP, &glSetField<&MsgBase::ClipWidth>, &glGetField<&MsgBase::ClipWidth>, F);
    b.property("ClipLast", &clipLastP, &glSetField<&MsgBase::ClipLast>, &glGetField<&MsgBase::ClipLast>, F);
    b.property("Length", &lengthP, &glSetField<&MsgBase::Length>, &glGetField<&MsgBase::Length>, F);
    b.property("Width", &widthP, &glSetField<&MsgBase::Width>, &glGetField<&MsgBase::Width>, F);
    b.property("Height", &heightP, &glSetField<&MsgBase::Height>, &glGetField<&MsgBase::Height>, F);
    b.property("First", &firstP, &glSetField<&MsgBase::First>, &glGetField<&MsgBase::First>, F);
    b.property("ReplaceOnly", &replaceP, &glSetField<&MsgBase::ReplaceOnly>, &glGetField<&MsgBase::ReplaceOnly>, F);
    b.publish();
    return &record;
}

const GLTypeDescriptor* Msg::getType() {
    DM_RECORD();
    // Nothing is added to MsgBase but the name and the factory; the position, timing and text
    // properties all come from the base record.
    GLTypeBuilder b(record, built, *MsgBase::getType());
    b.name("Msg").factory(&glPooledFactory<Msg>).abstract(false);
    b.publish();
    return &record;
}

const GLTypeDescriptor* ScrolledMsg::getType() {
    DM_RECORD();
    // The clip references use the same property type as those of ScrolledMessage, but here they
    // are registered as saved run-time state.
    static GLObjectPVPIntNumber clipP[4];
    static GLFloatPVP speedP, fullTimeP;
    static GLUcs2PVP engP;
    static GLBoolPVP endP;
    GLTypeBuilder b(record, built, *MsgBase::getType());
    b.name("ScrolledMsg").factory(&glPooledFactory<ScrolledMsg>).abstract(false);
    // The default differs from the 2.0 of ScrolledMessage: a run-time message has speed 0 until
    // one is assigned.
    speedP.setDefault(0.0f);
    fullTimeP.setDefault(0.0f);
    endP.setDefault(false);
    constexpr Qd::u32 F = GLFlagsInternalSaved;
    b.property("Clip_X", &clipP[0], &glSetField<&ScrolledMsg::Clip_X>, &glGetField<&ScrolledMsg::Clip_X>, F);
    b.property("Clip_Y", &clipP[1], &glSetField<&ScrolledMsg::Clip_Y>, &glGetField<&ScrolledMsg::Clip_Y>, F);
    b.property("Clip_Width", &clipP[2], &glSetField<&ScrolledMsg::Clip_Width>,
               &glGetField<&ScrolledMsg::Clip_Width>, F);
    b.property("Clip_Height", &clipP[3], &glSetField<&ScrolledMsg::Clip_Height>,
               &glGetField<&ScrolledMsg::Clip_Height>, F);
    b.property("Speed", &speedP, &glSetField<&ScrolledMsg::Speed>, &glGetField<&ScrolledMsg::Speed>, F);
    b.property("FullTime", &fullTimeP, &glSetField<&ScrolledMsg::FullTime>, &glGetField<&ScrolledMsg::FullTime>, F);
    // The second text is registered beside the Txt property inherited from MsgBase, so both belong
    // to the saved state.
    b.property("EngMsg", &engP, &glSetField<&ScrolledMsg::EngMsg>, &glGetField<&ScrolledMsg::EngMsg>, F);
    b.property("End", &endP, &glSetField<&ScrolledMsg::End>, &glGetField<&ScrolledMsg::End>, F);
    b.publish();
    return &record;
}

// ---- Animations

const GLTypeDescriptor* DotmatrixAnimation::getType() {
    DM_RECORD();
    static GLDotmatrixAnimationPVP fileP;
    // LockedFrame is a plain int, while the loop values and the sound delay are 64-bit; each
    // property type has to match its member.
    static GLIntPVP lockedP;
    static GLFloatPVP moreP, fpsP, ctrP, androidP, appleP;
    static GLBoolPVP topP;
    static GLInt64PVP loopStartP, loopStopP, loopCountP, soundDelayP;
    static GLObjectPVPSampleBase soundP;
    static GLObjectPVPMessageBase subtitleP;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DotmatrixAnimation").factory(&glFactory<DotmatrixAnimation>).abstract(false);
    lockedP.setDefault(0);
    moreP.setDefault(0.0f);
    topP.setDefault(false);
    // The loop values default to the unset marker and not to a number, so an omitted loop setting
    // can be told from one that was given. sound_delay_idx below has the plain default 0 instead.
    for (GLInt64PVP* p : {&loopStartP, &loopStopP, &loopCountP})
        p->setDefault(GLUnsetInt64);
    // Only the general rate has a usable default, 15. The three specific rates start as unset,
    // which lets a reader of these fields see whether one was supplied.
    fpsP.setDefault(15.0f);
    for (GLFloatPVP* p : {&ctrP, &androidP, &appleP})
        p->setDefault(GLUnsetFloat);
    soundDelayP.setDefault(0);
    using A = DotmatrixAnimation;
    b.property("filename", &fileP, &glSetField<&A::filename>, &glGetField<&A::filename>, 0);
    // This is the only property of the animation registered as internal saved state; the others
    // have flags 0. A lock set at run time through the controller's lock functions is the kind of
    // value that differs from the authored data.
    b.property("LockedFrame", &lockedP, &glSetField<&A::LockedFrame>, &glGetField<&A::LockedFrame>,
               GLFlagsInternalSaved);
    b.property("more_length", &moreP, &glSetField<&A::more_length>, &glGetField<&A::more_length>, 0);
    b.property("top", &topP, &glSetField<&A::top>, &glGetField<&A::top>, 0);
    b.property("loop_start", &loopStartP, &glSetField<&A::loop_start>, &glGetField<&A::loop_start>, 0);
    b.property("loop_stop", &loopStopP, &glSetField<&A::loop_stop>, &glGetField<&A::loop_stop>, 0);
    b.property("loop_count", &loopCountP, &glSetField<&A::loop_count>, &glGetField<&A::loop_count>, 0);
    b.property("fps", &fpsP, &glSetField<&A::fps>, &glGetField<&A::fps>, 0);
    b.property("ctr_fps", &ctrP, &glSetField<&A::ctr_fps>, &glGetField<&A::ctr_fps>, 0);
    b.property("android_fps", &androidP, &glSetField<&A::android_fps>, &glGetField<&A::android_fps>, 0);
    b.property("apple_fps", &appleP, &glSetField<&A::apple_fps>, &glGetField<&A::apple_fps>, 0);
    b.property("sound", &soundP, &glSetField<&A::sound>, &glGetField<&A::sound>, 0);
    // A subtitle is any MessageBase, so both Message and ScrolledMessage objects fit.
    b.property("subtitle", &subtitleP, &glSetField<&A::subtitle>, &glGetField<&A::subtitle>, 0);
    b.property("sound_delay_idx", &soundDelayP, &glSetField<&A::sound_delay_idx>,
               &glGetField<&A::sound_delay_idx>, 0);
    b.publish();
    return &record;
}

const GLTypeDescriptor* DotmatrixAnimationManualController::getType() {
    DM_RECORD();
    static GLObjectPVPDotmatrixAnimation animP;
    using C = DotmatrixAnimationManualController;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("DotmatrixAnimationManualController").factory(&glFactory<C>).abstract(false);
    b.property("anim", &animP, &glSetField<&C::anim>, &glGetField<&C::anim>, GLFlagsSaved);
    // The first string is the name a caller uses, the second the type published for the call.
    // playAt and lockFrame_onCurrentDMI are published with Qd::s64, the others with void.
    b.function("play", "void", &glCall<&C::play>);
    b.function("stop", "void", &glCall<&C::stop>);
    b.function("isRolls", "void", &glCall<&C::isRolls>);
    b.function("getNumFrames", "void", &glCall<&C::getNumFrames>);
    b.function("getCurrFrameIdx", "void", &glCall<&C::getCurrFrameIdx>);
    b.function("playAt", "Qd::s64", &glCall<&C::playAt>);
    b.function("Reset", "void", &glCall<&C::Reset>);
    // The published names of the three lock functions differ from the C++ methods behind them:
    // unLockCurrentFrame_onCurrentDMI, for example, calls unlockFrame. Keep the strings as they
    // are when renaming a method, because callers look up the string.
    b.function("lockCurrentFrame_onCurrentDMI", "void", &glCall<&C::lockCurrentFrame>);
    b.function("lockFrame_onCurrentDMI", "Qd::s64", &glCall<&C::lockFrame>);
    b.function("unLockCurrentFrame_onCurrentDMI", "void", &glCall<&C::unlockFrame>);
    // The results are kept in static members, which are assigned only while this record is built.
    // Code that uses sigRolls, sigNumFrames or sigCurFrameIdx therefore needs getType to have run
    // once before. The type strings state what each signal carries: a bool for rolls and a Qd::s64
    // for the other two.
    C::sigRolls = b.signal("rolls", "bool");
    C::sigNumFrames = b.signal("numFrames", "Qd::s64");
    C::sigCurFrameIdx = b.signal("curFrameIdx", "Qd::s64");
    b.publish();
    return &record;
}

// ---- Registration order of the display types (part of the data format):
// the 43 types from the display cast to the animation controller.

void glRegisterDisplayTypes(GLTypeRegistrar& registrar) {
    // Position matters here, so the table is neither alphabetical nor grouped by base type:
    // DotmatrixAnimation, for one, stands between MessageBase and ScrolledMessage. Inserting,
    // removing or moving an entry shifts those after it. The entries are function addresses, so
    // filling the table builds no record.
    const GLTypeGetter getters[] = {
        &Cast_DMI_AND_Data_Ref_VOID::getType,
        &DMInterfaceBase::getType,
        &DotmatrixMessageClip::getType,
        &GLFont::getType,
        &MessageBase::getType,
        &DotmatrixAnimation::getType,
        &ScrolledMessage::getType,
        &Message::getType,
        &Event::getType,
        &TimerBase::getType,
        &VideoTimer::getType,
        &SimpleTimer::getType,
        &EndlessTimer::getType,
        &MsgBase::getType,
        &Msg::getType,
        &ScrolledMsg::getType,
        &DMInterface::getType,
        &ReplicatorDMI_AND_Data_Ref::getType,
        &CaseDMI_AND_Data_Ref::getType,
        &StateDiverterDMI_AND_Data_Ref::getType,
        &GameModeSwitchDMI_AND_Data_Ref::getType,
        &CircularRandomSwitchDMI_AND_DataRef::getType,
        &ReportBoxDMI_AND_Data_Ref::getType,
        &ReporterDMI_AND_Data_Ref::getType,
        &StateSwitchDMI_AND_Data_Ref::getType,
        &StateCaseDMI_AND_Data_Ref::getType,
        &DotMatrixClearer::getType,
        &DotMatrix::getType,
        &ScoreingForwarder::getType,
        &EventEmiter::getType,
        &EventEmiterInterface::getType,
        &EventEmiterNG::getType,
        &DMING_Interface::getType,
        &DMING::getType,
        &ReplicatorDMING_Interface::getType,
        &CaseDMING::getType,
        &StateCaseDMING::getType,
        &StateDiverterDMING::getType,
        &GameModeSwitchDMING::getType,
        &InitialsConsole::getType,
        &DMING_Text::getType,
        &DMING_Animation::getType,
        &DotmatrixAnimationManualController::getType,
    };
    // A type that is already registered is skipped and keeps its earlier place. A second call with
    // the same registrar thus adds nothing, and the remaining types still follow in table order.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}

// ---- Enumeration lookups

namespace {
// Returns the index of the first entry that equals the name exactly, upper and lower case
// included, or -1. The search is linear from index 0.
template <class List>
Qd::s32 findName(Qd::PureString name) {
    for (Qd::s32 i = 0; i < List::count(); ++i) {
        Qd::PureString entry = List::name(i);
        // Lengths are compared first, so memcmp below reads the same number of bytes from both
        // texts and a mere prefix does not match.
        if (entry.length != name.length)
            continue;
        // A null text and an empty text both may have length 0 but are kept apart: null matches
        // only a null entry.
        if ((entry.data == nullptr) != (name.data == nullptr))
            continue;
        // At this point both pointers are null or neither is. Testing entry.data first accepts the
        // null pair and keeps null pointers out of memcmp.
        if (!entry.data || std::memcmp(entry.data, name.data, static_cast<size_t>(name.length)) == 0)
            return i;
    }
    return -1;
}
} // namespace

Qd::s32 dmBorderListFind(Qd::PureString name) { return findName<BorderList>(name); }
Qd::s32 dmHPosListFind(Qd::PureString name) { return findName<HPosList>(name); }
Qd::s32 dmVPosListFind(Qd::PureString name) { return findName<VPosList>(name); }
// Passes an index from 0 to 3 through and turns anything else into -1, so 3 stays 3 and 4 gives
// -1. The upper bound is written out and not taken from BorderList::count(), so the two have to be
// changed together.
Qd::s32 dmBorderListValid(Qd::s32 index) { return index >= 0 && index <= 3 ? index : -1; }

// ---- Fixed-capacity texts

bool DmInitialsText::append(const GLUcs2& text) {
    // Copies as much as fits and reports whether that was everything. If Capacity were 10 with 8
    // used, a text of 5 would add its first 2 units, leave used at 10 and return false; the part
    // that fitted stays.
    Qd::s32 room = Capacity - used;
    Qd::s32 n = text.length < room ? text.length : room;
    for (Qd::s32 i = 0; i < n; ++i)
        buffer[used + i] = text.text[i];
    used += n;
    // The visible text is data and length, kept in step with buffer and used after each change. No
    // terminator is written, so readers must go by length.
    data = buffer;
    length = used;
    return n == text.length;
}

void DmInitialsText::erase(Qd::s32 index) {
    // An index outside the used part is ignored, which also covers an empty text.
    if (index < 0 || index >= used)
        return;
    // Moves the tail down by one. Erasing index 1 of "ABC" copies C to index 1 and leaves "AC"
    // with used at 2; the old last unit stays in the buffer beyond the length.
    for (Qd::s32 i = index; i + 1 < used; ++i)
        buffer[i] = buffer[i + 1];
    --used;
    data = buffer;
    length = used;
}

// ---- Route tables

RouteTable::RouteTable() = default;
