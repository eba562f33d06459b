// Playfield lights, light controllers, lamp handlers and the global lamp
// on/off handler.
#include "logic/core/emit.h"
#include "logic/core/gl_interface.h"
#include "logic/core/logic_log.h"
#include "table/lamps/lamp_index.h"
#include "table/lamps/lamp_logic.h"

#include <cmath>

namespace {
// Seconds of a full rise or fall as a speed; no time (or a time that is no
// number) is a jump.
float speedOf(float seconds) {
    // A rise time of 0.25 seconds gives a speed of 4 per second. An infinite time also fails the
    // test and becomes a jump, where dividing by it would give a speed of zero.
    return seconds > 0.0f && std::isfinite(seconds) ? 1.0f / seconds : INFINITY;
}
// Going through the unsigned type keeps just the low half: 0x100000002 becomes 2 and 0xFFFFFFFF
// becomes -1.
Qd::s32 low32(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u32>(v)); }
} // namespace

// ---- GLLight

GLLight::~GLLight() { detach(); }

// The render light is made on the first call only; a later call just copies the intensity again
// and forces a write. Without a lamp index the light still exists, but it is bound to no node and
// registered nowhere.
void GLLight::attach() {
    if (!render_) {
        // The substitute has to be in place before bindLight() below looks the node up by this
        // name.
        if (geometry.length == 0 && Altgeometry.length != 0)
            geometry = Altgeometry;
        render_ = new Light1();
        TableLampIndex* index = glLampIndex(engine);
        if (index) {
            if (index->scene() && !index->scene()->bindLight(*render_, geometry))
                glLog("%.*s: the table model has no lamp node \"%.*s\"", name.length, name.text, geometry.length,
                      geometry.text);
            // Registered even when no node was found, so the number of processed objects, which
            // readRecord() compares with the saved one, does not depend on the model having the
            // node.
            index->addProcessed(render_);
        }
        render_->current = 0.0f;
        render_->lastApplied = Light1::ForceWrite;
        render_->riseSpeed = speedOf(onTime);
        render_->fallSpeed = speedOf(offTime);
        if (autoHide)
            render_->autoHide = 1;
        // This comes last because addLamp() asks the lamp for its render light and puts it under
        // the controller over all lamps.
        if (index)
            index->addLamp(this);
    }
    // Runs on repeated calls too: onValue is a copy of intensity, and changing it does not touch
    // the current level, so the last applied value is invalidated with it.
    render_->onValue = intensity;
    render_->lastApplied = Light1::ForceWrite;
}

void GLLight::detach() {
    if (!render_)
        return;
    // The index is gone once the table has dropped its lamp side.
    if (TableLampIndex* index = glLampIndex(engine))
        index->forgetLight(render_);
    // The index must have forgotten the light by now, since its processed list and its controllers
    // hold plain pointers to it. Clearing render_ makes a second detach() do nothing.
    delete render_;
    render_ = nullptr;
}

void GLLight::onStart() {
    if (GLInterface* host = glHost())
        host->precacheTextUcs2(Qd::PureUcs2(nameForTheOpMenu.text, nameForTheOpMenu.length));
    if (render_) {
        render_->onValue = intensity;
        render_->lastApplied = Light1::ForceWrite;
    }
}

// A restore may have replaced intensity, so the render light's copy of it is taken again here.
bool GLLight::afterSnapshotRead() {
    if (render_) {
        render_->onValue = intensity;
        render_->lastApplied = Light1::ForceWrite;
    }
    return false;
}

// Drops the level to dark at once, without the fall time; the configured intensity stays as it is.
void GLLight::reset() {
    if (render_) {
        render_->current = 0.0f;
        render_->lastApplied = Light1::ForceWrite;
    }
}

// Before attach() there is no render light and the value is merely kept; attach() copies it over
// later.
void GLLight::setIntensity(float v) {
    intensity = v;
    if (render_) {
        render_->onValue = v;
        render_->lastApplied = Light1::ForceWrite;
    }
}

// ---- Light controllers

