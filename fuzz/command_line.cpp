// max_len: 8192
// The game's command line from arbitrary text: the split stays inside its
// buffer and gives what its count said, arguments are never empty and keep
// no quote; "-Frames" parsing accepts exactly 1 to 2147483647 and a count it
// accepts is written and read back the same.
#include "fuzz/fuzz_check.h"
#include "app/application.h"
#include "platform/command_line.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Qd;

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const s32 n = static_cast<s32>(size);
    s32 bytes = -1;
    s32 count = qdSplitCommandLine(text, n, nullptr, nullptr, &bytes);
    check(count >= 0 && bytes >= 0 && bytes <= n);
    std::vector<CommandLineArg> args(static_cast<size_t>(count) + 1);
    std::vector<char> buffer(static_cast<size_t>(bytes) + 1);
    s32 again = -1;
    check(qdSplitCommandLine(text, n, args.data(), buffer.data(), &again) == count && again == bytes);
    s32 total = 0;
    for (s32 i = 0; i < count; ++i) {
        const CommandLineArg& a = args[static_cast<size_t>(i)];
        check(a.length > 0 && a.data >= buffer.data() && a.data + a.length <= buffer.data() + bytes);
        for (s32 k = 0; k < a.length; ++k)
            check(a.data[k] != '"');
        total += a.length;
    }
    check(total == bytes);

    for (s32 i = 0; i < count; ++i) {
        const CommandLineArg& a = args[static_cast<size_t>(i)];
        u32 frames = 0;
        if (appParseFrameCount(std::string_view(a.data, static_cast<size_t>(a.length)), frames)) {
            check(frames >= 1 && frames <= kMaxFrameLimit);
            u32 back = 0;
            check(appParseFrameCount(std::to_string(frames), back) && back == frames);
        }
    }

    qdSetCommandLine(text, n);
    check(qdArgCount() == count);
    u32 limit = 0;
    std::string problem;
    if (appParseCommandLine(limit, problem))
        check(limit <= kMaxFrameLimit);
    else
        check(!problem.empty());
    qdFreeCommandLine();
    return 0;
}
