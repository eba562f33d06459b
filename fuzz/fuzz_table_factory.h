// The table factory of the fuzz targets that run a whole table: a physics
// play table with one ball on the playfield, the plain controller and lamps.
#pragma once
#include "logic/table/gl_table.h"
#include "table/core/physics_play_table.h"

#include <string>

class GLFuzzTableFactory : public GLTableFactory {
public:
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override {
        auto* p = new PhysicsPlayTable();
        std::string error;
        p->addBall(Physics::Point3_float(0.0f, 0.0135f, 0.0f), error);
        return p;
    }
    GLTableController* createController(GLTable&) override { return new GLTableController(); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};
