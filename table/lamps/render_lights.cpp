/*
 * Turns blink records into lamp levels and the levels into material parameters.
 * SimpleLightController::process advances its records and, when one starts or stops holding its
 * lamp, sets that lamp's chosenIndex to -1; Light1::process then picks a controller again, fades
 * toward its intensity and writes the material if the level moved. Position i means the same lamp
 * in a controller's lights, in its records and in the lamp's Holder, and resetLights sets up that
 * match. It has to run after the lights are set and before any effect, because an effect for an
 * index without a record is dropped.
 */
#include "table/lamps/render_lights.h"

#include "logic/core/data_buffer.h"

#include <cmath>
#include <cstring>
#include <limits>

Qd::s32 lampParameter(const LampMaterial* m) {
    if (!m)
        return -1;
    for (const char* name : {"additiveAmount", "amount", "alpha"}) {
        Qd::s32 i = m->findParameter(name);
        if (i >= 0)
            return i;
    }
    return -1;
}

// ---- Light

void Light::chooseController() {
    chosen = nullptr;
    // Zero rather than -1 even when no controller qualifies, so a lamp nobody holds does not
    // search again at each step.
    chosenIndex = 0;
    Qd::s32 best = std::numeric_limits<Qd::s32>::min();
    // The comparison is strict, so among equal priorities the earliest holder wins: with 1, 3 and
    // 3 the second is chosen.
    for (const Holder& h : controllers)
        if (h.controller->enabled && h.controller->isActive(h.index) && h.controller->priority > best) {
            best = h.controller->priority;
            chosen = h.controller;
            chosenIndex = h.index;
        }
}

float Light::currentTarget() {
    if (chosenIndex < 0)
        chooseController();
    // With no controller the last target stays, and the lamp keeps the level it was heading for.
    if (chosen)
        target = chosen->getIntensity(chosenIndex);
    return target;
}

void Light1::bindMaterialParameter(LampMaterial* first) {
    material[0] = first;
    material[1] = nullptr;
    parameterIndex[0] = lampParameter(first);
    parameterIndex[1] = -1;
}

void Light1::bindMaterialParameters(LampMaterial* first, LampMaterial* second) {
    material[0] = first;
    material[1] = second;
    parameterIndex[0] = lampParameter(first);
    parameterIndex[1] = lampParameter(second);
}

void Light1::applyIntensity() {
    // Recorded before the write so that process can tell when the level has moved since.
    lastApplied = current;
    // The level blends between the two end values: offValue 0.2, onValue 1.0 and level 0.5 give
    // 0.6.
    const float value = offValue + current * (onValue - offValue);
    for (int m = 0; m < 2; ++m)
        if (material[m] && parameterIndex[m] >= 0 && material[m]->parameter(parameterIndex[m]) != value)
            material[m]->setParameter(parameterIndex[m], value);
    if (autoHide && node) {
        // The exact test works because process clamps to the target, so a fade toward dark ends at
        // exactly 0.
        const bool show = current != 0.0f;
        if (node->visible() != show)
            node->setVisible(show);
    }
}

void Light1::process(float dt) {
    if (chosenIndex < 0)
        chooseController();
    if (chosen)
        target = chosen->getIntensity(chosenIndex);
    // An infinite speed (no fade time) jumps; a step of no time moves nothing.
    if (target > current) {
        // At riseSpeed 4 and dt 0.1 a level of 0.2 goes to 0.6, then to 1.0. Without the test on
        // dt, an infinite speed times zero would give NaN.
        current = dt > 0.0f ? current + dt * riseSpeed : current;
        if (current > target)
            current = target;
    } else {
        // Also runs when the level already equals the target; the clamp then brings it straight
        // back and nothing is written.
        current = dt > 0.0f ? current - dt * fallSpeed : current;
        if (current < target)
            current = target;
    }
    // lastApplied starts at ForceWrite, which no level from 0 to 1 equals, so the first step
    // always writes.
    if (current != lastApplied)
        applyIntensity();
}

