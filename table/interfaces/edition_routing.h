// Edition routing: a block with one output signal per platform-edition key
// forwards "getPlatform" to the signal named by the program's key, so one
// logic description takes a different path on each edition. The older
// VersionChceker_OnlyForBigTrouble answers with fixed platform and version
// signals.
#pragma once
#include "logic/core/engine.h"

// The program's platform-edition key.
GLStr glPlatformKey();

class VersionCheckerBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Keys = 28;
    // The key lists in signal order: A of the void member, B of the typed ones.
    static const char* const KeyListA[Keys];
    static const char* const KeyListB[Keys];

    // The signal named after the key, -1 when none; chosen at every start.
    Qd::s32 selectedSignal = -1;

    void onStart() override;
    void getPlatform(const void* value) { emitSelected(selectedSignal, value); }
    virtual void emitSelected(Qd::s32 index, const void* value) {}

protected:
    void fnGetPlatform(const void* value) { getPlatform(value); }
};

// One member per value type; V is void for VersionCheckerNG.
template <class V>
class VersionCheckerMember : public VersionCheckerBase {
public:
    static const GLTypeDescriptor* getType();
    void emitSelected(Qd::s32 index, const void* value) override;
};

using VersionCheckerNG = VersionCheckerMember<void>;
using VersionCheckerNG_BOOL = VersionCheckerMember<bool>;
using VersionCheckerNG_INT = VersionCheckerMember<Qd::s64>;
using VersionCheckerNG_FLOAT = VersionCheckerMember<float>;
using VersionCheckerNG_STRING = VersionCheckerMember<GLUcs2>;

class VersionChceker_OnlyForBigTrouble : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigPlatformWin8, sigVersionVantor;

    Qd::s32 platformSignal = -1;
    Qd::s32 versionSignal = -1;

    void onStart() override;
    void getPlatform();
    void getVersion();
};
