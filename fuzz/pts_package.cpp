// max_len: 262144
// fuzz_args: -close_fd_mask=2
// The downloaded data package on arbitrary bytes: the form test, the header
// section and its size and CRC check, the mount and every member the reader
// reads (version, texts, preview tables, tournaments, settings), with the
// catalogue merged after each load. A delivery the check refuses is never
// read as a package; nothing may crash, hang or leak.
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"
#include "gui/framework/rti.h"
#include "platform/downloaded_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void start()
{
    static const bool started = [] {
        auto* general = static_cast<Qd::FileSystem_General*>(Qd::qdDefaultFileSystem);
        if (general->fileStreamCount() == 0)
            general->setStreamSlots(Qd::FileStreamPoolSize);
        cClassRTIBase::RegisterAll();
        tableCatalogBuild();
        return true;
    }();
    (void)started;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    start();
    auto* b = new DataBuffer(static_cast<Qd::u32>(size));
    DataBufferRef hold(b);
    if (size)
        std::memcpy(b->data, data, size);
    Qd::s32 offset = -1, length = -1;
    const bool found = PlatformLib::PTSFindPackage(b->data, b->length, offset, length, nullptr);
    if (found)
        check(offset >= 0 && length > 0 && offset + length == b->length);
    std::string why;
    const bool usable = PlatformLib::PTSPackageUsable(*b, &why);
    check(!usable || found);
    check(usable || !why.empty());
    const bool read = ptsLoadData(b);
    check(!read || found);
    // The records the load kept are whole.
    for (const cTournamentInfo* t : pts().tournaments)
        check(t != nullptr);
    for (const cPreviewTableInfo* p : pts().previewTables)
        check(p != nullptr && p->IconTextureLength <= cPreviewTableInfo::kIconNameCapacity);
    for (Qd::s32 i = 0; i < tableCatalogCount(); ++i) {
        cTableInfoBase* e = tableCatalogGetAt(i);
        (void)e->GetName();
        (void)e->GetSkinPath();
        tableInfoRelease(e);
    }
    (void)ptsFindTournamentOn(pts().tournaments, 0, PlatformLib::SteamDateTime::FromDate(2014, 1, 1));
    // The records go before the next input; the merge drops the catalogue's
    // pointers to them.
    ptsClear();
    tableCatalogMergePreviews();
    return 0;
}
