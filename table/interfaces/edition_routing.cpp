/*
 * Routes a "getPlatform" call to one of many output signals, chosen by the program's
 * platform-edition key. At start the base class looks the key up among its type's signals and
 * stores the index; a call then goes through the virtual emitSelected to the member for the value
 * type, which sends the value on that connection. MemberOf supplies each member's registered name,
 * type text and emit function. A separate older type ignores the key and answers with two signals
 * fixed at registration.
 */
#include "table/interfaces/edition_routing.h"

#include "logic/blocks/block_support.h"
#include "logic/table/gl_table.h"

GLStr glPlatformKey() { return GLStr::fromText(GLTable::PlatformTag); }

// Both lists hold the same 28 keys in different order: "osx_hq7" is at 16 here and at 0 in
// KeyListB, which moves the keys before it up by one. An index from one list must not be used with
// the other.
const char* const VersionCheckerBase::KeyListA[Keys] = {
    "x360_kvl2", "win8_kvl2", "gwfl_kvl2", "ps3_yq",    "ps3_jq",    "ctr_yq",    "ctr_jq",
    "iphone_yq", "iphone_jq", "ipad_yq",   "ipad_jq",   "tegra_yq",  "tegra_jq",  "tegra3_yq",
    "vita_hq7",  "ps3_hq7",   "osx_hq7",   "wiiu_hq7",  "ctr_xq",    "vita_xq",   "ps3_xq",
    "tegra_xq",  "osx_xq",    "wiiu_xq",   "iphone_xq", "ipad_xq",   "steam_kvl2", "wp7_kvl2"};
const char* const VersionCheckerBase::KeyListB[Keys] = {
    "osx_hq7",   "x360_kvl2", "win8_kvl2", "gwfl_kvl2", "ps3_yq",    "ps3_jq",    "ctr_yq",
    "ctr_jq",    "iphone_yq", "iphone_jq", "ipad_yq",   "ipad_jq",   "tegra_yq",  "tegra_jq",
    "tegra3_yq", "vita_hq7",  "ps3_hq7",   "wiiu_hq7",  "ctr_xq",    "vita_xq",   "ps3_xq",
    "tegra_xq",  "osx_xq",    "wiiu_xq",   "iphone_xq", "ipad_xq",   "steam_kvl2", "wp7_kvl2"};

// Looked up by name, since the same key can have a different index in the void and typed members.
// It needs the type's signals to be registered already.
void VersionCheckerBase::onStart() { selectedSignal = findSignal(glPlatformKey()); }

const GLTypeDescriptor* VersionCheckerBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("VersionCheckerBase").factory(&glFactory<VersionCheckerBase>).abstract(true).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

namespace {
// Left without a definition, so a member for a new value type does not compile until it has its
// own specialization.
template <class V>
struct MemberOf;
template <>
struct MemberOf<void> {
    static constexpr const char* name = "VersionCheckerNG";
    static constexpr const char* type = "void";
    // A void signal carries no value, so the pointer is ignored.
    static void emit(const GLConnection& c, const void*) { glEmitVoid(c); }
};
template <>
struct MemberOf<bool> {
    static constexpr const char* name = "VersionCheckerNG_BOOL";
    static constexpr const char* type = "bool";
    // The value arrives as an untyped pointer; the cast holds because "getPlatform" is registered
    // with this same type text.
    static void emit(const GLConnection& c, const void* v) { glEmitBool(c, static_cast<const bool*>(v)); }
};
template <>
struct MemberOf<Qd::s64> {
    static constexpr const char* name = "VersionCheckerNG_INT";
    static constexpr const char* type = "Qd::s64";
    static void emit(const GLConnection& c, const void* v) { glEmitInt(c, static_cast<const Qd::s64*>(v)); }
};
template <>
struct MemberOf<float> {
    static constexpr const char* name = "VersionCheckerNG_FLOAT";
    static constexpr const char* type = "float";
    static void emit(const GLConnection& c, const void* v) { glEmitFloat(c, static_cast<const float*>(v)); }
};
template <>
struct MemberOf<GLUcs2> {
    static constexpr const char* name = "VersionCheckerNG_STRING";
    static constexpr const char* type = "GLUcs2";
    static void emit(const GLConnection& c, const void* v) { glEmitString(c, static_cast<const GLUcs2*>(v)); }
};
} // namespace

