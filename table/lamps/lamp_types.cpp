// The lamp family's type records and its registration.
#include "logic/blocks/block_support.h"
#include "logic/core/type_map.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "table/lamps/lamp_logic.h"

#include <cstdio>

// Builds the type record of each lamp class, through which table data creates the objects, sets
// their properties, calls their functions and connects their signals by name. A getType built by
// this macro fills a static record on first use and returns the same address on later calls. The
// Base argument is evaluated inside that first build, so a derived class asking for its base's
// record gets the base built first. Each property joins a provider, a setter, a getter and a save
// flag. At the end glRegisterLampTypes hands the getters to the registrar.
#define KV_LAMP_RECORD(Class, Base, Name, Body)                                                                    \
    const GLTypeDescriptor* Class::getType() {                                                                     \
        static GLTypeDescriptor record;                                                                            \
        static Qd::u8 built = 0;                                                                                   \
        if (!built) {                                                                                              \
            GLTypeBuilder b(record, built, Base);                                                                  \
            b.name(Name).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions);                   \
            using T = Class;                                                                                       \
            (void)sizeof(T);                                                                                       \
            Body;                                                                                                  \
            b.publish();                                                                                           \
        }                                                                                                          \
        return &record;                                                                                            \
    }

#include <vector>

namespace {
// Providers made here live as long as the type records that hold them, to
// the end of the process; the list (never destroyed) keeps them reachable.
template <class P, class V>
P* keptProvider(V v) {
    // A heap vector that is never deleted has no destructor to run at exit, so its order against
    // other statics does not matter. Plain void pointers are enough because nothing casts them
    // back or frees them. Each call makes a new provider, even for a value seen before: the two
    // floatP(0.1f) calls of LampFx give two objects, each with its own default.
    static auto* kept = new std::vector<void*>();
    auto* p = new P();
    p->setDefault(v);
    kept->push_back(p);
    return p;
}
// The default given here repeats the member's initialiser in lamp_logic.h, such as 0.1 for onTime
// or 1.4 for a light's intensity. The two are not linked, so change them together, or an object's
// default will depend on which of them applied.
GLFloatPVP* floatP(float v) { return keptProvider<GLFloatPVP>(v); }
// For the fields declared Qd::s64, such as count, idx and priority. The lamp code narrows some of
// them later, in count32 and priority32, so a default outside 32 bits would be cut there without
// notice.
GLInt64PVP* int64P(Qd::s64 v) { return keptProvider<GLInt64PVP>(v); }
// The fields behind these properties are Qd::u8 in the classes, not bool, so true here corresponds
// to an initialiser of 1 and false to 0.
GLBoolPVP* boolP(bool v) { return keptProvider<GLBoolPVP>(v); }
// The records refer to these shared providers by address, so they have to stay at namespace scope;
// a local object would leave a dangling pointer in a record. No default is set on them here, which
// is why one instance can serve several properties, unlike the number providers above.
GLObjectPVPLampFx fxP;
// Serves the members of LampList, the lamplist of a controller and the lamps of a handler. All of
// these fields are LampListBase pointers, so by type a single light fits as well as a list.
GLObjectPVPLampListBase listP;
// Narrower than listP: the lamp of SingleLightController is a GLLight pointer and cannot hold a
// list.
GLObjectPVPGLLight lightP;
GLObjectPVPGLResourceOwnerBase ownerP;
// Serves Altgeometry, center and direction. Their fields are GLStr, so what the object stores is
// the node's name, not a pointer to the node.
GLGeometryPVPTable tableNodeP;
// Used for a light's geometry alone. That field has the same GLStr type as those served by
// tableNodeP, so the compiler would not notice if the two providers were swapped.
GLGeometryPVPPlayfield playfieldNodeP;
// For StoredStates and Stack, both flagged as internal saved. The live states array of a handler
// is not registered, so its content reaches a snapshot through StoredStates.
GLIntArrayPVP intArrayP;
GLUcs2PVP ucs2P;
// The key and value types have to agree with GlobalLampOnOffHandler::StateMap; the last two
// arguments are the providers for one key and one value.
GLMapPVP<GLStr, Qd::s32, GLStringPVP, GLIntPVP> stateMapP;
} // namespace

