// The lamp logic types: lamp effects (blink patterns written into render
// controllers), lamp lists, playfield lights, light controllers, lamp
// handlers and the table's global lamp on/off handler.
#pragma once
#include "logic/blocks/resource.h"
#include "logic/blocks/resource_owner.h"
#include "logic/blocks/state_holder.h"
#include "logic/providers/map_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/table/table_parts.h"
#include "table/elements/button.h"
#include "table/lamps/render_lights.h"
#include "table/lamps/lamp_types.h"

// Turns lamp requests from table data and logic into work for the render controllers of the lamp
// layer. Lamp lists resolve to single GLLight objects, light controllers and lamp handlers hold
// SimpleLightController pointers for those lamps, and a LampFx writes its blink pattern into the
// controller it is given. Handlers speak in state numbers: 1 is on, 0 off, 2 blink, and -1 is the
// released state. Render pointers exist at run time only, so the state that must survive a
// snapshot is kept in plain numbers and passes through beforeSnapshotWrite and afterSnapshotRead.
class GLLight;
class TableLampIndex;

// The table lamp index of the engine's table; null when the table has none
// (a table without the lamp side, or an engine that is no table).
TableLampIndex* glLampIndex(GLEngine* engine);

// ---- Lamp effects

class LampFx : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    float onTime = 0.1f;
    float offTime = 0.1f;
    Qd::s64 count = 1;
    Qd::u8 isOnAtBegin = 1;

    // The base effect writes no pattern and leaves the controller untouched, which fits isFinished
    // answering true at once.
    virtual void apply(SimpleLightController&, bool activeWhenDone) { (void)activeWhenDone; }
    virtual bool coversAllLamps() const { return true; }
    virtual bool isFinished(SimpleLightController&) const { return true; }
    virtual void hold(SimpleLightController&) {}

protected:
    // Keeps the low 32 bits and does not clamp, so a count of 4294967297 (2^32 + 1) comes out as
    // 1.
    Qd::s32 count32() const { return static_cast<Qd::s32>(static_cast<Qd::u32>(count)); }
};

// One provider type serves every LampFx pointer property; lamp_types.cpp makes a single instance
// for prg, OnFx, OffFx, BlinkFx and ChangeFx.
GL_OBJECT_PVP(GLObjectPVPLampFx, LampFx, "LampFx");

// The one effect here that answers false to coversAllLamps, so a caller must not assume that
// applying it takes charge of the whole controller.
class Flash : public LampFx {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 idx = 0;
    float wait = 0.0f;
    void apply(SimpleLightController& c, bool activeWhenDone) override;
    bool coversAllLamps() const override { return false; }
    bool isFinished(SimpleLightController& c) const override;
    void hold(SimpleLightController& c) override;
};

// Progress is kept in the render controller, not here: isFinished asks the controller passed in,
// so the answer belongs to that controller even when several share this effect object.
class RunningLight_idx : public LampFx {
public:
    static const GLTypeDescriptor* getType();
    float delta = 0.0f;
    void apply(SimpleLightController& c, bool activeWhenDone) override;
    bool isFinished(SimpleLightController& c) const override { return c.isFinished(); }
    void hold(SimpleLightController& c) override { c.activateAll(); }
};

class RunningLight_radial : public LampFx {
public:
    static const GLTypeDescriptor* getType();
    GLStr center;
    float speed = 0.0f;
    // Not the property: center above is the node name that data sets, while these coordinates have
    // no entry in the type record and are neither loaded nor saved.
    float centre[3] = {0.0f, 0.0f, 0.0f};
    void onActivate() override;
    void apply(SimpleLightController& c, bool activeWhenDone) override;
    bool isFinished(SimpleLightController& c) const override { return c.isFinished(); }
    void hold(SimpleLightController& c) override { c.activateAll(); }
};

class RunningLight_linear : public LampFx {
public:
    static const GLTypeDescriptor* getType();
    GLStr direction;
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    float speed = 0.0f;
    // Run-time values without a property, apart from X, Y and Z, which data sets.
    float inUse[3] = {0.0f, 0.0f, 0.0f};
    void onActivate() override;
    void apply(SimpleLightController& c, bool activeWhenDone) override;
};

