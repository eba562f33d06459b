/*
 * Keeps the table's lamps, the render controllers made for them and the order in which they are
 * stepped and saved. Lamps and controllers register as processed objects; stepping, writing and
 * reading all walk that one list, so a saved record fits only a table that registered the same
 * objects in the same order. One extra controller covers all lamps and is created on first need.
 * Render controllers belong to the index, while the lights belong to their lamps, which must have
 * them forgotten here before deleting them.
 */
#include "table/lamps/lamp_index.h"

#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"
#include "table/lamps/lamp_logic.h"

#include <algorithm>
#include <cmath>
#include <string>

TableLampIndex::TableLampIndex(GLTable* owner, LampScene* scene) : owner_(owner), scene_(scene) {}

TableLampIndex::~TableLampIndex() {
    // The controller over all lamps is not in controllers_, so it needs its own delete.
    delete all_;
    for (SimpleLightController* c : controllers_)
        delete c;
}

// Returns the controller only on the call that creates it; null means it already existed.
SimpleLightController* TableLampIndex::attach() {
    if (all_)
        return nullptr;
    all_ = new SimpleLightController();
    addProcessed(all_);
    all_->setPriority(AllPriority);
    return all_;
}

void TableLampIndex::addLamp(GLLight* lamp) {
    attach();
    if (Light1* render = lamp->getRenderLight())
        all_->addLight(render);
    (lamp->isFlasher ? flasherPositions_ : lampPositions_).append(lamps_.count());
    // Appended after its position was noted: with 4 lamps held, the count of 4 is the index the
    // new lamp gets.
    lamps_.append(lamp);
}

void TableLampIndex::allOff() {
    attach();
    // Disabled while its effect is replaced. The new one has no rise or fall time, starts dark and
    // stays active when done, so it keeps holding the lamps off.
    all_->disable();
    all_->setPriority(AllPriority);
    all_->setAllEffect(0.0f, 0.0f, 0, false, 0.0f, true);
    all_->enable();
}

void TableLampIndex::resetLampLogic() {
    if (owner_)
        for (const char* typeName : {"LampHandler", "LightController"}) {
            Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
            // A type that is not registered has no objects to reset.
            if (index < 0)
                continue;
            // The objects are gathered first, so that no reset() runs while the iterator is still
            // walking the type's objects.
            GLArray<GLTarget*> objects;
            GLTypeManager::Iterator it(owner_->typeManager, index);
            GLTarget* o = nullptr;
            while (it.next(o))
                objects.append(o);
            for (GLTarget* t : objects)
                t->reset();
        }
    // Comes after the resets, so the controller over all lamps is set up once the handlers have
    // let go of theirs.
    allOff();
}

void TableLampIndex::rebuildAll() {
    attach();
    all_->resetLights();
    all_->disable();
}

TableLampIndex::User* TableLampIndex::findUser(SimpleLightController* render) {
    if (usersUnsorted_) {
        // std::less gives a total order even for pointers to unrelated objects, which the plain
        // operator does not promise. The search below must use the same order.
        std::sort(users_.begin(), users_.end(), [](const User& a, const User& b) {
            return std::less<const SimpleLightController*>()(a.render, b.render);
        });
        usersUnsorted_ = 0;
    }
    const User* at = std::lower_bound(users_.begin(), users_.end(), render, [](const User& u, SimpleLightController* r) {
        return std::less<const SimpleLightController*>()(u.render, r);
    });
    return at != users_.end() && at->render == render ? const_cast<User*>(at) : nullptr;
}

void TableLampIndex::setCurrentUser(SimpleLightController* render, GLLightControllerBase* user) {
    if (User* u = findUser(render)) {
        u->user = user;
        return;
    }
    // Reached only when the search found nothing, so a render controller has at most one entry.
    users_.append(User{render, user});
    usersUnsorted_ = 1;
}

GLLightControllerBase* TableLampIndex::currentUser(SimpleLightController* render) {
    User* u = findUser(render);
    return u ? u->user : nullptr;
}

