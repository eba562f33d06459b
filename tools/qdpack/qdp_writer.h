// Writes package files: the header of either kind, the directory and the
// members' stored bytes. Shared by the package tool and the package tests.
#pragma once
#include "engine/core/crc32.h"
#include "engine/core/types.h"
#include "engine/io/io_limits.h"

#include <string>
#include <vector>

namespace Qd {

struct QdpMember {
    std::string name;        // at most 255 bytes
    std::vector<u8> stored;  // the bytes as they stand in the file
    s32 memberSize = 0;      // the size a reader receives
    u8 flags = 0;            // profile in bits 0-2, reference bit 6, checked bit 7
};

inline void qdpPutU32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}

// The directory bytes for members whose data starts at dataStart.
inline std::vector<u8> qdpBuildDirectory(const std::vector<QdpMember>& members, u32 dataStart)
{
    std::vector<u8> dir;
    u32 offset = dataStart;
    for (const QdpMember& m : members) {
        qdpPutU32(dir, offset);
        qdpPutU32(dir, static_cast<u32>(m.memberSize));
        dir.push_back(m.flags);
        dir.push_back(static_cast<u8>(m.name.size()));
        dir.insert(dir.end(), m.name.begin(), m.name.end());
        while (dir.size() % PackageEntryAlign)
            dir.push_back(0);
        if (m.flags & 7)
            qdpPutU32(dir, static_cast<u32>(m.stored.size()));
        offset += static_cast<u32>(m.stored.size());
    }
    return dir;
}

// Whether members with these stored sizes fit the format: every member's
// data offset (header, directory and the members before it) must be at most
// 0x7FFFFFFF, which readers accept. Summed in 64 bits.
inline bool qdpLayoutFits(u32 kind, u64 directorySize, const std::vector<u64>& storedSizes)
{
    const u64 headerSize = kind == PackageKindChecked ? PackageHeaderSizeChecked : PackageHeaderSizePlain;
    u64 offset = headerSize + directorySize;
    for (u64 size : storedSizes) {
        if (offset > 0x7FFFFFFFu || size > 0x7FFFFFFFu)
            return false;
        offset += size;
    }
    return directorySize <= static_cast<u64>(PackageMaxDirectorySize);
}

// A whole package file of kind 1 (plain) or 2 (checked); the caller checks
// qdpLayoutFits first.
inline std::vector<u8> qdpBuildPackage(const std::vector<QdpMember>& members, u32 kind, u32 keptWord = 0)
{
    const u32 headerSize = kind == PackageKindChecked ? PackageHeaderSizeChecked : PackageHeaderSizePlain;
    // The directory's size does not depend on the offsets written into it.
    u32 dirSize = static_cast<u32>(qdpBuildDirectory(members, 0).size());
    std::vector<u8> dir = qdpBuildDirectory(members, headerSize + dirSize);
    std::vector<u8> out(PackageMagic, PackageMagic + 4);
    qdpPutU32(out, PackageVersion);
    qdpPutU32(out, kind);
    qdpPutU32(out, keptWord);
    qdpPutU32(out, dirSize);
    if (kind == PackageKindChecked) {
        for (u32 key : PackageCheckWordKeys)
            qdpPutU32(out, dirSize ^ key);
        qdpPutU32(out, 0);
        qdpPutU32(out, qdCrc32(dir.data(), dir.size()));
    }
    out.insert(out.end(), dir.begin(), dir.end());
    for (const QdpMember& m : members)
        out.insert(out.end(), m.stored.begin(), m.stored.end());
    return out;
}

} // namespace Qd
