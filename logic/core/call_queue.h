// Queue disciplines of the logic's call queues and the equality of two
// queues: same length and, at every position, the same caller with an equal
// argument value.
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

// Argument values: texts by their characters, other values by ==.
template <typename V>
bool glCallValuesEqual(const V& a, const V& b) {
    if constexpr (requires { a.equals(b); })
        return a.equals(b);
    else
        return a == b;
}

// Entry: a queued call {caller, value}.
template <typename Entry>
bool glCallQueuesEqual(const GLArray<Entry>& a, const GLArray<Entry>& b) {
    if (a.count() != b.count())
        return false;
    for (Qd::s32 i = 0; i < a.count(); ++i)
        if (a[i].caller != b[i].caller || !glCallValuesEqual(a[i].value, b[i].value))
            return false;
    return true;
}