void GLLightControllerBase::activate() {
    if (!render)
        return;
    render->enable();
    // The last argument says whether the lamps stay held once the effect has ended, so it is the
    // opposite of doneReleases().
    if (prg)
        prg->apply(*render, !doneReleases());
    // Several logic controllers can share one render controller, so the latest to activate is
    // noted as its user. beforeSnapshotWrite() relies on this to tell whose effect is running.
    if (TableLampIndex* index = glLampIndex(engine))
        index->setCurrentUser(render, this);
}

void GLLightControllerBase::off() {
    if (render)
        render->disable();
}

// Turns the running situation into one number: 3 when this is not the render controller's current
// user, 0 when nothing is active, 2 when the effect has to be started again, 1 when it has ended
// and is just held. An effect that has finished without doneReleases(), while the render
// controller is still busy, is therefore saved as 1.
void GLLightControllerBase::beforeSnapshotWrite() {
    TableLampIndex* index = glLampIndex(engine);
    if (!render || !index || index->currentUser(render) != this)
        ControllerState = 3;
    else if (!render->enabled || !render->isBusy())
        ControllerState = 0;
    else if (doneReleases() || (prg && !prg->isFinished(*render)))
        ControllerState = 2;
    else
        ControllerState = 1;
}

bool GLLightControllerBase::afterSnapshotRead() {
    // A value that does not fit 32 bits is ignored whole; cutting it would turn 0x100000000 into
    // state 0 and switch the controller off.
    if ((static_cast<Qd::u64>(ControllerState) >> 32) != 0)
        return false;
    // States 0 and 1 were written by the render controller's current user:
    // it is again, so that the next save writes what the unbroken run would.
    const Qd::u32 state = low32(ControllerState);
    if (state <= 1 && render)
        if (TableLampIndex* index = glLampIndex(engine))
            index->setCurrentUser(render, this);
    switch (state) {
    case 0:
        off();
        break;
    case 1:
        if (prg && render)
            prg->hold(*render);
        break;
    // No user was noted above for this state because activate() does that itself.
    case 2:
        activate();
        break;
    // Another user had the render controller at the time of the save. It is switched off only if
    // this object is its current user now; otherwise the effect belongs to someone else and is
    // left alone.
    case 3: {
        TableLampIndex* index = glLampIndex(engine);
        if (render && index && index->currentUser(render) == this)
            off();
        break;
    }
    default:
        break;
    }
    return false;
}

// The empty requester name lets controllerFor() return a controller the lamp already has at this
// priority, so single light controllers of equal priority share one.
void SingleLightController::onStart() {
    render = LampListBase::controllerFor(priority32(), GLStr(), engine, lamp);
}

void GLLightController::onStart() {
    render = nullptr;
    lights.clear();
    if (!lamplist)
        return;
    const Qd::s32 n = lamplist->getCount();
    // Lamps without a render light are skipped, so positions in lights can differ from positions
    // in the lamp list.
    for (Qd::s32 j = 0; j < n; ++j)
        if (GLLight* l = lamplist->getLamp(j))
            if (Light1* r = l->getRenderLight())
                lights.append(r);
    // Controllers with the same lamp list and priority share one render controller. The one found
    // was set up by whoever inserted it, so its lights are not added a second time.
    if ((render = lamplist->findController(priority32())))
        return;
    TableLampIndex* index = glLampIndex(engine);
    if (!index)
        return;
    // The index owns the new controller and deletes it; the lamp list and this object just point
    // to it.
    render = index->createController();
    lamplist->insertController(priority32(), render);
    for (Light1* l : lights)
        render->addLight(l);
    render->setPriority(priority32());
    render->resetLights();
    render->disable();
}

Qd::s32 ProcessableLightControllerForBetterFXs::sigFxFinished = -1;

void ProcessableLightControllerForBetterFXs::onStart() {
    GLLightController::onStart();
    registerAfterRestore(this);
}

void ProcessableLightControllerForBetterFXs::activate() {
    GLLightControllerBase::activate();
    enableProcess();
}

