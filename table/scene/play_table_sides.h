// The sides of a table's play: the play table over the table's model, its
// logic root and the dot-matrix resources its display objects name, read
// from the table's "game/" folder. The game plays with them (its own host,
// sound and lamps over them); a headless run adds its recording host, the
// display as text and the clip trace.
#pragma once
#include "table/core/session_sides.h"
#include "table/scene/play_table.h"

#include <string>

class PlayTableSides : public TableSessionSides {
public:
    std::unique_ptr<PhysicsPlayTable> create() override;
    bool loadTableModel(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                        std::string& error) override;
    void attach(PhysicsPlayTable& play, GLTable& table) override;
    bool loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                       std::string& error) override;
    PlayTable* playTable() const { return play_; }

protected:
    PlayTable* play_ = nullptr;
};
