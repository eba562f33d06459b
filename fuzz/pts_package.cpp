// max_len: 262144
// fuzz_args: -close_fd_mask=2
// The downloaded data package on arbitrary bytes: the form test, the header
// section and its size and CRC check, the mount and every member the reader
// reads (version, texts, preview tables, tournaments, settings), with the
// catalogue merged after each load. The first byte picks how the rest is
// used: 0, the delivery as it came; 1, a package put behind a header whose
// size and CRC are made right, so that mutations reach the package's reader
// past the check. A delivery the check refuses is never read as a package;
// nothing may crash, hang or leak.
#include "fuzz/fuzz_check.h"
#include "engine/io/file_system_general.h"
#include "engine/io/io_limits.h"
#include "engine/config_objects/rti.h"
#include "platform/data_buffer.h"
#include "platform/downloaded_data.h"
#include "platform/tss_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {
using kvfuzz::check;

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
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 2;
    ++data;
    --size;
    DataBuffer* b = nullptr;
    if (mode == 1 && size > 0) {
        PlatformLib::WriteBuffer* w = PlatformLib::PTSWrapPackage(data, static_cast<Qd::s32>(size));
        b = new DataBuffer(static_cast<Qd::u32>(w->length));
        std::memcpy(b->data, w->data, static_cast<size_t>(w->length));
        w->dropRef();
    } else {
        b = new DataBuffer(static_cast<Qd::u32>(size));
        if (size)
            std::memcpy(b->data, data, size);
    }
    DataBufferRef hold(b);
    Qd::s32 offset = -1, length = -1;
    const bool found = PlatformLib::PTSFindPackage(b->data, b->length, offset, length, nullptr);
    // A package behind its own header is found whole (one of eight bytes or
    // fewer is too short to be one).
    if (mode == 1 && size > 8 && size <= static_cast<size_t>(PlatformLib::kTSSBodyMax))
        check(found && length == static_cast<Qd::s32>(size));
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
