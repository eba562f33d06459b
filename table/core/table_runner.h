// The headless table runner: loads a table folder or package (logic
// description, physics descriptor, collision data), runs its update steps
// at the program's pace with scripted input, traces the signals, writes and
// restores table snapshots and hashes the logic and physics state.
//
// The logic types must be registered before a table is opened.
#pragma once
#include "engine/core/types.h"

#include <memory>
#include <string>
#include <vector>

// One scripted input event: at the start of a frame a control goes down or up.
struct TableRunEvent {
    Qd::s32 frame = 0;
    std::string control; // "start", "plunger", "nudge_left", "nudge_right", "slowmo"
    bool down = false;
};

// Lines "FRAME key|pad NAME down|up"; '#' starts a comment. Keys: Return,
// Space, Z, Slash, Shift; pad buttons: Start, A, LB, RB, Y. False with
// "line N: reason" for anything else.
bool glParseTableRunScript(const std::string& text, std::vector<TableRunEvent>& events, std::string& error);

class TableRun {
public:
    static constexpr float FrameTime = 1.0f / 240.0f;

    TableRun();
    ~TableRun();
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;

    // A folder ("dir") or a package ("file.qdp"). False with a reason.
    bool open(const std::string& table, std::string& error);
    void setEvents(std::vector<TableRunEvent> events);
    // Collects "FRAME OBJECT SIGNAL VALUE" lines of every emission.
    void enableTrace();
    const std::string& trace() const;

    // Runs frames until the frame number reaches `frame`.
    void runTo(Qd::s32 frame);
    Qd::s32 frame() const;

    // The runner's snapshot file: "KVTR", version 1, the frame, the table
    // snapshot's length and the table snapshot.
    bool saveSnapshot(std::vector<Qd::u8>& out, std::string& error);
    bool restoreSnapshot(const std::vector<Qd::u8>& bytes, std::string& error);

    // Where the table's ball is (x, y, z in metres).
    void ballPosition(float xyz[3]) const;

    // The first 8 bytes of the SHA-256 of the logic state and the physics
    // state, as 16 hex digits.
    std::string stateHash();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The whole command line: TABLE FRAMES [--input SCRIPT] [--save-at N FILE]
// [--restore FILE] [--trace]. Returns the exit status; out receives the
// trace and the "state hash: " line, err the reason of a failure.
int glTableRunMain(const std::vector<std::string>& args, std::string& out, std::string& err);
