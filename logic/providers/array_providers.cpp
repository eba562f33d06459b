/*
 * Writes the log lines for list elements dropped while parsing text and for lists cut to the
 * storable count.
 */
#include "logic/providers/array_providers.h"

#include "logic/core/logic_log.h"

namespace GLArrayDetail {

void logUnparsedElement(const GLToken& token) {
    glLog("list element '%.*s' ignored: entries of this list have no text form", token.length,
          token.data ? token.data : "");
}

void logCappedCount(Qd::s32 count) {
    glLog("list of %d elements stored as its first 32767", count);
}

} // namespace GLArrayDetail
