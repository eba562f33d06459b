/*
 * Keeps storages in the platform's list and turns that list into one record stream and back,
 * finding each record's owner by name.
 */
#include "platform/permanent_storage.h"

#include "platform/platform.h"

#include <algorithm>

namespace PlatformLib {

PermanentStorage::PermanentStorage() { PPlatform::Instance()->PermanentStorages().push_back(this); }

PermanentStorage::~PermanentStorage()
{
    // Existing, not Instance: a storage may outlive the platform, and then there is no list to
    // leave.
    if (PPlatform* p = PPlatform::Existing()) {
        auto& list = p->PermanentStorages();
        const auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    }
}

WriteBuffer* SaveStorages(PPlatform& platform)
{
    Qd::s32 capacity = 0;
    for (PermanentStorage* s : platform.PermanentStorages())
        capacity += static_cast<Qd::s32>(s->GetName().size()) + s->GetSize() + 4;
    WriteBuffer* buffer = new WriteBuffer(capacity, 0);
    buffer->addRef();
    for (PermanentStorage* s : platform.PermanentStorages()) {
        buffer->WriteCString(s->GetName());
        s->Save(*buffer);
    }
    return buffer;
}

Qd::s32 IndexOfStorage(PPlatform& platform, std::string_view name)
{
    const auto& list = platform.PermanentStorages();
    // The first match wins, so of two storages sharing a name the later one is never found by a
    // load.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->GetName() == name)
            return static_cast<Qd::s32>(i);
    return -1;
}

PermanentStorage* FindStorage(PPlatform& platform, std::string_view name)
{
    const Qd::s32 i = IndexOfStorage(platform, name);
    return i < 0 ? nullptr : platform.PermanentStorages()[static_cast<size_t>(i)];
}

bool LoadStorages(PPlatform& platform, DataBuffer& buffer)
{
    BufferReader reader(&buffer);
    while (reader.Remaining() > 0) {
        PermanentStorage* s = FindStorage(platform, reader.ReadCString());
        if (s == nullptr)
            return false;
        // A body read short or long would make the next name start at the wrong byte. Storages
        // loaded before an unknown name keep their new contents.
        s->Load(reader);
    }
    return true;
}

} // namespace PlatformLib
