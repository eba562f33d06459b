// Lamp effects and lamp lists.
#include "logic/core/logic_log.h"
#include "logic/table/gl_table.h"
#include "table/lamps/lamp_index.h"
#include "table/lamps/lamp_logic.h"

// Gives null when the engine is not a table or the table has no lamp side, so callers have to test
// the result.
TableLampIndex* glLampIndex(GLEngine* engine) {
    auto* table = dynamic_cast<GLTable*>(engine);
    return table && table->lamps ? table->lamps->lampIndex() : nullptr;
}

// ---- Effects

void Flash::apply(SimpleLightController& c, bool activeWhenDone) {
    c.setLightEffect(static_cast<Qd::s32>(static_cast<Qd::u32>(idx)), count32(), onTime, offTime, isOnAtBegin != 0,
                     wait, activeWhenDone);
}

bool Flash::isFinished(SimpleLightController& c) const {
    // Only the light at idx is asked, as this effect drives a single light of the controller.
    return c.isCountZero(static_cast<Qd::s32>(static_cast<Qd::u32>(idx)));
}

void Flash::hold(SimpleLightController& c) { c.activate(static_cast<Qd::s32>(static_cast<Qd::u32>(idx))); }

void RunningLight_idx::apply(SimpleLightController& c, bool activeWhenDone) {
    c.setAllEffect(onTime, offTime, count32(), isOnAtBegin != 0, delta, activeWhenDone);
}

// Looks the centre up once on activation and keeps it, so apply() works from the stored position
// and needs no access to the model.
void RunningLight_radial::onActivate() {
    TableLampIndex* index = glLampIndex(engine);
    if (!index || !index->scene())
        return;
    // A centre the model lacks leaves the wave centred on the origin.
    if (!index->scene()->nodePosition(center, centre))
        glLog("%.*s: the table model has no centre node \"%.*s\"", name.length, name.text, center.length,
              center.text);
}

void RunningLight_radial::apply(SimpleLightController& c, bool activeWhenDone) {
    c.setRadialEffect(onTime, offTime, count32(), isOnAtBegin != 0, centre, speed, activeWhenDone);
}

void RunningLight_linear::onActivate() {
    // The direction is copied on activation; changing X, Y or Z afterwards has no effect on
    // apply() until the next activation.
    inUse[0] = X;
    inUse[1] = Y;
    inUse[2] = Z;
}

void RunningLight_linear::apply(SimpleLightController& c, bool activeWhenDone) {
    c.setLinearEffect(onTime, offTime, count32(), isOnAtBegin != 0, inUse, speed, activeWhenDone);
}

// ---- Lamp lists