// Each record body is a macro argument, and braces do not protect commas in one. A comma outside
// parentheses, as in a declaration of two variables, would split the body into extra arguments and
// stop the build; those inside the call parentheses are fine. The last argument of b.property is
// the save flag, and 0 leaves a property out of the saved ones, as with these four settings. Flash
// and the running lights start from this record, so a setting common to all effects belongs here.
KV_LAMP_RECORD(LampFx, GLTypeDescriptor::getBlank(), "LampFx", {
    b.property("onTime", floatP(0.1f), &glSetField<&T::onTime>, &glGetField<&T::onTime>, 0);
    b.property("offTime", floatP(0.1f), &glSetField<&T::offTime>, &glGetField<&T::offTime>, 0);
    b.property("count", int64P(1), &glSetField<&T::count>, &glGetField<&T::count>, 0);
    b.property("isOnAtBegin", boolP(true), &glSetField<&T::isOnAtBegin>, &glGetField<&T::isOnAtBegin>, 0);
})

KV_LAMP_RECORD(Flash, *LampFx::getType(), "Flash", {
    b.property("idx", int64P(0), &glSetField<&T::idx>, &glGetField<&T::idx>, 0);
    b.property("wait", floatP(0.0f), &glSetField<&T::wait>, &glGetField<&T::wait>, 0);
})

KV_LAMP_RECORD(RunningLight_idx, *LampFx::getType(), "RunningLight_idx", {
    b.property("delta", floatP(0.0f), &glSetField<&T::delta>, &glGetField<&T::delta>, 0);
})

KV_LAMP_RECORD(RunningLight_radial, *LampFx::getType(), "RunningLight_radial", {
    b.property("center", &tableNodeP, &glSetField<&T::center>, &glGetField<&T::center>, 0);
    b.property("speed", floatP(0.0f), &glSetField<&T::speed>, &glGetField<&T::speed>, 0);
})

KV_LAMP_RECORD(RunningLight_linear, *LampFx::getType(), "RunningLight_linear", {
    b.property("direction", &tableNodeP, &glSetField<&T::direction>, &glGetField<&T::direction>, 0);
    b.property("X", floatP(0.0f), &glSetField<&T::X>, &glGetField<&T::X>, 0);
    b.property("Y", floatP(0.0f), &glSetField<&T::Y>, &glGetField<&T::Y>, 0);
    b.property("Z", floatP(0.0f), &glSetField<&T::Z>, &glGetField<&T::Z>, 0);
    b.property("speed", floatP(0.0f), &glSetField<&T::speed>, &glGetField<&T::speed>, 0);
})

KV_LAMP_RECORD(LampListBase, GLTypeDescriptor::getBlank(), "LampListBase", {})

KV_LAMP_RECORD(LampList, *LampListBase::getType(), "LampList", {
    // "Lamp_" and the member number with at least two digits.
    static char shortNames[10][8];
    const Qd::s32 first = b.propertyFamily("Lamp_", Members, &listP, &glSetElement<&T::Lamp>,
                                           &glGetElement<&T::Lamp>, 0);
    for (int i = 0; i < 10; ++i) {
        // Fits exactly: for i = 3 the text is "Lamp_03", seven characters and the terminator in a
        // buffer of eight. The index stops at 9, so no longer name is ever written. The buffers
        // are static, so the text outlives this build and a record name that points to it stays
        // valid.
        std::snprintf(shortNames[i], sizeof shortNames[i], "Lamp_%02d", i);
        // The family's properties lie one after another from first, so member 3 is at first + 3
        // and gets "Lamp_03" in place of the name the family gave it. Members from 10 on have two
        // digits already and keep theirs. This has to come after propertyFamily, which creates the
        // entries, and before the macro publishes the record.
        b.record().properties[first + i].name = GLStr::fromText(shortNames[i]);
    }
    b.sizes({2, 4, 8, 16, 32, 64, 128, 160, 256});
})

