/*
 * Finds the objects ball handling needs, either by registered type name or through the engine an
 * object belongs to, cast to the table. A failed lookup ends in null, an empty list, false or no
 * rumble, so callers test the result.
 */
#include "table/balls/ball_services.h"

#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"

GLTarget* glFirstOfType(GLEngine* engine, const char* typeName) {
    if (!engine)
        return nullptr;
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    return index < 0 ? nullptr : engine->findFirstOfType(index);
}

void glObjectsOfType(GLEngine* engine, const char* typeName, GLArray<GLTarget*>& out) {
    // Emptied before the early returns, so a null engine or unknown type leaves no entries from an
    // earlier call.
    out.clear();
    if (!engine)
        return;
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    if (index < 0)
        return;
    GLTypeManager::Iterator it(engine->typeManager, index);
    GLTarget* o = nullptr;
    while (it.next(o))
        out.append(o);
}

GLTable* glTableOf(const GLTarget* object) { return object ? dynamic_cast<GLTable*>(object->engine) : nullptr; }

BallPlayfield* glBallPlayfield(const GLTarget* object) {
    GLTable* t = glTableOf(object);
    return t ? dynamic_cast<BallPlayfield*>(t->playTable) : nullptr;
}

// The asker must not be null: the failure path reads its name for the log.
bool glTableNodeMatrix(const GLTarget* asker, const GLStr& node, Qd::Matrix_float& out) {
    BallPlayfield* p = glBallPlayfield(asker);
    if (p && p->nodeMatrix(node, out))
        return true;
    glLog("%.*s: table node \"%.*s\" not found", asker->name.length, asker->name.text, node.length,
          node.text ? node.text : "");
    return false;
}

void glLaunchRumble(const GLTarget* asker) {
    GLTable* t = glTableOf(asker);
    GLTableController* c = t ? t->controller : nullptr;
    if (!c || !c->rumbleEnabled)
        return;
    // 65535 is the largest 16-bit value; no other motor is written here.
    c->leftMotor = 65535;
    c->armNudgeRumbleTimer(0.1f);
    c->sendRumble();
}