SimpleLightController* TableLampIndex::createController() {
    auto* c = new SimpleLightController();
    addProcessed(c);
    controllers_.append(c);
    return c;
}

void TableLampIndex::removeProcessed(Processable* p) {
    for (Qd::s32 i = 0; i < processed_.count(); ++i)
        if (processed_[i] == p) {
            // Closes the gap without reordering the rest, as the order of processed_ is also the
            // order of the saved states.
            processed_.removeAt(i);
            return;
        }
}

void TableLampIndex::step(float dt) {
    for (Processable* p : processed_)
        p->process(dt);
}

void TableLampIndex::writeState(DataBufferStream& stream) const {
    for (const Processable* p : processed_)
        p->writeState(stream);
}

void TableLampIndex::readState(DataBufferStream& stream) {
    for (Processable* p : processed_)
        p->readState(stream);
}

namespace {
// Both marks are negative so that they cannot be mistaken for a holder position. The first stands
// for a light that has yet to choose, the second for one whose choice is not among its holders.
constexpr Qd::s32 ChooseAgain = -1;
constexpr Qd::s32 NoneChosen = -2;

// Where a light's chosen controller stands among its holders.
Qd::s32 chosenHolder(const Light1& light) {
    if (light.chosenIndex < 0)
        return ChooseAgain;
    // Controller and index must both match, because one controller can hold the same light at more
    // than one index.
    for (Qd::s32 h = 0; h < light.controllers.count(); ++h)
        if (light.controllers[h].controller == light.chosen && light.controllers[h].index == light.chosenIndex)
            return h;
    return NoneChosen;
}
} // namespace

// The layout is a version byte, the object count, the states, the effect records of disabled
// controllers, then a target and a holder position for each light. readRecord() walks the same
// sequence twice, so a change here has to be made in both of its passes.
void TableLampIndex::writeRecord(DataBufferStream& stream) const {
    glBufferWriteU8(stream, RecordVersion);
    glBufferWriteU32BE(stream, static_cast<Qd::u32>(processed_.count()));
    writeState(stream);
    for (const Processable* p : processed_)
        if (const auto* c = dynamic_cast<const SimpleLightController*>(p); c && !c->enabled)
            for (const LampEffectRecord& r : c->records)
                SimpleLightController::writeEffectRecord(stream, r);
    for (const Processable* p : processed_)
        if (const auto* light = dynamic_cast<const Light1*>(p)) {
            glBufferWriteFloatBE(stream, light->target);
            glBufferWriteU32BE(stream, static_cast<Qd::u32>(chosenHolder(*light)));
        }
}

