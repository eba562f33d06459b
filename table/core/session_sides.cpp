/*
 * Default behaviour for a session without extra subsystems: a bare physics play table, plain
 * lamps, and a refusal with a reason when a model is to be loaded.
 */
#include "table/core/session_sides.h"

#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"

std::unique_ptr<PhysicsPlayTable> TableSessionSides::create() { return std::make_unique<PhysicsPlayTable>(); }
// No lamp or sound subsystem unless the sides bring one.
GLTableLamps* TableSessionSides::createLamps(GLTable&) { return new GLTableLamps(); }

bool TableSessionSides::loadTableModel(PhysicsPlayTable&, Qd::FileSystem&, const std::string&, std::string& error) {
    error = "the table has a model (game/table.qdm) but the run has no model side";
    return false;
}

