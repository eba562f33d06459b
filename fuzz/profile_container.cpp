// The profile container on arbitrary bytes: the parse never passes the data
// or stops early, and what the read profile saves reads back undamaged to
// the same bytes.
#include "game/meta/user_profile.h"

#include <cstdint>
#include <cstring>
#include <string>

// max_len: 200000

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

std::string saved()
{
    DataBufferRef c(userProfileBuildContainer());
    c->dropRef();
    return std::string(reinterpret_cast<const char*>(c->data), static_cast<size_t>(c->length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    userProfileRegisterSections();
    userProfileApplyData(size ? data : nullptr, static_cast<Qd::u32>(size));
    const std::string first = saved();

    userProfileRegisterSections();
    userProfileApplyData(reinterpret_cast<const Qd::u8*>(first.data()), static_cast<Qd::u32>(first.size()));
    check(!userProfileState().profileDamaged);
    check(saved() == first);
    return 0;
}
