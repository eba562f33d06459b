// The client's address behind a trusted proxy, from arbitrary forwarded
// headers: the answer is the peer, a hop written in its one form, or empty.
#include "services/online/front.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::set<std::string> trusted{"127.0.0.1", "10.0.0.1", "::1"};
    std::string_view forwarded(reinterpret_cast<const char*>(data), size);
    std::string client = Kv2Online::forwardedClient("127.0.0.1", forwarded, trusted);
    if (!client.empty() && Kv2Online::normalAddress(client) != client)
        __builtin_trap();
    return 0;
}