void Light1::readState(DataBufferStream& stream) {
    // The choice of controller is not saved, so it is made again after loading.
    chosenIndex = -1;
    float v = glBufferReadFloatBE(stream);
    // A level is between dark and lit; anything else is damaged data.
    current = std::isfinite(v) ? std::fmin(std::fmax(v, 0.0f), 1.0f) : 0.0f;
    // Called directly, so that the material shows the loaded level without waiting for a step.
    applyIntensity();
}

void Light1::writeState(DataBufferStream& stream) const { glBufferWriteFloatBE(stream, current); }

// ---- LightController

void LightController::enable() {
    if (!enabled) {
        // Only a real change of state makes the lights choose again; enabling twice costs nothing.
        enabled = 1;
        invalidateLights();
    }
}

void LightController::disable() {
    if (enabled) {
        enabled = 0;
        invalidateLights();
    }
}

void LightController::setPriority(Qd::s32 p) {
    if (p != priority) {
        // A new priority can win lamps from other controllers or lose them, so each light listed
        // here has to compare again.
        invalidateLights();
        priority = p;
    }
}

void LightController::addLight(Light1* light) {
    // Only lists the light. In a SimpleLightController, resetLights must follow to add the Holder
    // and the record through which the light finds its controller.
    light->invalidate();
    lights.append(light);
}

void LightController::setLights(std::initializer_list<Light1*> list) {
    lights.clear();
    for (Light1* l : list) {
        lights.append(l);
        l->invalidate();
    }
}

void LightController::invalidateLights() {
    for (Light1* l : lights)
        l->invalidate();
}

// ---- SimpleLightController

bool SimpleLightController::tryGetIntensity(Qd::s32 i, float& out) const {
    // On false, out is left as it was.
    if (i < 0 || i >= records.count() || !records[i].active)
        return false;
    out = records[i].lit ? 1.0f : 0.0f;
    return true;
}

float SimpleLightController::getIntensity(Qd::s32 i) const {
    // Ignores active: chooseController has tested that before a light asks. An index out of range
    // reads as dark.
    return i >= 0 && i < records.count() && records[i].lit ? 1.0f : 0.0f;
}

bool SimpleLightController::isActive(Qd::s32 i) const {
    return i >= 0 && i < records.count() && records[i].active != 0;
}

void SimpleLightController::activateAll() {
    // Both flags are set because process copies activeWhenDone into active once the count is zero;
    // setting active alone would not last on an idle record.
    for (LampEffectRecord& r : records)
        r.active = r.activeWhenDone = 1;
}

void SimpleLightController::activate(Qd::s32 i) {
    if (i >= 0 && i < records.count())
        records[i].active = records[i].activeWhenDone = 1;
}

bool SimpleLightController::isFinished() const {
    for (const LampEffectRecord& r : records)
        if (r.count > 0)
            return false;
    return true;
}

bool SimpleLightController::isCountZero(Qd::s32 i) const {
    return i >= 0 && i < records.count() && records[i].count == 0;
}

bool SimpleLightController::isBusy() const {
    for (const LampEffectRecord& r : records)
        if (r.active || r.wait != 0.0f)
            return true;
    return false;
}

void SimpleLightController::resetLights() {
    for (Qd::s32 i = 0; i < lights.count(); ++i) {
        Light1* l = lights[i];
        bool known = false;
        // Looks for an existing entry first, so calling this again does not register the same pair
        // twice.
        for (const Light::Holder& h : l->controllers)
            known = known || (h.controller == this && h.index == i);
        if (!known) {
            if (l->controllers.count() == l->controllers.capacity())
                l->controllers.grow();
            l->controllers.append(Light::Holder{this, i});
        }
    }
    if (records.count() != lights.count()) {
        records.clear();
        records.setCapacity(lights.count());
        for (Qd::s32 i = 0; i < lights.count(); ++i)
            records.append(LampEffectRecord{});
    } else {
        // With the count unchanged, the records are cleared in place.
        for (LampEffectRecord& r : records)
            r = LampEffectRecord{};
    }
}

