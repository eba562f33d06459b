/*
 * Leads from a logic object to the play-table parts around it: animation and magnet extras, the
 * controller, and the ball list. The lookups try the object's engine as a GLTable first and
 * otherwise ask whether the engine itself implements ElementPlayExtras. A missing object, engine
 * or implementation ends in null, -1 or no action. The magnet records at the end keep ownership
 * and the world's listing in step.
 */
#include "table/elements/element_play_extras.h"

#include "logic/table/gl_table.h"
#include "physics/contact.h"
#include "physics/world.h"

#include <cmath>

ElementPlayExtras* glElementExtras(const GLTarget* object) {
    if (!object || !object->engine)
        return nullptr;
    // A table without a play table answers null here; the engine cast below is only for engines
    // that are not tables.
    if (auto* table = dynamic_cast<GLTable*>(object->engine))
        return table->playTable ? dynamic_cast<ElementPlayExtras*>(table->playTable) : nullptr;
    return dynamic_cast<ElementPlayExtras*>(object->engine);
}

GLTableController* glElementController(const GLTarget* object) {
    if (!object || !object->engine)
        return nullptr;
    if (auto* table = dynamic_cast<GLTable*>(object->engine))
        return table->controller;
    auto* extras = dynamic_cast<ElementPlayExtras*>(object->engine);
    return extras ? extras->elementController() : nullptr;
}

void glElementRumble(const GLTarget* object, float duration, float strength) {
    GLTableController* pad = glElementController(object);
    if (!pad || !pad->rumbleEnabled)
        return;
    float level = std::round(strength * 65535.0f);
    // Clamped before the cast because converting an out-of-range float to an integer is undefined.
    // Strength 0.5 gives 32767.5, rounded to 32768; NaN ends as 0.
    pad->leftMotor = static_cast<Qd::u16>(level > 0.0f ? (level < 65535.0f ? level : 65535.0f) : 0.0f);
    // Duration 0 sends the level without arming the timer.
    if (duration != 0.0f)
        pad->armNudgeRumbleTimer(duration);
    pad->sendRumble();
}

Qd::s64 glContactBallIndex(const GLTarget* object, const Physics::Contact& contact) {
    if (!object || !object->engine || !contact.ball)
        return -1;
    const GLArray<GLTableBall*>* balls = nullptr;
    if (auto* table = dynamic_cast<GLTable*>(object->engine))
        balls = &table->balls();
    else if (auto* extras = dynamic_cast<ElementPlayExtras*>(object->engine))
        balls = extras->elementBalls();
    if (!balls)
        return -1;
    for (Qd::s32 i = 0; i < balls->count(); ++i) {
        const GLTableBall* entry = (*balls)[i];
        const Physics::Ball* physics = entry ? entry->physicsBall() : nullptr;
        if (physics && physics == contact.ball)
            return i;
    }
    return -1;
}

Physics::PointMagnet* PointMagnetRecords::add(Physics::World& world) {
    records_.push_back(std::make_unique<Physics::PointMagnet>());
    world.addPointMagnet(records_.back().get());
    return records_.back().get();
}

void PointMagnetRecords::release(Physics::World& world, Physics::PointMagnet* record) {
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].get() == record) {
            // Unlist first: the erase frees the record, and the world would otherwise still point
            // at it.
            world.removePointMagnet(record);
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}
