// The sides a headless table run plays with: the headless play table over
// the table's node file, its dot-matrix resources read from the table's
// "game/dotmatrix/" folder, and the display drawn as text.
#pragma once
#include "table/core/table_runner.h"

class HeadlessRunSides : public TableRunSides {
public:
    std::unique_ptr<PhysicsPlayTable> create() override;
    bool loadNodes(PhysicsPlayTable& play, std::string_view text, std::string& error) override;
    void attach(PhysicsPlayTable& play, GLTable& table) override;
    bool loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                       std::string& error) override;
    bool displayText(GLTable& table, std::string& out) override;
};
