// The downloaded data package as the transport delivers it: a bare engine
// package, or a package behind a "PTSHeader" section that gives the
// payload's size and CRC-32. The checks here tell a usable delivery from a
// damaged one before anything keeps it.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "platform/data_buffer.h"
#include "platform/section.h"
#include <string>

namespace PlatformLib {

constexpr Qd::u32 kPTSHeaderTag = 0xAF173990u;
// The name the package is mounted under, and the member every package holds.
constexpr const char* kPTSPackageName = "PTSData.qdp";
constexpr const char* kPTSVersionMember = "PTSData.qdp|version.txt";

class PTSHeader : public Section {
public:
    static constexpr Qd::u16 kVersion = 1;
    PTSHeader(std::string_view name, SectionDesc* desc);
    // The type initializer's callback.
    static SectionDesc* Describe();

    Qd::String status;
    Qd::String version;
    Qd::s32 size = 0;
    Qd::s32 crc = 0;
};

// Where the package lies in a delivery: false (with the reason) for bytes of
// neither form, a header whose tag, length, size or CRC does not match its
// payload, or a payload over kTSSBodyMax bytes.
bool PTSFindPackage(const Qd::u8* bytes, Qd::s32 length, Qd::s32& offset, Qd::s32& size, std::string* why);

// A delivery whose package mounts and holds "version.txt".
bool PTSPackageUsable(const DataBuffer& buffer, std::string* why);

// The form-2 bytes of a package: tag, header length, the header's text, the
// package (one reference held by the caller). For tools and tests.
WriteBuffer* PTSWrapPackage(const Qd::u8* package, Qd::s32 length);

} // namespace PlatformLib