template <class V>
void VersionCheckerMember<V>::emitSelected(Qd::s32 index, const void* value) {
    // The index goes through the connection lookup as it is: -1 (no key
    // signal) and unconnected signals give the empty connection.
    MemberOf<V>::emit(glConnectionOf(this, index), value);
}

template <class V>
const GLTypeDescriptor* VersionCheckerMember<V>::getType() {
    using M = VersionCheckerMember<V>;
    // These statics exist once per instantiation, so each value type has its own record and flag.
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        // Asking the base for its record here also makes sure it has been built before a member
        // derives from it.
        GLTypeBuilder b(record, built, *VersionCheckerBase::getType());
        b.name(MemberOf<V>::name).abstract(false).factory(&glFactory<M>).versions(0, GLAllVersions);
        b.function("getPlatform", MemberOf<V>::type, &glCall<&M::fnGetPlatform>);
        // The void member takes list A and the typed ones list B; this choice fixes their signal
        // order.
        const char* const* keys = std::is_void_v<V> ? KeyListA : KeyListB;
        for (Qd::s32 i = 0; i < Keys; ++i)
            b.signal(keys[i], MemberOf<V>::type);
        b.publish();
    }
    return &record;
}

// The template bodies are in this source file, so other files can link only to the instantiations
// named here. A new value type needs a line here as well as a MemberOf specialization.
template class VersionCheckerMember<void>;
template class VersionCheckerMember<bool>;
template class VersionCheckerMember<Qd::s64>;
template class VersionCheckerMember<float>;
template class VersionCheckerMember<GLUcs2>;

// ---- VersionChceker_OnlyForBigTrouble

Qd::s32 VersionChceker_OnlyForBigTrouble::sigPlatformWin8 = -1;
Qd::s32 VersionChceker_OnlyForBigTrouble::sigVersionVantor = -1;

// The fixed answers, by the indices kept at registration.
void VersionChceker_OnlyForBigTrouble::onStart() {
    platformSignal = sigPlatformWin8;
    versionSignal = sigVersionVantor;
}

// Both answers are the same on every edition; the platform key plays no part.
void VersionChceker_OnlyForBigTrouble::getPlatform() { glSignalVoid(this, platformSignal); }
void VersionChceker_OnlyForBigTrouble::getVersion() { glSignalVoid(this, versionSignal); }

const GLTypeDescriptor* VersionChceker_OnlyForBigTrouble::getType() {
    using V = VersionChceker_OnlyForBigTrouble;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("VersionChceker_OnlyForBigTrouble").factory(&glFactory<V>).versions(0, GLAllVersions);
        b.function("getPlatform", "void", &glCall<&V::getPlatform>);
        b.function("getVersion", "void", &glCall<&V::getVersion>);
        // The positions are tied to the tests in the loop: 9 is "platform_Win8" and 14 is
        // "version_vantor". Inserting or moving a name means changing those numbers too.
        static const char* const signals[15] = {
            "platform_OSX",  "platform_XBOX360", "platform_PS3",  "platform_PSP2",   "platform_3DS",
            "platform_Tegra", "platform_IPad",   "Platform_Iphone", "platform_Win",  "platform_Win8",
            "platform_Steam", "platform_WiiU",   "version_yq",    "version_kvl2",    "version_vantor"};
        for (Qd::s32 i = 0; i < 15; ++i) {
            Qd::s32 s = b.signal(signals[i], "void");
            if (i == 9)
                sigPlatformWin8 = s;
            if (i == 14)
                sigVersionVantor = s;
        }
        b.publish();
    }
    return &record;
}