void ProcessableLightControllerForBetterFXs::off() {
    GLLightControllerBase::off();
    disableProcess();
}

// Polls for the end of the effect, which is why activate() turns processing on and off() turns it
// off. With no render controller the end is reported on the first call.
void ProcessableLightControllerForBetterFXs::process(float) {
    if (render && render->isBusy())
        return;
    // Switching off comes before the signal, so a receiver that activates this controller again is
    // not undone afterwards.
    off();
    glEmitVoid(getConnection(sigFxFinished));
}

// ---- Lamp handlers

void LampHandler::onCreate() {
    restoreOrder = LateRestoreOrder;
    if (PauserOwner)
        PauserOwner->interfaceList.append(GLResourcePair{nullptr, this});
    // A handler named "Ramp" gets a helper named "Ramp -- change", which plays ChangeFx over the
    // whole list. If the object created is of another type, change stays null and the change
    // effect is left out.
    if (ChangeFx && !change) {
        std::string n = std::string(name.text ? name.text : "", static_cast<size_t>(name.length)) + " -- change";
        // The engine makes its own copy because the local string ends with this block.
        GLStr changeName = engine->copyText(Qd::PureString(n.data(), static_cast<Qd::s32>(n.size())));
        change = dynamic_cast<GLLightController*>(
            engine->createObject(GLStr::fromText("LightController"), changeName, changeName, true));
    }
}

void LampHandler::onStart() {
    // The index into effects is the lamp state: 0 off, 1 on, 2 blinking. State -1 means released
    // and has no entry here.
    effects[0] = OffFx;
    effects[1] = OnFx;
    effects[2] = BlinkFx;
    const Qd::s32 n = lamps ? lamps->getCount() : 0;
    // controllers, states and Stack run parallel, one element per lamp. A controller can be null
    // when the lamp has no render light, but it still takes its place so that the indices agree.
    for (Qd::s32 j = 0; j < n; ++j) {
        controllers.append(LampListBase::controllerFor(low32(priority), name, engine, lamps->getLamp(j)));
        states.append(-1);
        Stack.append(-1);
    }
    if (change) {
        // The fields are filled before onStart() because it looks up the render controller by list
        // and priority.
        change->prg = ChangeFx;
        change->priority = ChangePriority;
        change->lamplist = lamps;
        change->onStart();
    }
}

// Requests are refused only when ignoreWhenOwnerPaused is set, an owner exists and it is not
// running. Without that flag they pass, and the callers divert them to Stack while the owner is
// paused.
bool LampHandler::gate() {
    return !(ignoreWhenOwnerPaused && PauserOwner && !PauserOwner->isRunning());
}

// Both arguments must already be valid: i a lamp position and s from 0 to 2, as neither is checked
// before indexing.
void LampHandler::setLamp(Qd::s32 i, Qd::s32 s) {
    if (SimpleLightController* c = controllers[i]) {
        c->enable();
        // With autoOff, a handler of priority 9 lets the lamp go when the effect ends, while one
        // of priority 8 keeps holding it.
        if (effects[s])
            effects[s]->apply(*c, !(autoOff && low32(priority) > 8));
        else
            c->disable();
    }
    states[i] = s;
}

void LampHandler::take(Qd::s32 i, Qd::s32 s) {
    // Saved states come through here, so a value outside the known states is treated as released
    // instead of being used as an index into effects.
    if (!validState(s))
        s = -1;
    if (s < 0) {
        if (controllers[i])
            controllers[i]->disable();
        states[i] = -1;
        return;
    }
    setLamp(i, s);
}

void LampHandler::startChange() {
    if (change && gate())
        change->activate();
}

void LampHandler::request(Qd::s64 lamp, Qd::s32 s) {
    // A lamp position is the argument's low 32 bits.
    const Qd::s32 i = low32(lamp);
    if (!gate() || i < 0 || i >= lampCount())
        return;
    // A paused owner's lamps are not touched; the wish goes into the saved level, which pop1()
    // applies later.
    if (ownerPaused()) {
        if (i < Stack.count())
            Stack[i] = s;
        return;
    }
    // Asking for the state a lamp already has restarts neither its effect nor the change effect.
    if (states[i] == s)
        return;
    setLamp(i, s);
    startChange();
}

