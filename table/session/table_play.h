// The table game's view of one played table: the steps of its load on the
// loader thread, its frame in the system's order (controller, camera,
// physics, after-step, logic frame), its saved state and what is drawn.
#pragma once
#include "engine/core/types.h"

#include <string>
#include <vector>

class GLTable;
class TableDrawSource;
class cDevezezMetaGameInterface;

namespace Qd {

// What a table step asks of the program as a whole. The second table of
// split-screen play steps on a thread of its own: its calls are held and
// made on the main thread after the step.
class TableProgramCalls {
public:
    virtual ~TableProgramCalls() = default;
    virtual void stopAllRumble() = 0;
    // Pauses the sounds of categories 0 and 1.
    virtual void pauseTableSounds() = 0;
    virtual void resumeAllSounds() = 0;
};

// One table: its logic root with the play table.
class TablePlay {
public:
    virtual ~TablePlay() = default;
    // Loader thread: reads the table; false with the reason.
    virtual bool load(std::string& error) = 0;
    // Loader thread, after the uploads: seed, start pass.
    virtual void start(u32 seed, bool mainTable) = 0;
    // Main thread, when the game becomes current.
    virtual void activate() = 0;
    // The controller step of the update of this length (input, rumble).
    virtual void controllerUpdate(float dt) = 0;
    virtual void updateCamera(float dt) = 0;
    virtual float timeScale() const { return 1.0f; }
    // The physics step; true when the table advanced.
    virtual bool step(float dt, float timeScale) = 0;
    virtual void afterStep(bool advanced, float stepTime) = 0;
    virtual void logicFrame(float dt, bool advanced) = 0;
    // -1: the table's own music; else a sample id.
    virtual s32 requestedMusic() const { return -1; }
    // The countdown (-1 when none runs).
    virtual s32 countdown() const { return -1; }
    virtual void setFocusLost() {}
    // A saved table state of the resume (main thread, after activate);
    // false when refused.
    virtual bool restore(const std::vector<u8>& state) { return false; }
    // The table's state for a saved game; false with the reason.
    virtual bool saveState(std::vector<u8>& state, std::string& error)
    {
        error = "the table keeps no state";
        return false;
    }
    // The table's logic root once it is open; null before.
    virtual GLTable* logicTable() const { return nullptr; }
    // The metagame's player interface of this table (null: none); the
    // table hands it to its play table when it opens.
    virtual void setPlayerInterface(cDevezezMetaGameInterface* player) {}
    // Starts the 3-2-1 countdown: after a pause screen held the table, and
    // after a restored game.
    virtual void showStartCountdown() {}
    virtual void endGame() = 0;
    virtual void shutdown() = 0;
    // What the renderer draws; null: nothing.
    virtual TableDrawSource* drawSource() = 0;
    // Where the step's program-wide calls go (set before start).
    virtual void setProgramCalls(TableProgramCalls* calls) {}
    // True when the table's own step merges the window's and the pads'
    // input (the shell's input step then leaves it alone).
    virtual bool mergesInput() const { return false; }
};

} // namespace Qd