KV_LAMP_RECORD(GLLight, *LampListBase::getType(), "Light", {
    b.property("geometry", &playfieldNodeP, &glSetField<&T::geometry>, &glGetField<&T::geometry>, 0);
    b.property("Altgeometry", &tableNodeP, &glSetField<&T::Altgeometry>, &glGetField<&T::Altgeometry>, 0);
    b.property("intensity", floatP(1.4f), &glSetField<&T::intensity>, &glGetField<&T::intensity>, GLFlagsSaved);
    b.property("onTime", floatP(0.05f), &glSetField<&T::onTime>, &glGetField<&T::onTime>, 0);
    b.property("offTime", floatP(0.1f), &glSetField<&T::offTime>, &glGetField<&T::offTime>, 0);
    b.property("skipTest", boolP(false), &glSetField<&T::skipTest>, &glGetField<&T::skipTest>, 0);
    b.property("nameForTheOpMenu", &ucs2P, &glSetField<&T::nameForTheOpMenu>, &glGetField<&T::nameForTheOpMenu>,
               0);
    b.property("isFlasher", boolP(false), &glSetField<&T::isFlasher>, &glGetField<&T::isFlasher>, 0);
    b.property("autoHide", boolP(true), &glSetField<&T::autoHide>, &glGetField<&T::autoHide>, 0);
    b.function("setIntensity", "float", &glCall<&T::fnSetIntensity>);
})

KV_LAMP_RECORD(GLLightControllerBase, GLTypeDescriptor::getBlank(), "LightControllerBase", {
    b.property("ControllerState", int64P(0), &glSetField<&T::ControllerState>, &glGetField<&T::ControllerState>,
               GLFlagsInternalSaved);
    b.property("prg", &fxP, &glSetField<&T::prg>, &glGetField<&T::prg>, 0);
    b.property("autoOff", boolP(true), &glSetField<&T::autoOff>, &glGetField<&T::autoOff>, 0);
    b.property("priority", int64P(7), &glSetField<&T::priority>, &glGetField<&T::priority>, 0);
    b.function("activate", "void", &glCall<&T::fnActivate>);
    b.function("off", "void", &glCall<&T::fnOff>);
})

KV_LAMP_RECORD(SingleLightController, *GLLightControllerBase::getType(), "SingleLightController", {
    b.property("lamp", &lightP, &glSetField<&T::lamp>, &glGetField<&T::lamp>, 0);
})

KV_LAMP_RECORD(GLLightController, *GLLightControllerBase::getType(), "LightController", {
    b.property("lamplist", &listP, &glSetField<&T::lamplist>, &glGetField<&T::lamplist>, 0);
})

KV_LAMP_RECORD(ProcessableLightControllerForBetterFXs, *GLLightController::getType(),
               "ProcessableLightControllerForBetterFXs", {
                   b.property("originalProcessEnabled", boolP(false), &glSetField<&T::originalProcessEnabled>,
                              &glGetField<&T::originalProcessEnabled>, GLFlagsInternalSaved);
                   b.property("processEnabled", boolP(false), &glSetField<&T::processEnabled>,
                              &glGetField<&T::processEnabled>, GLFlagsSaved);
                   b.function("enableProcess", "void", &glCall<&T::fnEnableProcess>);
                   b.function("disableProcess", "void", &glCall<&T::fnDisableProcess>);
                   sigFxFinished = b.signal("fxFinished", "void");
               })

