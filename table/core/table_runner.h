// The headless table runner: loads a table folder or package (logic
// description, physics descriptor, collision data), runs its update steps
// at the program's pace with scripted input, traces the signals, writes and
// restores table snapshots and hashes the logic and physics state.
//
// The logic types must be registered before a table is opened.
#pragma once
#include "engine/core/types.h"

#include <functional>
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
struct TableRunEvent {
    TableRunEvent() = default;
    TableRunEvent(Qd::s32 frame, std::string control, bool down, std::string device = {}, std::string name = {})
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
bool glParseTableRunScript(const std::string& text, std::vector<TableRunEvent>& events, std::string& error);

// What a run takes from subsystems beyond the table core. The play table:
// by default the bare physics play table, which has no model nodes; a model
// side (nodes, animations, the elements' and sensors' bindings) comes in
// through a derived class. The display: none by default. The game side
// (profile, high scores, reports): none by default, the table's own empty one.
class TableRunSides {
public:
    virtual ~TableRunSides() = default;
    virtual std::unique_ptr<PhysicsPlayTable> create();
    // The table's model ("game/table.qdm") and what it names (animations)
    // from the table's "game" folder; false with a reason.
    virtual bool loadTableModel(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                                std::string& error);
    // The table logic root over the play table, as it takes it.
    virtual void attach(PhysicsPlayTable& play, GLTable& table) {}
    // After the table's resource pass: loads what its objects asked of the
    // play table from the table's "game" folder; false with a reason.
    virtual bool loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                               std::string& error) {
        return true;
    }
    // The table's display as text rows; false when there is none.
    virtual bool displayText(GLTable& table, std::string& out) { return false; }
    // The table's lamps and sound side; by default none.
    virtual GLTableLamps* createLamps(GLTable& table);
    // After each frame's update step; dt is the frame's time.
    virtual void afterFrame(GLTable& table, float dt) {}
    // After a table snapshot was restored into the play table.
    virtual void restored(PhysicsPlayTable& play) {}
    // The game side the table is built with; it must outlive the run. Null:
    // the table's own side without a game.
    virtual GLTableGameSide* gameSide() { return nullptr; }
    // The table's construction mode (0 a single game, 2 to 4 hot-seat
    // players, -1 split screen).
    virtual Qd::s32 constructionMode() { return 0; }
};

class TableRun {
public:
    static constexpr float FrameTime = 1.0f / 240.0f;

    // The sides must outlive the run; null for the defaults.
    explicit TableRun(TableRunSides* sides = nullptr);
    ~TableRun();
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;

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
    void setEvents(std::vector<TableRunEvent> events);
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
    bool stepFrame(float dt, float timeScale);
    // Called in beginFrame after the input merge and before the table acts
    // on the record: the on-screen controls write the record there.
    void setInputHook(std::function<void(float)> hook);
    void endFrame(float dt, bool advanced);
    // The script's frames count the table's running time (FrameTime a
    // frame: the sum of the times of the frames in which the table
    // advanced) instead of the frames run, for a run stepped with other
    // times than FrameTime. A control then changes at most once a frame.
    void paceScriptByTime();
    // The frame the script has reached: the frame number, or with the
    // script paced by time the running time in frames.
    Qd::s32 scriptFrame() const;

    // The runner's snapshot file: "KVTR", version 5, the frame, the length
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
    // runner's snapshot holds, as 16 hex digits (of the logic and physics
    // state when the table did not load).
    std::string stateHash();

    // Why the table did not take the stored audits and adjustments its
    // profile gave it when it opened; empty when it took them or had none.
    std::string permanentDataRefusal() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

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
                   TableRunSides* sides = nullptr);
