// The "C" numeric locale used by number parsing and float formatting, made once
// and never the process locale, so a host locale with ',' as the decimal mark
// cannot change how numbers read or print.
#pragma once
#include <locale.h>

namespace Qd {

// The shared "C" locale object; created on first use, thread-safe.
locale_t osCNumericLocale();

// Makes the "C" locale current on this thread for the guard's lifetime (for
// C functions that have no _l form, such as snprintf).
class OsCLocaleScope {
public:
    OsCLocaleScope() : m_previous(uselocale(osCNumericLocale())) {}
    ~OsCLocaleScope() { uselocale(m_previous); }
    OsCLocaleScope(const OsCLocaleScope&) = delete;
    OsCLocaleScope& operator=(const OsCLocaleScope&) = delete;

private:
    locale_t m_previous;
};

} // namespace Qd
