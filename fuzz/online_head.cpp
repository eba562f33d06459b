// max_len: 20000
// The online service's head rules on arbitrary heads (the bytes before the
// blank line): a head is refused with one of the rules' statuses and a
// reason, or handed on as a request line and at most the bound of headers,
// ending in a blank line, with a path from the root.
#include "fuzz/fuzz_check.h"
#include "services/online/front_head.h"

#include <cstdint>
#include <string>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Kv2Online::FrontLimits limits = [] {
        Kv2Online::FrontLimits l;
        l.headersMax = 8;
        l.headBytesMax = 256;
        return l;
    }();
    std::string_view head(reinterpret_cast<const char*>(data), size);
    Kv2Online::FrontHead out;
    if (!Kv2Online::readFrontHead(head, limits, out)) {
        check(out.status == 400 || out.status == 415 || out.status == 416 || out.status == 417 ||
              out.status == 431 || out.status == 505);
        check(!out.why.empty());
        return 0;
    }
    check(out.status == 0 && !out.method.empty() && !out.path.empty() && out.path[0] == '/');
    check(out.kept.size() >= 4 && out.kept.compare(out.kept.size() - 4, 4, "\r\n\r\n") == 0);
    check(out.kept.size() <= head.size() + 4);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = out.kept.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    // The request line, each kept header and the blank line.
    check(lines <= static_cast<std::size_t>(limits.headersMax) + 2);
    check(out.forwarded.size() <= limits.headBytesMax + head.size());
    return 0;
}
