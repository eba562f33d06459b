// The display's one ordering routine: a quicksort with a median pivot taken
// from the first, quarter and three-quarter entries, finished by selection
// sort below 8 entries. Its treatment of equal keys decides which of two
// display interfaces of equal priority paints first, so its steps are kept
// exactly; every sorted table of the display uses it with its own
// precedence. The active-interface list helpers sit on top of it.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_array.h"

#include <utility>

class GLTableDisplayInterface;

// Sorts items[lo .. hi] (both included) so that for every pair in order
// precedes(later, earlier) is false. precedes(x, y): x goes before y.
template <typename T, typename Precedes>
void dmQuicksort(T* items, Qd::s32 lo, Qd::s32 hi, Precedes precedes) {
    using std::swap;
    while (hi - lo + 1 >= 8) {
        Qd::s32 q1 = static_cast<Qd::s32>((3LL * lo + hi + 1) / 4);
        Qd::s32 q3 = static_cast<Qd::s32>((static_cast<long long>(lo) + 3LL * hi + 3) / 4);
        // The end item that precedes or follows both samples becomes the
        // middle one of the three; with a tie nothing moves.
        auto middleOfThree = [&](Qd::s32 end) {
            const T& b = items[q1];
            const T& c = items[q3];
            if (precedes(items[end], b) && precedes(items[end], c)) {
                if (precedes(b, c))
                    swap(items[end], items[q1]);
                else
                    swap(items[end], items[q3]);
            } else if (precedes(b, items[end]) && precedes(c, items[end])) {
                if (precedes(c, b))
                    swap(items[end], items[q1]);
                else
                    swap(items[end], items[q3]);
            }
        };
        middleOfThree(lo);
        middleOfThree(hi);
        Qd::s32 mid = static_cast<Qd::s32>((static_cast<long long>(lo) + hi + 1) / 2);
        if (precedes(items[hi], items[mid]))
            swap(items[hi], items[mid]);
        if (precedes(items[hi], items[lo]))
            swap(items[hi], items[lo]);
        if (precedes(items[lo], items[mid]))
            swap(items[lo], items[mid]);
        // items[lo] is the pivot.
        swap(items[lo + 1], items[mid]);
        Qd::s32 i = lo + 1, j = hi;
        for (;;) {
            ++i;
            while (precedes(items[i], items[lo]))
                ++i;
            --j;
            while (precedes(items[lo], items[j]))
                --j;
            if (j < i)
                break;
            swap(items[i], items[j]);
        }
        swap(items[lo], items[j]);
        dmQuicksort(items, lo, j - 1, precedes);
        lo = j + 1;
    }
    for (Qd::s32 s = lo; s < hi; ++s) {
        Qd::s32 best = s;
        for (Qd::s32 i = s + 1; i <= hi; ++i)
            if (precedes(items[i], items[best]))
                best = i;
        swap(items[s], items[best]);
    }
}

// ---- The table's active display interfaces, highest effective priority
// first. Keys compare by their signed 32-bit difference; two keys whose
// difference does not fit compare by their 64-bit difference instead.
using DmInterfaceList = GLArray<GLTableDisplayInterface*>;

void dmSortByPriority(DmInterfaceList& list, Qd::s32 first, Qd::s32 last);
// First index holding the interface's key in a sorted list, else -1 or an
// index of another key (callers compare keys).
Qd::s32 dmLowerBoundByPriority(const DmInterfaceList& list, const GLTableDisplayInterface* interface,
                               Qd::s32 last);
// Index of that very interface in a sorted list, -1 when absent.
Qd::s32 dmFindInterface(const DmInterfaceList& list, const GLTableDisplayInterface* interface);
void dmRemoveInterface(DmInterfaceList& list, const GLTableDisplayInterface* interface);