SimpleLightController* LampListBase::findController(Qd::s32 priority) const {
    // Halving works only because insertController() keeps the map in ascending order. With
    // priorities 2, 5 and 9 a search for 9 first meets 5, moves low to 2 and finds it there.
    Qd::s32 low = 0, high = controllerMap.count() - 1;
    while (low <= high) {
        const Qd::s32 middle = (low + high) / 2;
        const Qd::s32 p = controllerMap[middle].priority;
        if (p == priority)
            return controllerMap[middle].controller;
        if (p < priority)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

void LampListBase::insertController(Qd::s32 priority, SimpleLightController* controller) {
    Qd::s32 at = controllerMap.count();
    // Stops behind entries of equal priority: a new 5 put into 2, 5, 9 lands at position 2.
    // Duplicates are not refused, so callers wanting one controller per priority search first.
    while (at > 0 && controllerMap[at - 1].priority > priority)
        --at;
    controllerMap.insertAt(at, MapEntry{priority, controller});
}

// Returns null when there is no lamp index, no lamp or no render light. The result belongs to the
// index; the lamp's map just refers to it.
SimpleLightController* LampListBase::controllerFor(Qd::s32 priority, const GLStr& requesterName, GLEngine* engine,
                                                   GLLight* lamp) {
    TableLampIndex* index = glLampIndex(engine);
    if (!index || !lamp || !lamp->getRenderLight())
        return nullptr;
    // Only nameless requesters share. One with a name gets a controller of its own even if the
    // lamp already has one at that priority.
    if (requesterName.length == 0)
        if (SimpleLightController* shared = lamp->findController(priority))
            return shared;
    SimpleLightController* c = index->createController();
    lamp->insertController(priority, c);
    c->addLight(lamp->getRenderLight());
    c->setPriority(priority);
    c->resetLights();
    c->disable();
    // Each new controller also resets the one over all lamps and leaves it disabled.
    index->rebuildAll();
    return c;
}

void LampList::onStart() { build(0); }

Qd::s32 LampList::getCount() {
    // Built on demand, since another object may ask for the lamps before this list has had its own
    // onStart().
    build(0);
    return flat.count();
}

GLLight* LampList::getLamp(Qd::s32 i) {
    build(0);
    return i >= 0 && i < flat.count() ? flat[i] : nullptr;
}

// Flattens the members, nested lists included, into flat, once. A disabled list is not marked as
// built, so it counts as empty until it is enabled and asked again.
void LampList::build(Qd::s32 depth) {
    if (built_ || !enabled)
        return;
    if (building_) {
        glLog("%.*s: the lamp list contains itself; the inner reference is left out", name.length, name.text);
        return;
    }
    if (depth > MaxNesting) {
        glLog("%.*s: lamp lists nested deeper than %d", name.length, name.text, MaxNesting);
        return;
    }
    // Marks the list as being walked, which is how a loop is noticed. If A holds B and B holds A,
    // building A flattens B without A's lamps, and B stays that way because it is marked built.
    building_ = 1;
    // Only the members the instance size exposes belong to the list.
    const Qd::s32 size = instanceSize < Members ? static_cast<Qd::s32>(instanceSize) : Members;
    for (Qd::s32 i = size; i < Members; ++i)
        if (Lamp[i])
            glLog("%.*s: Lamp_%02d is past the list's %d members; it is left out", name.length, name.text,
                  static_cast<int>(i), static_cast<int>(size));
    // Nested lists are built first, through this walk only, so the depth
    // stays counted; a list being built is the list reaching itself.
    auto memberCount = [&](LampListBase* m) -> Qd::s32 {
        if (auto* nested = dynamic_cast<LampList*>(m)) {
            nested->build(depth + 1);
            return nested->building_ ? 0 : nested->flat.count();
        }
        return m->getCount();
    };
    // A first pass builds the nested lists and counts, so the storage can be reserved in one go;
    // the second pass does the copying.
    Qd::s64 total = 0;
    for (Qd::s32 i = 0; i < size; ++i)
        if (Lamp[i] && Lamp[i] != this)
            total += memberCount(Lamp[i]);
    if (total > MaxLamps) {
        glLog("%.*s: %lld lamps, cut to %d", name.length, name.text, static_cast<long long>(total), MaxLamps);
        total = MaxLamps;
    }
    if (flat.capacity() < total)
        flat.setCapacity(static_cast<Qd::s32>(total));
    for (Qd::s32 i = 0; i < size; ++i) {
        LampListBase* m = Lamp[i];
        if (!m)
            continue;
        if (m == this) {
            glLog("%.*s: the lamp list contains itself; the inner reference is left out", name.length, name.text);
            continue;
        }
        auto* nested = dynamic_cast<LampList*>(m);
        if (nested && nested->building_)
            continue;
        // Nested lists are read directly from flat: getCount() and getLamp() would start a build
        // of their own at depth 0 for a list that was left out as too deep.
        const Qd::s32 n = nested ? nested->flat.count() : m->getCount();
        for (Qd::s32 j = 0; j < n && flat.count() < MaxLamps; ++j) {
            GLLight* l = nested ? nested->flat[j] : m->getLamp(j);
            if (!l)
                continue;
            if (flat.count() == flat.capacity())
                flat.grow();
            // Lamps are not compared with those already present, so one reached through two
            // members is listed twice.
            flat.append(l);
        }
    }
    building_ = 0;
    built_ = 1;
}
