/*
 * Finds the sensor side that serves an engine or object: the engine itself if it implements the
 * interface, otherwise the playTable of a GLTable. A null result means there is none, and the
 * helpers built on it pass on 0 or null.
 */
#include "table/sensors/sensor_side.h"

#include "logic/core/logic_log.h"
#include "logic/core/target.h"
#include "logic/table/gl_table.h"

GLSensorSide* glSensorSide(GLEngine* engine) {
    if (!engine)
        return nullptr;
    if (auto* side = dynamic_cast<GLSensorSide*>(engine))
        return side;
    if (auto* table = dynamic_cast<GLTable*>(engine))
        return dynamic_cast<GLSensorSide*>(table->playTable);
    return nullptr;
}

GLSensorSide* GLSensorSideCache::get(GLEngine* engine) {
    // The casts are repeated only when the engine changes or, for a table, when its playTable is
    // replaced under the same engine.
    if (engine != engine_) {
        engine_ = engine;
        side_ = dynamic_cast<GLSensorSide*>(engine);
        table_ = side_ ? nullptr : dynamic_cast<GLTable*>(engine);
        // Forces the lookup below for a table that has a playTable; with none, side_ stays null.
        play_ = nullptr;
    }
    if (table_ && table_->playTable != play_) {
        play_ = table_->playTable;
        side_ = dynamic_cast<GLSensorSide*>(table_->playTable);
    }
    return side_;
}

GLSensorSide* glSensorSide(const GLTarget* object) { return object ? glSensorSide(object->engine) : nullptr; }

Qd::s32 glTableLogicVersion(const GLTarget* object) {
    GLSensorSide* side = glSensorSide(object);
    return side ? side->logicVersion() : 0;
}

MechaList* glMechaList(GLEngine* engine) {
    // A table's own list takes precedence over the side's.
    if (auto* table = dynamic_cast<GLTable*>(engine))
        return &table->mechaList();
    GLSensorSide* side = glSensorSide(engine);
    return side ? side->mechaList() : nullptr;
}

void glLogRangeOnce(Qd::u8& logged, const GLTarget* object, const char* what, Qd::s64 index, Qd::s64 limit) {
    if (logged)
        return;
    // The caller owns the flag, so the limit is one message per flag. A limit of 8 is printed as
    // 0..7.
    logged = 1;
    const GLStr& n = object ? object->name : GLStr();
    glLog("%.*s: %s %lld outside 0..%lld, ignored", static_cast<int>(n.length), n.text ? n.text : "", what,
          static_cast<long long>(index), static_cast<long long>(limit - 1));
}
