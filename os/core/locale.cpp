/*
 * Builds one "C" locale on the first call, keeps it for later calls, and aborts if it cannot be
 * made.
 */
#include "os/core/locale.h"
#include <cstdio>
#include <cstdlib>

namespace Qd {

locale_t osCNumericLocale()
{
    static const locale_t c = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (l == static_cast<locale_t>(0)) {
            std::fputs("fatal: cannot create the C locale\n", stderr);
            std::abort();
        }
        return l;
    }();
    return c;
}

} // namespace Qd
