// Interlocked counts: sequentially consistent read-modify-write operations on
// plain aligned integers, for reference counts shared between threads.
#pragma once
#include "os/core/os_types.h"

namespace Qd {

// Each returns the value after the operation, like the platform's own.
inline s32 osInterlockedIncrement(s32* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline s32 osInterlockedDecrement(s32* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline s32 osInterlockedAdd(s32* value, s32 delta) { return __atomic_add_fetch(value, delta, __ATOMIC_SEQ_CST); }
inline s64 osInterlockedIncrement64(s64* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline s64 osInterlockedDecrement64(s64* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

// Stores the new value and returns the previous one.
inline s32 osInterlockedExchange(s32* value, s32 newValue)
{
    return __atomic_exchange_n(value, newValue, __ATOMIC_SEQ_CST);
}

// Stores exchange when the value equals comparand; returns the value found.
inline s32 osInterlockedCompareExchange(s32* value, s32 exchange, s32 comparand)
{
    __atomic_compare_exchange_n(value, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

inline s32 osInterlockedLoad(const s32* value) { return __atomic_load_n(value, __ATOMIC_SEQ_CST); }
inline void osInterlockedStore(s32* value, s32 newValue) { __atomic_store_n(value, newValue, __ATOMIC_SEQ_CST); }

} // namespace Qd
