// Queue disciplines of the logic's call queues and the equality of two
// queues: same length and, at every position, the same caller. The queued
// argument values are not compared (as for single entries, see
// GLArrayElementEquality of FCStackEntry).
#pragma once
#include "engine/core/string.h"
#include "logic/core/gl_array.h"

// "STACK" 0, "QUEUE" 1, exact bytes; -1 otherwise.
inline Qd::s32 glQueueDisciplineIndex(Qd::PureString name) {
    if (Qd::qdStringEqualsText(name, "STACK"))
        return 0;
    if (Qd::qdStringEqualsText(name, "QUEUE"))
        return 1;
    return -1;
}

// Entry: a queued call {caller, value}.
template <typename Entry>
bool glCallQueuesEqual(const GLArray<Entry>& a, const GLArray<Entry>& b) {
    if (a.count() != b.count())
        return false;
    for (Qd::s32 i = 0; i < a.count(); ++i)
        if (a[i].caller != b[i].caller)
            return false;
    return true;
}
