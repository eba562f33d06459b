// Reading a key array: a count bounded by the bytes left, then the keys.
#pragma once
#include <utility>
#include <vector>

#include "engine/anim/animation_channel.h"
#include "engine/io/input_stream.h"

namespace Qd {

// Reads n keys into the array. A stream of known size has been checked to
// hold them, so the array is made at once; one of unknown size gets its keys
// collected first, so a false count costs no more than the keys present.
template <class Key, class ReadOne>
void qdReadKeys(InputStream& in, KeyArray<Key>& array, s32 keyBytes, const char* what, ReadOne readOne)
{
    const s32 n = static_cast<s32>(qdReadKeyCount(in, keyBytes, what));
    if (in.sizeLimit() != InputStream::Unlimited) {
        // Read into a fresh array so a short read leaves the old keys whole.
        KeyArray<Key> fresh;
        fresh.resize(n);
        for (s32 i = 0; i < n; ++i)
            readOne(fresh.keys[i]);
        if (array.count == n) {
            for (s32 i = 0; i < n; ++i)
                array.keys[i] = fresh.keys[i];
        } else {
            std::swap(array.keys, fresh.keys);
            std::swap(array.count, fresh.count);
        }
        return;
    }
    std::vector<Key> collected;
    for (s32 i = 0; i < n; ++i) {
        Key k;
        readOne(k);
        collected.push_back(k);
    }
    array.assign(collected.data(), n);
}

} // namespace Qd