// ---- Lamp lists

class LampListBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    struct MapEntry {
        Qd::s32 priority;
        // Borrowed: the lamp index owns the render controllers it creates, so dropping an entry
        // must not delete its controller.
        SimpleLightController* controller;
    };
    // Sorted by priority; equal priorities keep their insertion order.
    GLArray<MapEntry> controllerMap;

    // The base behaves as an empty list, so a loop up to getCount never reaches the null that
    // getLamp gives.
    virtual Qd::s32 getCount() { return 0; }
    virtual GLLight* getLamp(Qd::s32) { return nullptr; }

    // The map's controller of that priority, or null.
    SimpleLightController* findController(Qd::s32 priority) const;
    // Equal priorities are allowed; a second controller of priority 7 goes behind the first one.
    void insertController(Qd::s32 priority, SimpleLightController* controller);

    // The render controller that drives one lamp for one requester at one
    // priority: nameless requesters share one per lamp and priority, named
    // ones get their own. Null without a lamp index or a render light.
    static SimpleLightController* controllerFor(Qd::s32 priority, const GLStr& requesterName, GLEngine* engine,
                                                GLLight* lamp);
};

// Members may be lights or further lists, so data can form a tree or even a loop of lists. The
// expanded result is flat, which holds lights alone, and the two limits below bound the expansion.
class LampList : public LampListBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Members = 256;
    // Nesting depth and flat length a list takes; deeper or longer data is
    // cut (and logged).
    static constexpr Qd::s32 MaxNesting = 64;
    static constexpr Qd::s32 MaxLamps = 4096;
    // Unset slots stay null and have to be skipped. The type record registers this array with the
    // same Members constant, so resizing it changes the number of Lamp_ properties as well.
    LampListBase* Lamp[Members] = {};
    GLArray<GLLight*> flat;

    void onStart() override;
    Qd::s32 getCount() override;
    GLLight* getLamp(Qd::s32 i) override;

private:
    void build(Qd::s32 depth);
    Qd::u8 building_ = 0;
    Qd::u8 built_ = 0;
};

// Stands before the class body, so it works from the forward declaration. The text is the name
// published by the type record, "Light", not the C++ class name.
GL_OBJECT_PVP(GLObjectPVPGLLight, GLLight, "Light");

// A light is also a list of one, so it fits wherever a LampListBase pointer is expected, such as a
// LampList slot or a controller's lamplist. getLamp ignores its index and returns the light
// itself, which means getCount is what bounds a loop.
class GLLight : public LampListBase {
public:
    static const GLTypeDescriptor* getType();
    GLStr geometry;
    GLStr Altgeometry;
    float intensity = 1.4f;
    float onTime = 0.05f;
    float offTime = 0.1f;
    Qd::u8 skipTest = 0;
    GLUcs2 nameForTheOpMenu;
    Qd::u8 isFlasher = 0;
    Qd::u8 autoHide = 1;

    ~GLLight() override;
    Qd::s32 getCount() override { return 1; }
    GLLight* getLamp(Qd::s32) override { return this; }
    // Null as long as no render light has been made, so callers have to check it.
    Light1* getRenderLight() const { return render_; }

    void attach() override;
    void detach() override;
    void onStart() override;
    bool afterSnapshotRead() override;
    void reset() override;
    void setIntensity(float v);

private:
    // Functions called through the type record get their argument by address; this wrapper unpacks
    // it, and the fn wrappers of LampHandler do the same with Qd::s64.
    void fnSetIntensity(const float* v) { setIntensity(*v); }
    Light1* render_ = nullptr;
};

// ---- Light controllers

class GLLightControllerBase : public StateHolder, public GLTableLampController {
public:
    static const GLTypeDescriptor* getType();
    // The one property of this record that is flagged as saved. The render pointer has no
    // property, so a snapshot can carry this number but not the controller.
    Qd::s64 ControllerState = 0;
    LampFx* prg = nullptr;
    Qd::u8 autoOff = 1;
    Qd::s64 priority = 7;

