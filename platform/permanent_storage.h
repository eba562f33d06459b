// Named objects that write a record body into one buffer and read it back:
// the record stream is, per registered storage in registration order, the
// name's bytes, a 0 byte and the body (no count, no body length).
#pragma once
#include "engine/core/types.h"
#include "platform/data_buffer.h"

#include <string_view>

namespace PlatformLib {

class PPlatform;

class PermanentStorage {
public:
    // Registers with the platform's storage list; the destructor removes it.
    PermanentStorage();
    virtual ~PermanentStorage();
    PermanentStorage(const PermanentStorage&) = delete;
    PermanentStorage& operator=(const PermanentStorage&) = delete;

    virtual std::string_view GetName() const = 0;
    // An estimate of the body's size in bytes.
    virtual Qd::s32 GetSize() const = 0;
    virtual void Save(WriteBuffer& buffer) = 0;
    // Consumes exactly its own body.
    virtual void Load(BufferReader& reader) = 0;
};

// A new write buffer holding every storage's record (one reference for the
// caller).
WriteBuffer* SaveStorages(PPlatform& platform);
// Reads records to the end. A name no storage bears ends the read there (the
// bodies have no lengths to skip by): false.
bool LoadStorages(PPlatform& platform, DataBuffer& buffer);
PermanentStorage* FindStorage(PPlatform& platform, std::string_view name);
Qd::s32 IndexOfStorage(PPlatform& platform, std::string_view name);

} // namespace PlatformLib
