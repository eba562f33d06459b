// Remote files kept in memory for tests, with failures to inject per name
// and a gate that holds reads until opened.
#pragma once
#include "platform/remote_files.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Every method takes m_lock, and m_changed wakes both the held reads and waitForRead. The
// contents, failure sets and counters are public so that a test can fill and inspect them
// directly, without the lock; do that while no other thread is inside a call.
class MemoryRemoteFiles : public PlatformLib::RemoteFiles {
public:
    bool Exists(std::string_view name) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return files.count(std::string(name)) != 0;
    }
    // Counts itself before it waits at the gate, so waitForRead returns while the read is still
    // held. A name in failRead answers Failed even when no such file is stored, and out stays null
    // unless the result is Ok.
    PlatformLib::RemoteFileStatus Read(std::string_view name, DataBuffer*& out) override
    {
        out = nullptr;
        std::unique_lock<std::mutex> lock(m_lock);
        ++readsStarted;
        m_changed.notify_all();
        // The wait gives up m_lock, so writes can go on meanwhile; the lookup comes after it and
        // sees the contents as they are once the gate opens.
        m_changed.wait(lock, [&] { return !holdReads; });
        const auto it = files.find(std::string(name));
        if (failRead.count(std::string(name)))
            return PlatformLib::RemoteFileStatus::Failed;
        if (it == files.end())
            return PlatformLib::RemoteFileStatus::NotFound;
        out = new DataBuffer(static_cast<Qd::u32>(it->second.size()));
        out->addRef();
        if (!it->second.empty())
            std::copy(it->second.begin(), it->second.end(), out->data);
        return PlatformLib::RemoteFileStatus::Ok;
    }
    // Counts the attempt before the failure check, so writes includes refused ones; a refused
    // write leaves the old contents.
    PlatformLib::RemoteFileStatus Write(std::string_view name, const void* bytes, Qd::s32 length) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++writes;
        if (failWrite.count(std::string(name)))
            return PlatformLib::RemoteFileStatus::Failed;
        const auto* p = static_cast<const Qd::u8*>(bytes);
        files[std::string(name)] = std::vector<Qd::u8>(p, p + length);
        return PlatformLib::RemoteFileStatus::Ok;
    }
    PlatformLib::RemoteFileStatus Remove(std::string_view name) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (failRemove.count(std::string(name)))
            return PlatformLib::RemoteFileStatus::Failed;
        return files.erase(std::string(name)) ? PlatformLib::RemoteFileStatus::Ok
                                              : PlatformLib::RemoteFileStatus::NotFound;
    }

    void setHoldReads(bool hold)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        holdReads = hold;
        m_changed.notify_all();
    }
    int readsBegun()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return readsStarted;
    }
    void waitForRead()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return readsStarted > 0; });
    }

    std::map<std::string, std::vector<Qd::u8>> files;
    std::set<std::string> failRead, failWrite, failRemove;
    int writes = 0;
    int readsStarted = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool holdReads = false;
};
