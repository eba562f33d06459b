/*
 * Keeps one heap copy of each distinct byte sequence in use and hands out pointers to it. Sharing
 * and releasing both find the entry by a linear search on content, under one lock. Each non-empty
 * share needs one matching release, and the bytes go with the last one.
 */
#include "engine/material/program_code.h"

#include "os/core/lock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Qd {
namespace {

struct Entry {
    s32 uses = 0;
    u8* bytes = nullptr;
    s32 size = 0;
};

struct Table {
    OsRecursiveLock lock;
    std::vector<Entry> entries;
    void freeAll()
    {
        for (Entry& e : entries)
            delete[] e.bytes;
        entries.clear();
        entries.shrink_to_fit();
    }
};

// Never destroyed: materials held by other statics (the material registry)
// release their code during static destruction, in any order.
Table& table()
{
    static Table* t = new Table;
    return *t;
}

// Sizes are compared first, so memcmp does not read past the shorter buffer.
bool equal(const Entry& e, const u8* bytes, s32 size)
{
    return e.size == size && e.bytes != nullptr && std::memcmp(e.bytes, bytes, size_t(size)) == 0;
}

} // namespace

// Sharing the same bytes twice returns the same pointer with a use count of 2.
ProgramCode qdShareProgramCode(const u8* bytes, s32 size)
{
    if (size <= 0 || bytes == nullptr)
        return {};
    Table& t = table();
    OsLockGuard guard(t.lock);
    for (Entry& e : t.entries) {
        if (e.uses > 0 && equal(e, bytes, size)) {
            ++e.uses;
            return {e.bytes, e.size};
        }
    }
    Entry* slot = nullptr;
    for (Entry& e : t.entries) {
        if (e.uses == 0) {
            slot = &e;
            break;
        }
    }
    // Growing the vector may move the entries but not their byte arrays, so pointers already
    // handed out stay valid.
    if (slot == nullptr) {
        t.entries.push_back({});
        slot = &t.entries.back();
    }
    delete[] slot->bytes;
    slot->bytes = new u8[size_t(size)];
    std::memcpy(slot->bytes, bytes, size_t(size));
    slot->size = size;
    slot->uses = 1;
    return {slot->bytes, slot->size};
}

// The bytes are read for the comparison, so they must still be alive here. Empty code is ignored,
// matching the empty result of a share without bytes.
void qdReleaseProgramCode(ProgramCode code)
{
    if (code.size <= 0)
        return;
    Table& t = table();
    OsLockGuard guard(t.lock);
    for (Entry& e : t.entries) {
        if (e.uses > 0 && equal(e, code.bytes, code.size)) {
            if (--e.uses == 0) {
                delete[] e.bytes;
                e.bytes = nullptr;
                e.size = 0;
            }
            return;
        }
    }
    std::fprintf(stderr, "program code released that the table does not hold (%d bytes)\n", code.size);
    std::abort();
}

s32 qdProgramCodeUses(ProgramCode code)
{
    if (code.size <= 0)
        return 0;
    Table& t = table();
    OsLockGuard guard(t.lock);
    for (const Entry& e : t.entries)
        if (e.uses > 0 && equal(e, code.bytes, code.size))
            return e.uses;
    return 0;
}

s32 qdProgramCodeEntries()
{
    Table& t = table();
    OsLockGuard guard(t.lock);
    return s32(t.entries.size());
}

// Belongs after the last release: pointers still held are dangling afterwards, and releasing
// non-empty code finds no entry and aborts.
void qdReleaseProgramCodeTable()
{
    Table& t = table();
    OsLockGuard guard(t.lock);
    t.freeAll();
}

} // namespace Qd
