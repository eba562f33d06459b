/*
 * Keeps a list of display interfaces in descending priority order and finds or removes one
 * interface in it. A lookup is a binary search on the priority, then a walk over equal priorities
 * to the exact pointer. Priorities are read through priority() at each comparison, so the list
 * must be sorted by the current values before it is searched.
 */
#include "table/dmd/dmd_sort.h"

#include "logic/table/table_parts.h"

namespace {
Qd::s64 keyOf(const GLTableDisplayInterface* i) { return i->priority(); }
} // namespace

void dmSortByPriority(DmInterfaceList& list, Qd::s32 first, Qd::s32 last) {
    if (first < 0 || last >= list.count() || last - first < 1)
        return;
    dmQuicksort(list.data(), first, last, [](const GLTableDisplayInterface* x, const GLTableDisplayInterface* y) {
        return keyOf(x) > keyOf(y);
    });
}

Qd::s32 dmLowerBoundByPriority(const DmInterfaceList& list, const GLTableDisplayInterface* interface,
                               Qd::s32 last) {
    Qd::s32 lo = 0, hi = last;
    if (hi < 0)
        return -1;
    const Qd::s64 key = keyOf(interface);
    // With priorities 9, 5, 5, 2 and key 5, mid 1 matches and pulls hi to 1; then mid 0 is too
    // high, lo becomes 1 and index 1 is returned.
    for (;;) {
        Qd::s32 mid = (lo + hi) / 2;
        Qd::s64 d = keyOf(list[mid]) - key;
        if (d == 0)
            hi = mid;
        else if (d > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
        if (hi == lo)
            return lo;
        if (hi < lo)
            return -1;
    }
}

Qd::s32 dmFindInterface(const DmInterfaceList& list, const GLTableDisplayInterface* interface) {
    if (list.count() == 0)
        return -1;
    Qd::s32 i = dmLowerBoundByPriority(list, interface, list.count() - 1);
    if (i < 0)
        return -1;
    const Qd::s64 key = keyOf(interface);
    // The lower bound may land on another key, which ends this loop at once.
    for (; i < list.count() && keyOf(list[i]) == key; ++i)
        if (list[i] == interface)
            return i;
    return -1;
}

void dmRemoveInterface(DmInterfaceList& list, const GLTableDisplayInterface* interface) {
    Qd::s32 i = dmFindInterface(list, interface);
    if (i >= 0)
        list.removeAt(i);
}