void LampHandler::releaseLamp(Qd::s64 lamp) {
    // A lamp position is the argument's low 32 bits.
    const Qd::s32 i = low32(lamp);
    if (!gate() || i < 0 || i >= lampCount())
        return;
    if (ownerPaused()) {
        if (i < Stack.count())
            Stack[i] = -1;
        return;
    }
    if (states[i] != -1)
        take(i, -1);
}

// Lights the lamps like a bar: level 3 of 5 lamps gives the states 1, 1, 1, 0, 0. The change
// effect starts once after the walk, and only if some lamp changed.
void LampHandler::setLevel(Qd::s64 n) {
    // Clamped in 64 bits, so a huge level means all lamps instead of wrapping round.
    const Qd::s64 level = n < 0 ? 0 : (n > lampCount() ? lampCount() : n);
    if (!gate())
        return;
    const bool paused = ownerPaused();
    bool changed = false;
    for (Qd::s32 i = 0; i < lampCount(); ++i) {
        const Qd::s32 s = i < level ? 1 : 0;
        if (paused) {
            if (i < Stack.count())
                Stack[i] = s;
        } else if (states[i] != s) {
            setLamp(i, s);
            changed = true;
        }
    }
    if (changed)
        startChange();
}

void LampHandler::allOff() {
    if (gate())
        setLevel(0);
}

void LampHandler::allOn() {
    if (gate())
        setLevel(lampCount());
}

void LampHandler::onlyOn(Qd::s64 i) {
    if (!gate())
        return;
    // While the owner runs, this turns lamp i off with the rest, so on(i) finds it off even if it
    // was lit before.
    setLevel(0);
    on(i);
}

void LampHandler::allBlink() {
    if (!gate())
        return;
    const bool paused = ownerPaused();
    for (Qd::s32 i = 0; i < lampCount(); ++i) {
        if (paused) {
            if (i < Stack.count())
                Stack[i] = 2;
        } else if (states[i] != 2) {
            setLamp(i, 2);
            startChange();
        }
    }
}

void LampHandler::changeFx() {
    if (gate())
        startChange();
}

void LampHandler::push1() {
    // There is one saved level: a second push replaces the first, and pop1() leaves it in place,
    // so popping twice gives the same states.
    if (gate())
        Stack = states;
}

void LampHandler::applyStates(const GLArray<Qd::s32>& saved) {
    // A saved list of another length is applied as far as both reach; lamps beyond it keep their
    // state.
    const Qd::s32 n = saved.count() < lampCount() ? saved.count() : lampCount();
    for (Qd::s32 i = 0; i < n; ++i)
        take(i, saved[i]);
}

void LampHandler::pop1() {
    if (!gate() || Stack.empty())
        return;
    // A copy: taking a state never changes the level, but keep the walk
    // independent of it.
    GLArray<Qd::s32> level = Stack;
    applyStates(level);
}

// Stack is deliberately not part of this: onOwnerPause() saves the states there just before
// calling it.
void LampHandler::releaseEverything() {
    if (change)
        change->off();
    for (Qd::s32 i = 0; i < lampCount(); ++i) {
        states[i] = -1;
        if (controllers[i])
            controllers[i]->disable();
    }
}

void LampHandler::releaseAllController() {
    // The engine's context value is the table's logic version.
    if (engine->contextValue < 3) {
        releaseEverything();
        return;
    }
    if (!gate())
        return;
    releaseEverything();
    // Clearing the saved level too means that a later pop1() leaves the lamps released.
    for (Qd::s32& s : Stack)
        s = -1;
}

void LampHandler::onOwnerPause(bool) {
    // Saving has to come first, since releaseEverything() sets each state to -1.
    push1();
    releaseEverything();
    refreshProcess();
}

