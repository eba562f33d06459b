// max_len: 65536
// fuzz_args: -close_fd_mask=2
// The catalogue's record readers on arbitrary text: the first byte picks
// the reader: a table's "table.cfg", a preview-table or tournament list
// read through the downloaded data's reader (in a package with a version)
// and merged into a catalogue of one installed table, or a container
// package scanned for its tables (their records, icons and texts) and
// refreshed into the catalogue. Fields stay within their fixed storage;
// nothing may crash, hang or leak.
#include "fuzz/fuzz_check.h"
#include "engine/io/file_system_general.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/io/io_limits.h"
#include "engine/config_objects/rti.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"
#include "tools/qdpack/qdp_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {
using kvfuzz::check;

void start()
{
    static const bool started = [] {
        auto* general = static_cast<Qd::FileSystem_General*>(Qd::qdDefaultFileSystem);
        if (general->fileStreamCount() == 0)
            general->setStreamSlots(Qd::FileStreamPoolSize);
        cClassRTIBase::RegisterAll();
        TableRecord installed;
        installed.tableId = 0;
        installed.rootPath = "fuzz.qdp|";
        installedTables = {installed};
        tableCatalogBuild();
        return true;
    }();
    (void)started;
}

std::vector<Qd::u8> packageWith(const std::string& member, std::string_view text)
{
    std::vector<Qd::QdpMember> members(2);
    members[0].name = "version.txt";
    members[0].stored = {'1', '\n'};
    members[0].memberSize = 2;
    members[1].name = member;
    members[1].stored.assign(text.begin(), text.end());
    members[1].memberSize = static_cast<Qd::s32>(text.size());
    return Qd::qdpBuildPackage(members, Qd::PackageKindPlain);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    start();
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        TableRecord r;
        tableRecordParseConfig(text, r);
        check(r.defaultHighScoreCount >= 0 && r.defaultHighScoreCount <= TableRecord::kMaxHighScores);
        check(r.plungerCount >= 0 && r.plungerCount <= TableRecord::kMaxPlungers);
        for (Qd::s32 i = 0; i < r.defaultHighScoreCount; ++i)
            check(r.defaultHighScores[i].initialsLength <= 4);
        for (Qd::s32 i = 0; i < r.plungerCount; ++i)
            check(r.plungers[i].nameLength <= 128);
        TableRecord copy = r;
        check(copy.hideForMirror == r.hideForMirror && copy.tableId == r.tableId);
        break;
    }
    case 3: {
        Qd::SimpleMemoryFileSystem files;
        files.setStreamSlots(4);
        files.addFile(Qd::qdStringFromText("fuzz.qdp"), text.data(), static_cast<Qd::s32>(text.size()));
        tableCatalogSetFileSystem(&files);
        installedTableScan.clear();
        tableCatalogScanFolder("fuzz.qdp|package");
        installedTablesCommit();
        ++installedTablesChangeCount;
        tableCatalogRefresh();
        for (const TableRecord& r : installedTables)
            check(r.rootPath.rfind("fuzz.qdp|package/", 0) == 0);
        // Back to the one installed table of the start.
        tableCatalogSetFileSystem(nullptr);
        TableRecord installed;
        installed.tableId = 0;
        installed.rootPath = "fuzz.qdp|";
        installedTableScan.clear();
        installedTables = {installed};
        ++installedTablesChangeCount;
        tableCatalogRefresh();
        break;
    }
    default: {
        const std::vector<Qd::u8> p =
            packageWith(data[0] % 3 == 1 ? "PreviewTables.cfg" : "Tournaments.cfg", text);
        check(ptsMountBuffer(p.data(), static_cast<Qd::s32>(p.size())));
        const PlatformLib::SteamDateTime day = PlatformLib::SteamDateTime::FromDate(2014, 1, 1);
        for (const cTournamentInfo* t : pts().tournaments) {
            (void)t->RunsOn(day);
            if (t->To)
                (void)t->To->DaysUntil(day);
        }
        for (Qd::s32 i = 0; i < tableCatalogCount(); ++i) {
            cTableInfoBase* e = tableCatalogGetAt(i);
            (void)e->GetName();
            (void)e->GetSkinColor1();
            tableInfoRelease(e);
        }
        break;
    }
    }
    // The records go before the next input; the merge drops the catalogue's
    // pointers to them.
    ptsClear();
    tableCatalogMergePreviews();
    return 0;
}
