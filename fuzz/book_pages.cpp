// max_len: 16384
// fuzz_args: -close_fd_mask=2
// A text list read from arbitrary bytes (a downloaded table's rule-sheet
// list), then books built from it by the naming rule under prefixes taken
// from the input and every page's text formed, with and without the
// version put in. Nothing may crash, hang or grow without bound.
#include "game/menus/book_screen.h"
#include "table/util/text_list.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the prefix's length (a prefix longer than a
    // heading key can hold included); the prefix follows, then the list.
    const size_t prefixLength = std::min<size_t>(data[0] % 72, size - 1);
    const std::string prefix(reinterpret_cast<const char*>(data + 1), prefixLength);
    const size_t rest = size - 1 - prefixLength;
    Qd::TextList list;
    list.ReadBytes(reinterpret_cast<const char*>(data + 1 + prefixLength), static_cast<Qd::s32>(rest));
    list.Sort();
    cBookScreen screen;
    for (const std::string& p : {prefix, std::string("HTP_DEMO"), std::string("ABOUT")}) {
        cBookScreen::Open(4, list, screen, Qd::qdStringFromText("pics/"),
                          Qd::PureString(p.data(), static_cast<Qd::s32>(p.size())), Qd::qdStringFromText("T"), true);
        if (screen.book.PageCount() > cBook::kMaxPages)
            __builtin_trap();
        for (Qd::s32 i = -1; i <= screen.book.PageCount(); ++i)
            (void)screen.PageText(i);
        screen.formatWithVersion = 0;
        (void)screen.PageText(0);
    }
    return 0;
}
