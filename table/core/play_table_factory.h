// The logic root's factory for a table played over a play table that was
// made and loaded before the root (its playfield, model and nodes): the
// root takes that play table, which the sides then attach to it, creates
// the table's controller and the lamps the sides bring. The game and the
// table session build their tables through it.
#pragma once
#include "logic/table/table_parts.h"

class GLController;
class PhysicsPlayTable;
class TableSessionSides;

class PlayTableFactory : public GLTableFactory {
public:
    // The play table the next root takes (owned until it does); the sides
    // must outlive the table.
    PhysicsPlayTable* prepared = nullptr;
    TableSessionSides* sides = nullptr;
    // The controller the root was given; null before.
    GLController* controller = nullptr;

    PlayTableFactory() = default;
    PlayTableFactory(const PlayTableFactory&) = delete;
    PlayTableFactory& operator=(const PlayTableFactory&) = delete;
    ~PlayTableFactory() override;

    GLPlayTable* createPlayTable(GLTable& table, const GLTableRecord& record) override;
    GLTableController* createController(GLTable& table) override;
    GLTableLamps* createLamps(GLTable& table) override;
};
