// The tablerun tool's driver: plays a table's session headless from the
// command line with its script, its snapshots and its recording profile.
#pragma once
#include "table/catalogue/table_catalogue.h"

#include <array>
#include <string>
#include <vector>

class TableSessionSides;

// The whole command line: TABLE FRAMES [--input SCRIPT] [--save-at N FILE]
// [--restore FILE] [--trace] [--summary] [--dmd-ascii FRAME[,FRAME...]]
// [--record-profile] [--storage FILE] (the display at the start of those
// frames; the save and the displays are taken in frame order; with
// --record-profile the table plays against a recording profile, whose calls
// follow the report lines as "profile: CALL" lines and whose top list
// follows them as "high score N: INITIALS SCORE"; with --storage the table's
// permanent block (audits and adjustments) is read from FILE when it exists
// and written back to it after the run when the table stored one; a FILE
// larger than any stored block, or one of the run's inputs, is refused). A
// save over one of the run's inputs (the table's package or anything in its
// folder, the script) is refused; a save over the snapshot restored from
// continues it. Returns the exit status; out receives the trace, the
// emission summary, the report lines and the "state hash: " line, err the
// reason of a failure.
int glTableRunMain(const std::vector<std::string>& args, std::string& out, std::string& err,
                   TableSessionSides* sides = nullptr);

// The achievement ids the table's own catalogue record ("meta/table.cfg" of
// the package or folder, read by the catalogue's reader as the game's scan
// reads it) lists; all -1 when it has no readable record.
std::array<Qd::s32, TableRecord::kAchievements> glTableRunAchievementIds(const std::string& table);