void SimpleLightController::setLightEffect(Qd::s32 i, Qd::s32 count, float onTime, float offTime, bool isOnAtBegin,
                                           float wait, bool activeWhenDone) {
    if (i < 0 || i >= records.count())
        return;
    LampEffectRecord& r = records[i];
    r.onTime = onTime;
    r.offTime = offTime;
    // Counts toggles, not blinks: starting lit, 3 goes off, on, off and ends dark. Zero keeps the
    // starting state and a negative count never ends.
    r.count = count;
    if (wait != 0.0f) {
        // While waiting the record gives up its lamp, so another controller can hold it until the
        // effect starts.
        if (r.active) {
            r.active = 0;
            if (i < lights.count())
                lights[i]->invalidate();
        }
        // Stored inverted, because process flips lit when the wait runs out: a pattern that begins
        // on waits with 0 and starts with 1.
        r.lit = isOnAtBegin ? 0 : 1;
    } else {
        r.lit = isOnAtBegin ? 1 : 0;
        if (!r.active) {
            r.active = 1;
            if (i < lights.count())
                lights[i]->invalidate();
        }
        r.phase = 0.0f;
    }
    r.wait = wait;
    r.activeWhenDone = activeWhenDone ? 1 : 0;
}

void SimpleLightController::setAllEffect(float onTime, float offTime, Qd::s32 count, bool isOnAtBegin, float step,
                                         bool activeWhenDone) {
    // Lamp j starts j steps late: with a step of 0.1, lamp 0 begins at once and lamp 3 after 0.3.
    for (Qd::s32 j = 0; j < records.count(); ++j)
        setLightEffect(j, count, onTime, offTime, isOnAtBegin, step * static_cast<float>(j), activeWhenDone);
}

void SimpleLightController::lampPosition(Qd::s32 j, float out[3]) const {
    // A record without a light or node is taken to be at the origin.
    out[0] = out[1] = out[2] = 0.0f;
    if (j < lights.count() && lights[j]->node)
        lights[j]->node->worldPosition(out);
}