KV_LAMP_RECORD(LampHandler, GLTypeDescriptor::getBlank(), "LampHandler", {
    (void)GLResource::interfaceId();
    b.interface("GLResource");
    b.property("originalProcessEnabled", boolP(false), &glSetField<&T::originalProcessEnabled>,
               &glGetField<&T::originalProcessEnabled>, GLFlagsInternalSaved);
    b.property("processEnabled", boolP(false), &glSetField<&T::processEnabled>, &glGetField<&T::processEnabled>,
               GLFlagsSaved);
    b.property("StoredStates", &intArrayP, &glSetField<&T::StoredStates>, &glGetField<&T::StoredStates>,
               GLFlagsInternalSaved);
    b.property("Stack", &intArrayP, &glSetField<&T::Stack>, &glGetField<&T::Stack>, GLFlagsInternalSaved);
    b.property("PauserOwner", &ownerP, &glSetField<&T::PauserOwner>, &glGetField<&T::PauserOwner>, 0);
    b.property("lamps", &listP, &glSetField<&T::lamps>, &glGetField<&T::lamps>, 0);
    b.property("OnFx", &fxP, &glSetField<&T::OnFx>, &glGetField<&T::OnFx>, 0);
    b.property("OffFx", &fxP, &glSetField<&T::OffFx>, &glGetField<&T::OffFx>, 0);
    b.property("BlinkFx", &fxP, &glSetField<&T::BlinkFx>, &glGetField<&T::BlinkFx>, 0);
    b.property("ChangeFx", &fxP, &glSetField<&T::ChangeFx>, &glGetField<&T::ChangeFx>, 0);
    b.property("autoOff", boolP(true), &glSetField<&T::autoOff>, &glGetField<&T::autoOff>, 0);
    b.property("priority", int64P(7), &glSetField<&T::priority>, &glGetField<&T::priority>, 0);
    b.property("ignoreWhenOwnerPaused", boolP(false), &glSetField<&T::ignoreWhenOwnerPaused>,
               &glGetField<&T::ignoreWhenOwnerPaused>, 0);
    b.function("enableProcess", "void", &glCall<&T::fnEnableProcess>);
    b.function("disableProcess", "void", &glCall<&T::fnDisableProcess>);
    b.function("pop1", "void", &glCall<&T::pop1>);
    b.function("push1", "void", &glCall<&T::push1>);
    b.function("setLevel", "Qd::s64", &glCall<&T::fnSetLevel>);
    b.function("on", "Qd::s64", &glCall<&T::fnOn>);
    b.function("onlyOn", "Qd::s64", &glCall<&T::fnOnlyOn>);
    b.function("off", "Qd::s64", &glCall<&T::fnOff>);
    b.function("blink", "Qd::s64", &glCall<&T::fnBlink>);
    b.function("release", "Qd::s64", &glCall<&T::fnRelease>);
    b.function("allOff", "void", &glCall<&T::allOff>);
    b.function("allOn", "void", &glCall<&T::allOn>);
    b.function("allBlink", "void", &glCall<&T::allBlink>);
    b.function("changeFx", "void", &glCall<&T::changeFx>);
    b.function("releaseAllController", "void", &glCall<&T::releaseAllController>);
})

KV_LAMP_RECORD(LampHandlerX1, *LampHandler::getType(), "LampHandlerX1", {})
KV_LAMP_RECORD(LampHandlerX2, *LampHandler::getType(), "LampHandlerX2", {})
KV_LAMP_RECORD(LampHandlerX4, *LampHandler::getType(), "LampHandlerX4", {})
KV_LAMP_RECORD(LampHandlerX8, *LampHandler::getType(), "LampHandlerX8", {})

KV_LAMP_RECORD(GlobalLampOnOffHandler, GLTypeDescriptor::getBlank(), "GlobalLampOnOffHandler", {
    b.property("State", &stateMapP, &glSetField<&T::State>, &glGetField<&T::State>, GLFlagsInternalSaved);
    b.property("OnFx", &fxP, &glSetField<&T::OnFx>, &glGetField<&T::OnFx>, GLFlagsSaved);
    b.property("OffFx", &fxP, &glSetField<&T::OffFx>, &glGetField<&T::OffFx>, GLFlagsSaved);
    b.property("BlinkFx", &fxP, &glSetField<&T::BlinkFx>, &glGetField<&T::BlinkFx>, GLFlagsSaved);
    b.property("priority", int64P(7), &glSetField<&T::priority>, &glGetField<&T::priority>, GLFlagsSaved);
})

void glRegisterLampTypes(GLTypeRegistrar& registrar) {
    // A class with a KV_LAMP_RECORD still has to be listed here, or this function does not
    // register it. Bases stand before the types derived from them, for example LampFx before
    // Flash. Building the records does not depend on that order, since each one asks for its
    // base's record itself.
    const GLTypeGetter getters[] = {
        &LampFx::getType,
        &Flash::getType,
        &RunningLight_idx::getType,
        &RunningLight_radial::getType,
        &RunningLight_linear::getType,
        &LampListBase::getType,
        &LampList::getType,
        &GLLight::getType,
        &GLLightControllerBase::getType,
        &SingleLightController::getType,
        &GLLightController::getType,
        &ProcessableLightControllerForBetterFXs::getType,
        &LampHandler::getType,
        &LampHandlerX1::getType,
        &LampHandlerX2::getType,
        &LampHandlerX4::getType,
        &LampHandlerX8::getType,
        &GlobalLampOnOffHandler::getType,
    };
    // The getter's address identifies a type, so one already in the registrar is skipped. This
    // makes a second call with the same registrar harmless, and a lamp type added earlier by other
    // code is not entered twice.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