    // Reads the render controller instead of a flag of its own. Where nameless requesters share a
    // render controller, this can therefore give 1 because another of them enabled it; without a
    // render controller it gives 0.
    Qd::s32 getStateInt() const override { return render && render->enabled ? 1 : 0; }
    double getStateFloat() const override { return getStateInt(); }
    void activate() override;
    void off() override;

    // Drops any pointer from before the start; until render is set again the state reads 0.
    void onStart() override { render = nullptr; }
    void beforeSnapshotWrite() override;
    bool afterSnapshotRead() override;
    void reset() override { off(); }

    SimpleLightController* render = nullptr;

protected:
    // autoOff alone is not enough: the priority must also be above 8. With the default priority of
    // 7 this is false even though autoOff is on, while 9 with autoOff gives true.
    bool doneReleases() const { return autoOff && priority32() > 8; }
    Qd::s32 priority32() const { return static_cast<Qd::s32>(static_cast<Qd::u32>(priority)); }
    void fnActivate() { activate(); }
    void fnOff() { off(); }
    // Gives LampHandler the protected helpers of a controller; it holds one itself in change.
    friend class LampHandler;
};

class SingleLightController : public GLLightControllerBase {
public:
    static const GLTypeDescriptor* getType();
    GLLight* lamp = nullptr;
    void onStart() override;
};

class GLLightController : public GLLightControllerBase {
public:
    static const GLTypeDescriptor* getType();
    LampListBase* lamplist = nullptr;
    // Render lights, held at run time without a property; data sets lamplist.
    GLArray<Light1*> lights;
    void onStart() override;
};

class ProcessableLightControllerForBetterFXs : public GLLightController, public GLProcessableBase {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    // Assigned while the type record is built in lamp_types.cpp, so it means nothing before
    // getType has run once.
    static Qd::s32 sigFxFinished;

    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    Qd::s32 getListIndex() const override { return 0; }
    void process(float dt) override;

    void onStart() override;
    void activate() override;
    void off() override;

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};

// ---- Lamp handlers

class LampHandler : public GLTarget, public GLResource, public GLResourceInterfaceBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 ChangePriority = 13;
    static constexpr Qd::s32 LateRestoreOrder = 42;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    // The snapshot's copy of states, which has no property of its own; beforeSnapshotWrite
    // refreshes it just before the write.
    GLArray<Qd::s32> StoredStates;
    GLArray<Qd::s32> Stack;
    GLResourceOwnerBase* PauserOwner = nullptr;
    LampListBase* lamps = nullptr;
    LampFx* OnFx = nullptr;
    LampFx* OffFx = nullptr;
    LampFx* BlinkFx = nullptr;
    LampFx* ChangeFx = nullptr;
    Qd::u8 autoOff = 1;
    Qd::s64 priority = 7;
    Qd::u8 ignoreWhenOwnerPaused = 0;

    // Run-time state: one render controller and one state per lamp.
    LampFx* effects[3] = {nullptr, nullptr, nullptr};
    GLArray<SimpleLightController*> controllers;
    // Runs parallel to controllers, with the same index for the same lamp. lampCount measures this
    // array, so the two must keep equal lengths.
    GLArray<Qd::s32> states;
    GLLightController* change = nullptr;

    GLTarget* getTarget() override { return this; }
    GLEngine* getEngine() override { return engine; }
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    Qd::s32 getListIndex() const override { return 2; }
    bool isExclusive() override { return false; }
    void onOwnerPause(bool) override;
    // Uses the same pop1 that table data can call, so a resume and a call from data draw on the
    // same saved levels.
    void onOwnerResume() override { pop1(); }
    void release(GLResource*) override;

    void onCreate() override;
    void onStart() override;
    void beforeSnapshotWrite() override { StoredStates = states; }
    bool afterSnapshotRead() override;
    void lateAfterSnapshotRead() override;
    void reset() override;

    void on(Qd::s64 i) { request(i, 1); }
    void off(Qd::s64 i) { request(i, 0); }
    void blink(Qd::s64 i) { request(i, 2); }
    // Published to data under the name "release"; in C++ that name belongs to the resource hook
    // above.
    void releaseLamp(Qd::s64 i);
    void setLevel(Qd::s64 n);
    void onlyOn(Qd::s64 i);
    void allOff();
    void allOn();
    void allBlink();
    void changeFx();
    void push1();
    void pop1();
    void releaseAllController();
    // Not published as a function, unlike releaseAllController, so data cannot call it by name.
    void releaseEverything();