void SimpleLightController::setRadialEffect(float onTime, float offTime, Qd::s32 count, bool isOnAtBegin,
                                            const float centre[3], float speed, bool activeWhenDone) {
    const Qd::s32 n = records.count();
    auto distance = [&](Qd::s32 j) {
        float p[3];
        lampPosition(j, p);
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    float dmax = 0.0f;
    if (speed < 0.0f)
        for (Qd::s32 j = 0; j < n; ++j)
            dmax = std::fmax(dmax, distance(j));
    for (Qd::s32 j = 0; j < n; ++j) {
        const float d = distance(j);
        // A positive speed runs outward from the centre, a negative one inward from the farthest
        // lamp. Distances 2 and 10 wait 0.5 and 2.5 at speed 4, but 2 and 0 at speed -4.
        const float wait = speed >= 0.0f ? d / speed : std::fmax(0.0f, (d - dmax) / speed);
        setLightEffect(j, count, onTime, offTime, isOnAtBegin, wait, activeWhenDone);
    }
}

void SimpleLightController::setLinearEffect(float onTime, float offTime, Qd::s32 count, bool isOnAtBegin,
                                            const float direction[3], float speed, bool activeWhenDone) {
    const Qd::s32 n = records.count();
    auto projection = [&](Qd::s32 j) {
        float p[3];
        lampPosition(j, p);
        return p[0] * direction[0] + p[1] * direction[1] + p[2] * direction[2];
    };
    float pmin = std::numeric_limits<float>::max();
    // Waits are measured from the lamp least far along the direction, so projections -3 and 1 at
    // speed 2 wait 0 and 2. The direction is not normalised; its length scales the waits.
    for (Qd::s32 j = 0; j < n; ++j)
        pmin = std::fmin(pmin, projection(j));
    for (Qd::s32 j = 0; j < n; ++j) {
        // max(0, x) with a NaN x stays NaN, as the wave's rule has it.
        const float w = (projection(j) - pmin) / speed;
        const float wait = w < 0.0f ? 0.0f : w;
        setLightEffect(j, count, onTime, offTime, isOnAtBegin, wait, activeWhenDone);
    }
}

void SimpleLightController::process(float dt) {
    // No time passes for a disabled controller: waits and phases resume where they stopped.
    if (!enabled)
        return;
    for (Qd::s32 i = 0; i < records.count(); ++i) {
        LampEffectRecord& r = records[i];
        if (r.wait > 0.0f) {
            r.wait -= dt;
            if (r.wait <= 0.0f) {
                // Carries the overshoot into the pattern. With a wait of 0.05 and dt 0.02 the
                // third step leaves -0.01, so the phase becomes -0.01, and adding dt below makes
                // it 0.01.
                r.phase = -r.wait - dt;
                r.wait = 0.0f;
                r.lit = r.lit ? 0 : 1;
                if (!r.active) {
                    r.active = 1;
                    if (i < lights.count())
                        lights[i]->invalidate();
                }
            }
        }
        if (r.wait != 0.0f)
            continue;
        if (r.count != 0) {
            r.phase += dt;
            // One step may span several toggles: lit, with both times 0.1 and a phase of 0.35, it
            // toggles three times, ends dark and keeps about 0.05.
            for (Qd::s32 toggles = 0; toggles < MaxTogglesPerStep && r.count != 0; ++toggles) {
                if (r.lit && r.phase >= r.onTime) {
                    r.lit = 0;
                    r.phase -= r.onTime;
                } else if (!r.lit && r.phase >= r.offTime) {
                    r.lit = 1;
                    r.phase -= r.offTime;
                } else {
                    break;
                }
                // An endless pattern at the smallest count stays endless
                // rather than wrapping to a finite one.
                if (r.count != std::numeric_limits<Qd::s32>::min())
                    --r.count;
            }
            // An endless pattern with no on or off time has no phase to keep.
            if (r.onTime <= 0.0f && r.offTime <= 0.0f)
                r.phase = 0.0f;
        }
        // The pattern is over, or had no toggles to begin with. With activeWhenDone at 0 the lamp
        // is released here to the next controller in priority.
        if (r.count == 0 && r.active != r.activeWhenDone) {
            r.active = r.activeWhenDone;
            if (i < lights.count())
                lights[i]->invalidate();
        }
    }
}

void SimpleLightController::writeEffectRecord(DataBufferStream& stream, const LampEffectRecord& r) {
    // Five fields of four bytes and three single bytes make the 23 of RecordBytes.
    // readEffectRecord must take them in the same order.
    glBufferWriteFloatBE(stream, r.onTime);
    glBufferWriteFloatBE(stream, r.offTime);
    glBufferWriteU32BE(stream, static_cast<Qd::u32>(r.count));
    glBufferWriteFloatBE(stream, r.phase);
    glBufferWriteFloatBE(stream, r.wait);
    const Qd::u8 bytes[3] = {r.lit, r.active, r.activeWhenDone};
    glBufferWriteBytes(stream, bytes, 3);
}

void SimpleLightController::readEffectRecord(DataBufferStream& stream, LampEffectRecord& r) {
    r.onTime = glBufferReadFloatBE(stream);
    r.offTime = glBufferReadFloatBE(stream);
    r.count = static_cast<Qd::s32>(glBufferReadU32BE(stream));
    r.phase = glBufferReadFloatBE(stream);
    r.wait = glBufferReadFloatBE(stream);
    // Flags are brought to 0 or 1 because process compares active with activeWhenDone directly.
    r.lit = glBufferReadU8(stream) ? 1 : 0;
    r.active = glBufferReadU8(stream) ? 1 : 0;
    r.activeWhenDone = glBufferReadU8(stream) ? 1 : 0;
}

void SimpleLightController::writeState(DataBufferStream& stream) const {
    glBufferWriteBytes(stream, &enabled, 1);
    if (!enabled)
        return;
    // The number of records is not stored, so the reader must already have as many as were
    // written.
    for (const LampEffectRecord& r : records)
        writeEffectRecord(stream, r);
}

void SimpleLightController::readState(DataBufferStream& stream) {
    if (glBufferReadU8(stream)) {
        // Fills the existing records, so resetLights must have run for the same lights before
        // loading. A state saved while disabled leaves them untouched.
        for (LampEffectRecord& r : records)
            readEffectRecord(stream, r);
        if (!enabled) {
            invalidateLights();
            enabled = 1;
        }
    } else if (enabled) {
        invalidateLights();
        enabled = 0;
    }
}
