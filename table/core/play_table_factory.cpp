/*
 * Hands a ready-made play table over to the logic table being built, lets the sides attach to it
 * first, and supplies the controller and the lamps.
 */
#include "table/core/play_table_factory.h"

#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"
#include "table/core/session_sides.h"
#include "table/input/gl_controller.h"

PlayTableFactory::~PlayTableFactory() { delete prepared; }

GLPlayTable* PlayTableFactory::createPlayTable(GLTable& table, const GLTableRecord&) {
    PhysicsPlayTable* p = prepared;
    // Clearing the pointer passes ownership on; the destructor then has nothing left to delete.
    prepared = nullptr;
    if (p && sides)
        sides->attach(*p, table);
    return p;
}

GLTableController* PlayTableFactory::createController(GLTable& table) { return controller = new GLController(table); }

GLTableLamps* PlayTableFactory::createLamps(GLTable& table) {
    return sides ? sides->createLamps(table) : new GLTableLamps();
}
