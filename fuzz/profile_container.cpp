// The profile container on arbitrary bytes. The first byte picks how the
// rest is used:
//   0: a stored container (length, check sum, records) as it is;
//   1: the records (marker first) behind a header whose length and check
//      sum are made right, so that mutations reach the records' reader.
// The parse never passes the data or stops early, and what the read profile
// saves reads back undamaged to the same bytes.
#include "fuzz/fuzz_check.h"
#include "game/meta/user_profile.h"

#include <cstdint>
#include <cstring>
#include <string>

// max_len: 200000

namespace {

using kvfuzz::check;

std::string saved()
{
    DataBufferRef c(userProfileBuildContainer());
    c->dropRef();
    return std::string(reinterpret_cast<const char*>(c->data), static_cast<size_t>(c->length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 2;
    ++data;
    --size;
    std::string sealed;
    if (mode == 1) {
        const Qd::u32 length = static_cast<Qd::u32>(size);
        const Qd::u32 sum = profileCrc32(data, length);
        for (Qd::u32 v : {length, sum})
            for (int i = 0; i < 4; ++i)
                sealed.push_back(static_cast<char>(v >> (8 * i)));
        sealed.append(reinterpret_cast<const char*>(data), size);
        data = reinterpret_cast<const uint8_t*>(sealed.data());
        size = sealed.size();
    }
    userProfileRegisterSections();
    userProfileApplyData(size ? data : nullptr, static_cast<Qd::u32>(size));
    const std::string first = saved();

    userProfileRegisterSections();
    userProfileApplyData(reinterpret_cast<const Qd::u8*>(first.data()), static_cast<Qd::u32>(first.size()));
    check(!userProfileState().profileDamaged);
    check(saved() == first);
    return 0;
}
