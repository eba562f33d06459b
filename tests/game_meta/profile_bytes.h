// A section's record as bytes, and a record read back from bytes.
#pragma once
#include "game/meta/profile_sections.h"

#include <functional>
#include <vector>

inline std::vector<Qd::u8> writeRecord(UserProfileSection& section)
{
    std::vector<Qd::u8> bytes(6 + section.GetDataSize());
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    section.Write(s);
    bytes.resize(s.position);
    return bytes;
}

// The cursor starts on the data size, as the container leaves it.
inline bool readRecord(UserProfileSection& section, std::vector<Qd::u8> record)
{
    DataBufferStream s;
    s.openRaw(record.data(), static_cast<Qd::u32>(record.size()));
    s.position = 2;
    return section.Read(s);
}
