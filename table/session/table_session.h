// A table's session: loads a table folder or package (logic description,
// physics descriptor, collision data), runs its update steps at the
// program's pace with live or scripted input, traces the signals, writes
// and restores table snapshots and hashes the logic and physics state. The
// game's table play and the tablerun tool both step tables through it.
//
// The logic types must be registered before a table is opened.
#pragma once
#include "engine/core/types.h"
#include "table/core/session_sides.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class GLTable;
class GLTableGameSide;
class GLTableLamps;
class PhysicsPlayTable;
struct GLTableRecord;

namespace Qd {
class FileSystem;
}

// One scripted input event: at the start of a frame a control goes down or
// up. The run turns it into a window or pad event that the input layer
// merges in that frame.
struct TableScriptEvent {
    TableScriptEvent() = default;
    TableScriptEvent(Qd::s32 frame, std::string control, bool down, std::string device = {}, std::string name = {})
        : frame(frame), control(std::move(control)), down(down), device(std::move(device)), name(std::move(name)) {}

    Qd::s32 frame = 0;
    // "start", "plunger", "nudge_left", "nudge_right", "slowmo",
    // "flipper_left", "flipper_right", "back", "operator_menu", "view"
    std::string control;
    bool down = false;
    // The script's device ("key" or "pad") and its name for the control;
    // empty: the control's key.
    std::string device;
    std::string name;
};

// Lines "FRAME key|pad NAME down|up" and "FRAME menu OperatorMenu down";
// '#' starts a comment. Keys: Return, Space, Z, Slash, Shift, Left, Right,
// Backspace; pad buttons: Start, A, LB, RB, Y, LT, RT, B, X (the view
// button). "menu OperatorMenu" chooses the pause menu's operator-menu entry:
// the table restarts into its operator menu. False with "line N: reason" for
// anything else.
bool glParseTableScript(const std::string& text, std::vector<TableScriptEvent>& events, std::string& error);

class TableSession {
public:
    static constexpr float FrameTime = 1.0f / 240.0f;
    // Bounds of what a table or a script may ask for.
    static constexpr Qd::s64 MaxFileBytes = 64ll << 20;
    static constexpr Qd::s32 MaxFrames = 100000000;

    // The sides must outlive the run; null for the defaults.
    explicit TableSession(TableSessionSides* sides = nullptr);
    ~TableSession();
    TableSession(const TableSession&) = delete;
    TableSession& operator=(const TableSession&) = delete;

    // A folder ("dir") or a package ("file.qdp"). False with a reason.
    // Sets the program's input layer up for this run; a run with a script
    // whose layer a later run's open took keeps its own and takes it back
    // for its frames, so two runs stepped in turn each read their script.
    bool open(const std::string& table, std::string& error);
    // open in its parts, for a program that loads on one thread and plays
    // on another: load reads the table and builds its logic root over the
    // play table (files, logic, resources; nothing program-wide); start
    // runs the table's start pass once it loaded; takeInput sets the
    // program's input layer up for this run (the thread that reads input).
    // open is takeInput, load and start.
    bool load(const std::string& table, std::string& error);
    void start();
    bool started() const;
    void takeInput();
    // The logic root's seed (a loaded run repeats with seed 1).
    void setSeed(Qd::u32 seed);
    // The catalogue's record of the table for the next open (its path must
    // be the table's); without one the record is made from the path.
    void setRecord(const GLTableRecord& record);
    // The script, taken in frame order (events of one frame in the order given).
    void setEvents(std::vector<TableScriptEvent> events);
    // Collects "FRAME OBJECT SIGNAL VALUE" lines of every emission.
    void enableTrace();
    const std::string& trace() const;

    // The display as text rows; false (with a reason) when there is none.
    bool displayText(std::string& out, std::string& error);

    // Runs frames of FrameTime until the frame number reaches `frame`.
    void runTo(Qd::s32 frame);
    Qd::s32 frame() const;

    // One frame in three parts, in the order the game steps a table: the
    // script's events of the frame, the input merge and the table's
    // controller step (beginFrame); the play table's step, true when the
    // table advanced (stepFrame); the logic frame and the sides' frame
    // (endFrame). runTo runs them with FrameTime; the game runs them once
    // per update with the update's time and moves the camera between the
    // first two.
    void beginFrame(float dt);
    // beginFrame in its two parts, for a caller whose on-screen controls
    // write the input record between the merge and the controller step.
    void mergeInput(float dt);
    void controllerStep(float dt);
    bool stepFrame(float dt, float timeScale);
    void endFrame(float dt, bool advanced);
    // The script's frames count the table's running time (FrameTime a
    // frame: the sum of the times of the frames in which the table
    // advanced) instead of the frames run, for a run stepped with other
    // times than FrameTime. A control then changes at most once a frame.
    void paceScriptByTime();
    // The frame the script has reached: the frame number, or with the
    // script paced by time the running time in frames.
    Qd::s32 scriptFrame() const;

    // The session's snapshot file: "KVTR", version 5, the frame, the length
    // of the rest, the CRC-32 of the whole file with this field taken as
    // zero, then the table controller's record, the script's held controls
    // (32 bits), the plunger curve of each controller interface (count
    // first), the table's stored block of audits and adjustments (length
    // first; taken back into the table on restore), the controller's motor
    // timers as they ran (a rumble under way goes on after a restore) and
    // the table snapshot. Files of version 4 (without the timers) are read.
    // A file whose check sum or length does not match, or whose table
    // snapshot leaves bytes unread, is refused with its reason.
    bool saveSnapshot(std::vector<Qd::u8>& out, std::string& error);
    bool restoreSnapshot(const std::vector<Qd::u8>& bytes, std::string& error);

    // One line per finished game: "game over at frame N[: score S]".
    const std::vector<std::string>& reports() const;

    // Lines "OBJECT SIGNAL COUNT" for every signal that fired since the run
    // was opened, in object order.
    std::string emissionSummary() const;

    // Where the table's first ball is (x, y, z in metres; 0 without balls).
    void ballPosition(float xyz[3]) const;

    // The first 8 bytes of the SHA-256 of the frame and everything the
    // session's snapshot holds, as 16 hex digits (of the logic and physics
    // state when the table did not load).
    std::string stateHash();

    // Why the table did not take the stored audits and adjustments its
    // profile gave it when it opened; empty when it took them or had none.
    std::string permanentDataRefusal() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
