// The process-wide table of compiled program bytes shared between material
// passes: equal bytes are stored once and counted per use. Entries are never
// removed; an entry whose uses dropped to zero loses its bytes and is reused.
#pragma once
#include "engine/core/types.h"

namespace Qd {

struct ProgramCode {
    const u8* bytes = nullptr;
    s32 size = 0;
    bool empty() const { return size == 0; }
};

// (null, 0) for no bytes; otherwise the table's copy, one use more.
ProgramCode qdShareProgramCode(const u8* bytes, s32 size);
// One use less (compared by content); code the table does not hold stops
// the program.
void qdReleaseProgramCode(ProgramCode code);
// Uses of the entry with these bytes (0 when none); for tests and tools.
s32 qdProgramCodeUses(ProgramCode code);
// Entries in the table, in use or not.
s32 qdProgramCodeEntries();
// The exit step (the engine's exit list runs it at priority 1500): frees
// every entry's bytes and empties the table.
void qdReleaseProgramCodeTable();

} // namespace Qd
