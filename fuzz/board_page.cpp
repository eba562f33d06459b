// max_len: 65536
// The client's leaderboard readers on arbitrary input: a download answer read
// as a page, its entries put into a page with their details read by a board
// schema, and the details of one entry read straight from bytes.
#include "fuzz/fuzz_check.h"
#include "os/online/online.h"
#include "platform/data_buffer.h"
#include "platform/scoreboard.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool schemas = [] {
        using T = PlatformLib::ScoreDetailType;
        PlatformLib::RegisterScoreDetailSchema(1, {T::U8, T::U16, T::S32, T::S64, T::F32, T::F64, T::Text, T::Blob,
                                                   T::DateTime, T::None});
        PlatformLib::RegisterScoreDetailSchema(2, {T::Text, T::Text, T::Blob});
        return true;
    }();
    (void)schemas;
    std::string text(reinterpret_cast<const char*>(data), size);
    Qd::OsBoardPage page;
    if (Qd::osReadBoardPage(text, page)) {
        check(page.entries.size() <= static_cast<std::size_t>(Qd::kOsBoardRowsMax));
        for (const Qd::OsBoardEntry& e : page.entries)
            check(e.details.size() <= Qd::kOsBoardDetailsMax);
        for (Qd::s32 board : {1, 2, 3}) {
            PlatformLib::SteamLeaderboardRequest r;
            r.board = board;
            r.FillPage(page);
            check(r.page && r.page->Count() <= PlatformLib::ScoreboardCache::kCapacity);
        }
    }
    DataBufferRef bytes(new DataBuffer(static_cast<Qd::u32>(size)));
    if (size)
        std::memcpy(bytes.get()->data, data, size);
    for (Qd::s32 board : {1, 2})
        check(PlatformLib::ReadScoreDetails(board, bytes.get()).size() <= 10);
    return 0;
}
