// Display interfaces and events. A display interface ("DMInterface") owns
// what it shows (animations and run-time messages), has a priority, and
// reports the end of every showing back to the event that started it. An
// event ("Event") bundles a message, an animation, a sound, a lamp and a
// score. Reports are synchronous and may re-enter the interface: the
// forwarding depth, the chain list "Cleared" and the event queue keep that
// orderly.
#pragma once
#include "logic/blocks/state_holder.h"
#include "logic/core/emit.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/map_providers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/table_parts.h"
#include "table/dmd/dmd_animation.h"
#include "table/dmd/dmd_collections.h"
#include "table/balls/ball_services.h"
#include "table/dmd/dmd_messages.h"

#include <string>

class DMInterface;
class DMInterfaceBase;
class DotMatrix;
class Event;
class GLResourceOwnerBase;

// The value of the display signals.
struct DMI_AND_Data_Ref {
    DMInterface* dmi = nullptr;
    GLUcs2 data;
};

// Connection call of a signal that carries a DMI_AND_Data_Ref.
inline void glEmitDMIAndDataRef(const GLConnection& c, const DMI_AND_Data_Ref* v) { glEmit(c, v); }
inline void glEmitDMIAndDataRef(const GLTarget* emitter, Qd::s32 signal, const DMI_AND_Data_Ref* v) {
    glEmitSignal(emitter, signal, v);
}
// "DMI_AND_Data_Ref[name,'data']", "none" for an empty part.
std::string dmRefText(const DMI_AND_Data_Ref& v);

// What the display logic needs of the table that owns its engine: the event
// index, the score board and the table model's nodes. A table logic root
// offers them itself; an engine that implements this interface (tests,
// tools) offers its own.
class DmTableServices {
public:
    virtual ~DmTableServices() = default;
    virtual void registerEvent(const GLStr& name, Event* event) = 0;
    virtual Event* findEvent(const GLStr& name) = 0;
    virtual void addScore(Qd::s64 points, const void* node, bool millions) = 0;
    // A node of the table model by name, null when missing.
    virtual const void* findModelNode(const GLStr& name) = 0;
};

// The score board's side of the display (the score board logic type
// implements it next to its table interface).
class DmScoreBoard {
public:
    virtual ~DmScoreBoard() = default;
    virtual void addScore(Qd::s64 points, const void* node, bool millions) = 0;
};

// The table model's nodes by name (the play table implements it); the
// node is handed back to the same play table with a score pop-up.
class DmModelNodes {
public:
    virtual ~DmModelNodes() = default;
    virtual const void* findModelNode(const GLStr& name) = 0;
};

void dmRegisterEvent(GLEngine* engine, const GLStr& name, Event* event);
Event* dmFindEvent(GLEngine* engine, const GLStr& name);
void dmAddScore(GLEngine* engine, Qd::s64 points, const void* node, bool millions);
const void* dmFindModelNode(GLEngine* engine, const GLStr& name);
// Whether the engine's table has a model to look nodes up in.
bool dmHasModelNodes(GLEngine* engine);
// The score as display text, digits grouped by three ("-" before a
// negative score); whole millions in words.
GLUcs2 dmScoreText(GLEngine& engine, Qd::s64 score);
// Calls a registered void function of an object by name (lamp "activate",
// sample "play"); nothing without the object or the function.
void dmCallFunction(GLTarget* object, const char* function);
// "BALL" in any letter case.
bool dmIsBallGeometry(const GLStr& name);

// ---- Value providers

GL_OBJECT_PVP(GLObjectPVPEvent, Event, "Event");
GL_OBJECT_PVP(GLObjectPVPDMInterfaceBase, DMInterfaceBase, "DMInterfaceBase");
GL_OBJECT_PVP(GLObjectPVPDMInterface, DMInterface, "DMInterface");

// {event, data}: buffer form a 16-bit event index (0xFFFF none; an index
// past the engine's objects reads as none) then the data text.
class GLDMIEventEntryPVP : public GLPropertyValueProvider<DMIEventEntry> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("DMIEventEntry"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("DMIEventEntry"); }
    void toText(GLStr& out, GLBlockAllocator& allocator, const DMIEventEntry& value) const override;
    DMIEventEntry fromText(GLEngine*, const GLToken&) override { return DMIEventEntry{}; }
    void writeBuffer(DataBufferStream& stream, const DMIEventEntry& value, Qd::u32 version) const override;
    void readBuffer(GLEngine* engine, DataBufferStream& stream, DMIEventEntry& destination,
                    Qd::u32 version) override;
    int compare(const DMIEventEntry& a, const DMIEventEntry& b) const override;
};
bool operator==(const DMIEventEntry& a, const DMIEventEntry& b);

// ---- Interfaces

class DMInterfaceBase : public StateHolder, public GLTableDisplayInterface {
public:
    static const GLTypeDescriptor* getType();

    Qd::s32 Priority = 0;
    bool Run = false;
    GLResourceOwnerBase* Owner = nullptr;
    Qd::s64 priorityDelta = 0;
    bool userClearAllowed = false;
    bool stopProcess = true;
    bool delayedPaint = false;
    DotMatrix* display = nullptr;

    Qd::s32 priority() const override { return Priority; }
    void setDisplay(GLTableDisplay* table) override;

    void onStart() override;
    bool afterSnapshotRead() override;

    virtual void setPriority(Qd::s64 value);
    virtual void resetContents(DotMatrix*) {}
    virtual bool paint(DotMatrix*) { return false; }
    virtual void update() {}
    virtual void showEvent(Event*, const GLUcs2&) {}
    virtual void removeAllAnimations() {}
    virtual void addAnimation(DotmatrixAnimation*) {}
    virtual void removeAnimation(DotmatrixAnimation*) {}
    virtual void clear() {}
    virtual bool isIdle() { return false; }
    virtual bool getClearIfNotVisible() { return false; }
    virtual void listContents() {}
    // At least one animation or message is shown.
    virtual bool holdsContent() const { return false; }

