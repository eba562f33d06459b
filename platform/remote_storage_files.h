// The storage jobs' remote files over the online layer's remote storage. The
// adapter is written against the storage's shape (read, write, exists and
// remove of named files, each answering a status with Ok and NotFound
// members, and Full and IoError for a write), so the online layer's interface plugs in as
// RemoteStorageFiles<Qd::OsRemoteStorage>.
#pragma once
#include "platform/remote_files.h"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace PlatformLib {

template <class Storage> class RemoteStorageFiles final : public RemoteFiles {
public:
    // Not owned; null answers every call as a failure.
    explicit RemoteStorageFiles(Storage* storage) : m_storage(storage) {}

    bool Exists(std::string_view name) override
    {
        return m_storage != nullptr && m_storage->exists(name) == decltype(m_storage->exists(name))::Ok;
    }

    RemoteFileStatus Read(std::string_view name, DataBuffer*& out) override
    {
        out = nullptr;
        if (m_storage == nullptr)
            return RemoteFileStatus::Failed;
        std::vector<Qd::u8> bytes;
        const auto status = m_storage->read(name, bytes);
        if (status != decltype(status)::Ok)
            return Convert(status);
        if (bytes.size() > static_cast<size_t>(kRemoteFileMaxBytes))
            return RemoteFileStatus::Failed;
        out = new DataBuffer(static_cast<Qd::u32>(bytes.size()));
        out->addRef();
        if (!bytes.empty())
            std::memcpy(out->data, bytes.data(), bytes.size());
        return RemoteFileStatus::Ok;
    }

    RemoteFileStatus Write(std::string_view name, const void* bytes, Qd::s32 length) override
    {
        if (m_storage == nullptr || length < 0)
            return RemoteFileStatus::Failed;
        const auto* p = static_cast<const Qd::u8*>(bytes);
        const auto status = m_storage->write(name, std::span<const Qd::u8>(p, static_cast<size_t>(length)));
        if (status == decltype(status)::Full)
            return RemoteFileStatus::NoSpace;
        if (status == decltype(status)::IoError)
            return RemoteFileStatus::IoError;
        return Convert(status);
    }

    RemoteFileStatus Remove(std::string_view name) override
    {
        return m_storage == nullptr ? RemoteFileStatus::Failed : Convert(m_storage->remove(name));
    }

private:
    template <class Status> static RemoteFileStatus Convert(Status status)
    {
        if (status == Status::Ok)
            return RemoteFileStatus::Ok;
        if (status == Status::NotFound)
            return RemoteFileStatus::NotFound;
        return RemoteFileStatus::Failed;
    }

    Storage* m_storage;
};

} // namespace PlatformLib