private:
    bool gate();
    // A handler without a PauserOwner counts as never paused.
    bool ownerPaused() const { return PauserOwner && PauserOwner->isPaused(); }
    // The four legal values are -1, 0, 1 and 2; 3 or -2 fails the test.
    bool validState(Qd::s32 s) const { return s >= -1 && s <= 2; }
    Qd::s32 lampCount() const { return states.count(); }
    // Takes the index in the full 64 bits that data passes, while setLamp takes 32. The range has
    // to be checked before narrowing, since 4294967296 would otherwise turn into lamp 0.
    void request(Qd::s64 i, Qd::s32 s);
    void setLamp(Qd::s32 i, Qd::s32 s);
    // Takes the state without comparing; a state outside -1 .. 2 is -1.
    void take(Qd::s32 i, Qd::s32 s);
    void startChange();
    // Applies a saved level: lamps beyond the array keep theirs.
    void applyStates(const GLArray<Qd::s32>& saved);

    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
    void fnOn(const Qd::s64* i) { on(*i); }
    void fnOnlyOn(const Qd::s64* i) { onlyOn(*i); }
    void fnOff(const Qd::s64* i) { off(*i); }
    void fnBlink(const Qd::s64* i) { blink(*i); }
    void fnRelease(const Qd::s64* i) { releaseLamp(*i); }
    void fnSetLevel(const Qd::s64* n) { setLevel(*n); }
};

// This and the three types after it add no members. They differ from LampHandler in their type
// record, and nothing here ties the number in the name to a lamp count.
class LampHandlerX1 : public LampHandler {
public:
    static const GLTypeDescriptor* getType();
};
class LampHandlerX2 : public LampHandler {
public:
    static const GLTypeDescriptor* getType();
};
class LampHandlerX4 : public LampHandler {
public:
    static const GLTypeDescriptor* getType();
};
class LampHandlerX8 : public LampHandler {
public:
    static const GLTypeDescriptor* getType();
};

// ---- The global lamp on/off handler

class GlobalLampOnOffHandler : public GLTarget, public ButtonLampHandler {
public:
    static const GLTypeDescriptor* getType();
    using StateMap = GLKeyedMap<GLStr, Qd::s32>;
    // The saved form, state by list name; the entries in table hold controller pointers and have
    // no property.
    StateMap State;
    LampFx* OnFx = nullptr;
    LampFx* OffFx = nullptr;
    LampFx* BlinkFx = nullptr;
    Qd::s64 priority = 7;

    struct Entry {
        // The key shared with State, which lets a saved state be matched to its entry without any
        // pointer.
        GLStr name;
        SimpleLightController* controller;
        Qd::s32 state;
    };
    GLArray<Entry> table;

    // A list registered again is refused (one entry per name).
    void addLamp(GLTarget* lampList) override;
    Qd::s32 turnOn(GLTarget* lampList) override { return to(lampList, 1); }
    Qd::s32 turnOff(GLTarget* lampList) override { return to(lampList, 0); }
    Qd::s32 blink(GLTarget* lampList) override { return to(lampList, 2); }
    Qd::s32 release(GLTarget* lampList) override { return to(lampList, -1); }
    void setState(Qd::s32 s, GLTarget* lampList);

    void reset() override;
    void beforeSnapshotWrite() override;
    bool afterSnapshotRead() override;

private:
    Entry* find(const GLStr& name);
    // -1 for a list never added.
    Qd::s32 to(GLTarget* lampList, Qd::s32 s);
    Qd::u8 unsorted_ = 0;
};


