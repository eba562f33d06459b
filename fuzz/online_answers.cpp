// max_len: 65536
// The service backend's answer readers on arbitrary input: each answer kind
// read from the same bytes; whatever they take stays within its bounds.
#include "fuzz/fuzz_check.h"
#include "os/online/online.h"
#include "os/online/service_answers.h"

#include <cstdint>
#include <string>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built with an explicit size, so zero bytes inside the input reach the readers instead of
    // ending the text.
    std::string text(reinterpret_cast<const char*>(data), size);
    Qd::OsServiceRegistered reg;
    // What a reader filled in is checked only when it accepts the text; a refusal is a valid
    // outcome for any input.
    if (Qd::osReadRegisterAnswer(text, reg))
        check(reg.user != 0 && Qd::osServiceTokenValid(reg.token));
    Qd::OsServiceMe me;
    if (Qd::osReadMeAnswer(text, me))
        check(me.friends.size() <= Qd::kOsBoardUsersMax && me.persona.size() <= 255);
    Qd::OsServiceStats stats;
    if (Qd::osReadStatsAnswer(text, stats))
        for (const auto& a : stats.achievements)
            check(Qd::osRemoteNameValid(a.first));
    // These results have no bound to check, so the three calls only have to return.
    Qd::u64 n = 0;
    bool b = false;
    Qd::osReadSizeAnswer(text, n);
    Qd::osReadBoardAnswer(text, n);
    Qd::osReadChangedAnswer(text, b);
    // Checked without a condition: this reader returns a string for every input, and its length
    // must stay bounded.
    check(Qd::osReadErrorAnswer(text).size() <= 1024);
    Qd::OsBoardPage page;
    if (Qd::osReadBoardPage(text, page)) {
        check(page.entries.size() <= static_cast<std::size_t>(Qd::kOsBoardRowsMax));
        for (const Qd::OsBoardEntry& e : page.entries)
            check(e.details.size() <= Qd::kOsBoardDetailsMax);
    }
    return 0;
}