bool TableLampIndex::readRecord(DataBufferStream& stream, std::string& error) {
    // A first pass checks the whole record on a probe over the same bytes;
    // only then are the lamps changed.
    DataBufferStream probe;
    // The probe starts at the stream's position but advances on its own, so a refused record
    // leaves the stream where it was.
    probe.openRaw(stream.data + stream.position, stream.remaining());
    auto cut = [&](Qd::u64 n) {
        if (probe.remaining() >= n)
            return false;
        error = "the lamp record is cut short";
        return true;
    };
    // One byte of version and four of count.
    if (cut(5))
        return false;
    const Qd::u8 version = glBufferReadU8(probe);
    if (version != RecordVersion) {
        error = "lamp record version " + std::to_string(version) + " is not one this program reads";
        return false;
    }
    const Qd::u32 count = glBufferReadU32BE(probe);
    if (count != static_cast<Qd::u32>(processed_.count())) {
        error = "the lamp record holds " + std::to_string(count) + " lamp objects, the table has " +
                std::to_string(processed_.count());
        return false;
    }
    // Effect records whose times or phase are not finite are no state this
    // program wrote.
    auto effectRecords = [&](Qd::u64 n) {
        // The whole block is checked for length at once, so the loop can read without testing each
        // record.
        if (cut(n * SimpleLightController::RecordBytes))
            return false;
        for (Qd::u64 i = 0; i < n; ++i) {
            LampEffectRecord r;
            SimpleLightController::readEffectRecord(probe, r);
            if (!std::isfinite(r.onTime) || !std::isfinite(r.offTime) || !std::isfinite(r.phase) ||
                !std::isfinite(r.wait)) {
                error = "a lamp effect's times are not finite";
                return false;
            }
        }
        return true;
    };
    // Records of the controllers the record leaves disabled follow the
    // states.
    Qd::u64 disabledRecords = 0;
    for (const Processable* p : processed_) {
        if (dynamic_cast<const Light1*>(p)) {
            if (cut(4))
                return false;
            const float level = glBufferReadFloatBE(probe);
            if (!std::isfinite(level) || level < 0.0f || level > 1.0f) {
                error = "a lamp's level is not between dark and lit";
                return false;
            }
        } else if (const auto* c = dynamic_cast<const SimpleLightController*>(p)) {
            if (cut(1))
                return false;
            // The number of records comes from this table's controller; the stream does not carry
            // it.
            const auto records = static_cast<Qd::u64>(c->records.count());
            // An enabled controller has its records directly behind this flag. For a disabled one
            // they are just counted here and checked after the states.
            if (glBufferReadU8(probe)) {
                if (!effectRecords(records))
                    return false;
            } else {
                disabledRecords += records;
            }
        }
    }
    if (!effectRecords(disabledRecords))
        return false;
    for (const Processable* p : processed_)
        if (const auto* light = dynamic_cast<const Light1*>(p)) {
            if (cut(8))
                return false;
            const float target = glBufferReadFloatBE(probe);
            const auto holder = static_cast<Qd::s32>(glBufferReadU32BE(probe));
            if (!std::isfinite(target) || target < 0.0f || target > 1.0f) {
                error = "a lamp's target level is not between dark and lit";
                return false;
            }
            // With 3 holders the accepted values run from -2 to 2; a larger one would index past
            // the light's controllers below.
            if (holder < NoneChosen || holder >= light->controllers.count()) {
                error = "a lamp's chosen controller is not one of its controllers";
                return false;
            }
        }
    if (probe.remaining() != 0) {
        error = "the lamp record is longer than this table's lamps";
        return false;
    }

    // Skips the version and count the probe has already checked.
    stream.position += 5;
    // Must run before the next loop, which tests the enabled flags that have just been restored.
    readState(stream);
    for (Processable* p : processed_)
        if (auto* c = dynamic_cast<SimpleLightController*>(p); c && !c->enabled)
            for (LampEffectRecord& r : c->records)
                SimpleLightController::readEffectRecord(stream, r);
    for (Processable* p : processed_)
        if (auto* light = dynamic_cast<Light1*>(p)) {
            light->target = glBufferReadFloatBE(stream);
            const auto holder = static_cast<Qd::s32>(glBufferReadU32BE(stream));
            if (holder == ChooseAgain) {
                light->chosenIndex = -1;
            } else if (holder == NoneChosen) {
                light->chosen = nullptr;
                // The index must not be negative, or the light would count as one that has yet to
                // choose.
                light->chosenIndex = 0;
            } else {
                light->chosen = light->controllers[holder].controller;
                light->chosenIndex = light->controllers[holder].index;
            }
        }
    // A light controller whose effect was running (state 2) restarted it in
    // its after-read hook; the records put back here are the effect as it
    // ran, so it goes on where it was, as in the run that never stopped.
    return true;
}

void TableLampIndex::forgetLight(Light1* light) {
    removeProcessed(light);
    auto drop = [light](SimpleLightController* c) {
        if (!c)
            return;
        // Walks backwards so that a removal shifts only entries already visited.
        for (Qd::s32 i = c->lights.count() - 1; i >= 0; --i)
            if (c->lights[i] == light) {
                c->lights.removeAt(i);
                // records runs parallel to lights but can be shorter, so the matching record is
                // removed only if there is one.
                if (i < c->records.count())
                    c->records.removeAt(i);
            }
    };
    drop(all_);
    for (SimpleLightController* c : controllers_)
        drop(c);
}
