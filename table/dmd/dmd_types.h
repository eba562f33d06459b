// The display's registration list, the name lookups of its enumerations, the
// fixed-capacity initials text and the route table of the mechanism solvers.
#pragma once
#include "engine/core/string.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"

#include <cstring>

class GLTypeRegistrar;

// Appends the display's logic types to the registration list, in order.
void glRegisterDisplayTypes(GLTypeRegistrar& registrar);

// Index of a name in the enumeration (exact bytes), -1 when absent.
Qd::s32 dmBorderListFind(Qd::PureString name);
Qd::s32 dmHPosListFind(Qd::PureString name);
Qd::s32 dmVPosListFind(Qd::PureString name);
// The index for 0 to 3, else -1.
Qd::s32 dmBorderListValid(Qd::s32 index);

// The entered initials: 16 UCS-2 units inline. Appends stop at the buffer's
// end (false when a unit was refused); erasing outside the text does
// nothing. data and length always cover the used units.
struct DmInitialsText {
    static constexpr Qd::s32 Capacity = 16;
    const Qd::u16* data = buffer;
    Qd::s32 length = 0;
    Qd::s32 used = 0;
    Qd::u16 buffer[Capacity] = {};

    DmInitialsText() = default;
    explicit DmInitialsText(const GLUcs2& text) { append(text); }
    DmInitialsText(const DmInitialsText&) = delete;
    DmInitialsText& operator=(const DmInitialsText&) = delete;

    void reset() {
        used = 0;
        sync();
    }
    bool append(const GLUcs2& text);
    // Each byte widened to one unit.
    bool appendBytes(const char* bytes, Qd::s32 n) {
        GLUcs2 wide;
        wide.assignChars(bytes, n);
        return append(wide);
    }
    bool appendText(const char* text) { return appendBytes(text, text ? static_cast<Qd::s32>(std::strlen(text)) : 0); }
    void erase(Qd::s32 index);

private:
    void sync() {
        data = buffer;
        length = used;
    }
};

// One route table of a mechanism solution: a cost and a first clip per
// ordered pair of states, n x n once sized by its solver.
struct RouteTable {
    GLArray<float> costs;
    GLArray<Qd::s32> nextClips;
    Qd::s32 stateCount = 0;
    RouteTable();
};
