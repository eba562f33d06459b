// The service backend's settings file ("service.cfg") on arbitrary bytes:
// an accepted file gives an id that is not 0 and a token of its length
// without blanks or control bytes, and the file written from them reads
// back to the same; nothing else is taken.
#include "fuzz/fuzz_check.h"
#include "os/online/service_settings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Qd::u64 id = 0;
    std::string token;
    if (!Qd::osReadServiceSettings(std::string_view(reinterpret_cast<const char*>(data), size), id, token))
        return 0;
    check(size <= Qd::kServiceSettingsMaxBytes);
    check(id != 0 && token.size() == Qd::kServiceTokenLength);
    for (char c : token)
        check(static_cast<unsigned char>(c) > ' ' && c != 0x7F);
    Qd::u64 id2 = 0;
    std::string token2;
    check(Qd::osReadServiceSettings(Qd::osWriteServiceSettings(id, token), id2, token2));
    check(id2 == id && token2 == token);
    return 0;
}
