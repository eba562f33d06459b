// A person's first name out of a JSON response: the string value of the
// first "first_name" member met in document order, at any depth.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"

struct ExtractedName {
    static constexpr Qd::u32 kCapacity = 256;
    Qd::u32 count = 0;
    Qd::u16 units[kCapacity] = {};
};

// Reads at most this many bytes of a response and this many nested levels.
inline constexpr Qd::s32 kNameResponseMaxBytes = 65536;
inline constexpr Qd::s32 kNameResponseMaxDepth = 64;

// Leaves the name as it is when there is no buffer or no such member; cut
// after 256 UCS-2 units. A malformed document still gives a name met before
// the fault. The caller keeps its reference to the buffer.
void ExtractFirstName(const DataBuffer* response, ExtractedName& name);
// The same over bytes.
void ExtractFirstNameFrom(const Qd::u8* data, Qd::s32 length, ExtractedName& name);
