// What a table session takes from subsystems beyond the table core: the
// play table, its model and resources, the display, lamps and sound, and
// the game side it is built with.
#pragma once
#include "engine/core/types.h"

#include <memory>
#include <string>

class GLTable;
class GLTableGameSide;
class GLTableLamps;
class PhysicsPlayTable;

namespace Qd {
class FileSystem;
}

// What a session takes from subsystems beyond the table core. The play table:
// by default the bare physics play table, which has no model nodes; a model
// side (nodes, animations, the elements' and sensors' bindings) comes in
// through a derived class. The display: none by default. The game side
// (profile, high scores, reports): none by default, the table's own empty one.
class TableSessionSides {
public:
    virtual ~TableSessionSides() = default;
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