    // Run on: joins the display's active list; off: leaves it.
    void setRun(bool on);
    // The table's display object, looked up when not known yet (the table
    // root makes it after the logic has started).
    DotMatrix* displayObject();

    void fnSetPriority(const Qd::s64* v) { setPriority(*v); }
    // The "Priority" property setter: as setPriority.
    static void* prioritySetter(GLTarget* o, Qd::u16, const void* v);
};

class DMInterface : public DMInterfaceBase, public BallScoreDisplay {
public:
    static const GLTypeDescriptor* getType();

    using AnimSounds = GLKeyedMap<DotmatrixAnimation*, bool>;
    using AnimEnds = GLKeyedMap<DotmatrixAnimation*, DMIEventEntry>;
    using MsgEnds = GLKeyedMap<GLPtr<MsgBase>, DMIEventEntry>;

    GLArray<Event*> Cleared;
    GLArray<DotmatrixAnimation*> Anims;
    GLArray<GLPtr<MsgBase>> Messages;
    AnimSounds AnimSoundsPlayed;
    AnimEnds AnimEnd;
    MsgEnds MsgEnd;
    bool ClearIfNotVisible = true;
    bool usingEventQueue = false;

    // Run-time state.
    Qd::s32 depth = 0;
    DMIEventEntry rememberedEnd;
    DMIEventEntry lastForwarded;
    GLArray<DMIEventEntry> queue;

    static Qd::s32 sigFinished;

    void onStart() override;
    void beforeSnapshotRead() override;
    bool afterSnapshotRead() override;
    void lateAfterSnapshotRead() override { clear(); }
    void reset() override { resetContents(display); }
    Qd::s32 getStateInt() const override;
    double getStateFloat() const override { return getStateInt(); }

    void resetContents(DotMatrix* dm) override;
    bool paint(DotMatrix* dm) override;
    void update() override;
    void showEvent(Event* event, const GLUcs2& data) override;
    void removeAllAnimations() override;
    void addAnimation(DotmatrixAnimation* animation) override;
    void removeAnimation(DotmatrixAnimation* animation) override;
    void clear() override;
    bool isIdle() override;
    bool getClearIfNotVisible() override { return ClearIfNotVisible; }
    void listContents() override;
    bool holdsContent() const override { return !Anims.empty() || !Messages.empty(); }

    // ---- The ball manager's score display: five message slots, each a
    // run-time message of a Message definition that stays until it is
    // taken off (no lifetime timer).
    void clearMessages() override { clear(); }
    void makeMessage(BallScoreMessage slot, GLTarget* definition) override;
    void showMessage(BallScoreMessage slot) override;
    void setMessageText(BallScoreMessage slot, const GLUcs2& text) override;
    bool hasMessage(BallScoreMessage slot) const override;
    bool adoptMessage(BallScoreMessage slot, GLTarget* definition) override;
    bool isRunning() const override { return Run; }
    void start() override { setRun(true); }
    const GLPtr<MsgBase>& scoreMessage(BallScoreMessage slot) const {
        return scoreMessages_[static_cast<Qd::s32>(slot)];
    }

    bool isAvailable();
    void startAnimation(DotmatrixAnimation* animation);
    void addMessage(const GLPtr<MsgBase>& message);
    // The forwarding of an event that is not shown; false when it only
    // reported "eventSkipped".
    bool forward(Event* event, const GLUcs2& data);
    void drainEventQueue();
    void clearWithoutMessageQueue();
    // Drops the entries of the containers that name no object.
    void dropEmptyEntries();

private:
    GLPtr<MsgBase> scoreMessages_[static_cast<Qd::s32>(BallScoreMessage::Count)];
    GLArray<DotmatrixAnimation*> animScratch_;
    GLArray<GLPtr<MsgBase>> msgScratch_;

    void show(Event* event, GLUcs2 data);
    DMIEventEntry takeMessageEnd(const GLPtr<MsgBase>& message);
    void reportAnimationEnd(const DMIEventEntry& entry, bool natural);
    void reportMessageEnd(const DMIEventEntry& entry, bool checkLast, bool natural);
    void fire(Event* event, Qd::s32 signal, const GLUcs2& data);
    void awardScore(Event* event, GLUcs2& data);
    void leaveList();
};

// ---- Events

class Event : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    DMInterfaceBase* target = nullptr;
    bool OnlyShowIfAvailable = true;
    DotmatrixMessageClip* messageClip = nullptr;
    bool alwaysPlaySound = false;
    bool disableForward = false;
    bool endReport_Only_NaturalDeath = false;
    MessageBase* msg = nullptr;
    GLTarget* lamp = nullptr;
    DotmatrixAnimation* animation = nullptr;
    GLTarget* sound = nullptr;
    Qd::s64 score = 0;
    GLStr scoreGeometry;

    static Qd::s32 sigEventSkipped, sigEmitted, sigAnimEnd, sigMsgEnd, sigAnimCleared, sigMsgCleared,
        sigLastMessageEnd;

    void attach() override;
    void onStart() override;

    void emit_on_this(const DMI_AND_Data_Ref* ref);
    bool forward(DMInterface* interface, const GLUcs2& data);
    bool connected(Qd::s32 signal) const { return getConnection(signal).receiver != nullptr; }
};

// Shows an event on the interface its own "target" names, else on the
// given one; a base interface that is not a DMInterface ignores it.
void dmShowOn(Event* found, DMInterfaceBase* fallback, const GLUcs2& data);
