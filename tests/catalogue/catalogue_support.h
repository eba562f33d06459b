// Shared helpers of the catalogue tests: packages built in memory, files in
// a temporary folder, and the GUI class table the record readers need.
#pragma once
#include "engine/io/file_system.h"
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"
#include "engine/config_objects/rti.h"
#include "platform/data_buffer.h"
#include "platform/downloaded_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"
#include "tools/qdpack/qdp_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace cattest {

using Members = std::map<std::string, std::string>;

// A plain package of the members.
inline std::vector<Qd::u8> package(const Members& members)
{
    std::vector<Qd::QdpMember> m;
    for (const auto& [name, bytes] : members) {
        Qd::QdpMember e;
        e.name = name;
        e.stored.assign(bytes.begin(), bytes.end());
        e.memberSize = static_cast<Qd::s32>(bytes.size());
        m.push_back(e);
    }
    return Qd::qdpBuildPackage(m, Qd::PackageKindPlain);
}

// The package behind its header (form 2).
inline std::vector<Qd::u8> wrapped(const std::vector<Qd::u8>& pkg)
{
    PlatformLib::WriteBuffer* w = PlatformLib::PTSWrapPackage(pkg.data(), static_cast<Qd::s32>(pkg.size()));
    std::vector<Qd::u8> out(w->data, w->data + w->length);
    w->dropRef();
    return out;
}

// A counted buffer holding the bytes (the caller's reference in the handle).
inline DataBufferRef buffer(const std::vector<Qd::u8>& bytes)
{
    auto* b = new DataBuffer(static_cast<Qd::u32>(bytes.size()));
    if (!bytes.empty())
        std::copy(bytes.begin(), bytes.end(), b->data);
    return DataBufferRef(b);
}

// The GUI classes the readers create by name, and streams in the default
// file system (the game's start-up sizes its pool).
inline void registerClasses()
{
    auto* general = static_cast<Qd::FileSystem_General*>(Qd::qdDefaultFileSystem);
    if (general->fileStreamCount() == 0)
        general->setStreamSlots(Qd::FileStreamPoolSize);
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
}

// A package of the downloaded data with its required version line.
inline Members ptsMembers(const std::string& version = "1")
{
    return {{"version.txt", version + "\n"}};
}

struct TempFolder {
    std::string path;
    TempFolder()
    {
        char tmpl[] = "/tmp/kv_catalogue_XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path + "/" + name).parent_path());
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    }
    void write(const std::string& name, const std::vector<Qd::u8>& bytes) const
    {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
};

// The reader's and the catalogue's program-wide state back to empty.
inline void resetAll()
{
    ptsClear();
    pts().loadedVersion = 0;
    pts().appVersion = 1;
    tableCatalogClear();
    tableCatalogTeardown();
}

} // namespace cattest