void LampHandler::release(GLResource*) {
    releaseEverything();
    disableProcess();
}

bool LampHandler::afterSnapshotRead() {
    // Without an owner nothing is applied yet; true is returned and lateAfterSnapshotRead()
    // applies the stored states.
    if (!PauserOwner)
        return true;
    applyStates(StoredStates);
    return false;
}

void LampHandler::lateAfterSnapshotRead() { applyStates(StoredStates); }

void LampHandler::reset() {
    releaseEverything();
    refreshProcess();
}

// ---- The global lamp on/off handler

GlobalLampOnOffHandler::Entry* GlobalLampOnOffHandler::find(const GLStr& lampName) {
    auto less = [](const GLStr& a, const GLStr& b) { return Qd::qdStringCompare(a.view(), b.view()) < 0; };
    // Sorting is put off until a look-up needs it. The returned entry is valid only until the
    // table is next appended to or sorted.
    if (unsorted_) {
        std::stable_sort(table.begin(), table.end(), [&](const Entry& a, const Entry& b) { return less(a.name, b.name); });
        unsorted_ = 0;
    }
    Entry* at = std::lower_bound(table.begin(), table.end(), lampName,
                                 [&](const Entry& e, const GLStr& n) { return less(e.name, n); });
    return at != table.end() && !less(lampName, at->name) ? at : nullptr;
}

void GlobalLampOnOffHandler::addLamp(GLTarget* lampList) {
    auto* list = dynamic_cast<LampListBase*>(lampList);
    if (!list)
        return;
    if (find(list->name)) {
        glLog("%.*s: lamp %.*s registered twice; the second is refused", name.length, name.text, list->name.length,
              list->name.text);
        return;
    }
    // A list is switched through its first lamp alone. An empty list gets an entry without a
    // controller, so its state is still tracked.
    SimpleLightController* c =
        list->getCount() > 0 ? LampListBase::controllerFor(low32(priority), name, engine, list->getLamp(0)) : nullptr;
    table.append(Entry{list->name, c, 0});
    unsorted_ = 1;
}

Qd::s32 GlobalLampOnOffHandler::to(GLTarget* lampList, Qd::s32 s) {
    Entry* e = lampList ? find(lampList->name) : nullptr;
    if (!e)
        return -1;
    // Entries begin in state 0 with their controller disabled, so a first request for 0 ends here.
    if (e->state == s)
        return s;
    e->state = s;
    if (!e->controller)
        return s;
    if (s < 0) {
        e->controller->disable();
        return s;
    }
    e->controller->enable();
    LampFx* fx = s == 1 ? OnFx : (s == 0 ? OffFx : BlinkFx);
    // A state without its effect leaves the lamp to lower priorities.
    if (fx)
        fx->apply(*e->controller, true);
    else
        e->controller->disable();
    return s;
}

// The range is checked here because to() would take a number above 1 for blinking.
void GlobalLampOnOffHandler::setState(Qd::s32 s, GLTarget* lampList) {
    if (s >= -1 && s <= 2)
        to(lampList, s);
}

void GlobalLampOnOffHandler::reset() {
    for (Entry& e : table) {
        if (e.controller)
            e.controller->disable();
        e.state = 0;
    }
}

void GlobalLampOnOffHandler::beforeSnapshotWrite() {
    State.clear();
    for (const Entry& e : table)
        State.insert(e.name, e.state);
}

bool GlobalLampOnOffHandler::afterSnapshotRead() {
    for (Qd::s32 i = 0; i < State.count(); ++i) {
        const StateMap::Entry& saved = State.entry(i);
        // Names that are no longer registered are passed over before the engine is searched for
        // them.
        if (!find(saved.key))
            continue;
        GLTarget* lamp = engine->findObject(saved.key);
        if (!lamp)
            lamp = engine->findObjectByOwnName(saved.key);
        if (lamp)
            setState(saved.value, lamp);
    }
    // State just carries the entries through a save or a restore; the live states are in table.
    State.clear();
    return false;
}
