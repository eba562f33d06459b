/*
 * Decides whether a display event is shown, queued or only forwarded, and carries its showing
 * through to the end signals. DMInterface::showEvent makes the choice: show starts the animation
 * and message and records {event, data} under them in AnimEnd and MsgEnd, while forward fires the
 * signals without displaying. update finds what has finished, takes its record out and reports it;
 * clear ends everything through the same two maps. Signal receivers may call back in, so lists are
 * copied or changed before a report, and depth stays above zero while a forward or clear runs. The
 * free functions first ask the engine itself for table services, then its GLTable.
 */
#include "table/dmd/dmd_interface.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/dmd/dmd_display.h"

#include <cmath>
#include <cstring>

// ---- Table services

namespace {
// Keeps the low 32 bits by way of unsigned types: 0x100000005 gives 5 and 0xFFFFFFFF gives -1.
Qd::s32 low32(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v))); }
// Encodes each 16-bit unit on its own in one to three bytes: 0xE9 is below 0x800, so it becomes
// 0xC3 0xA9.
std::string utf8Of(const GLUcs2& s) {
    std::string out;
    for (Qd::s32 i = 0; i < s.length; ++i) {
        Qd::u16 u = s.text[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}
} // namespace

std::string dmRefText(const DMI_AND_Data_Ref& v) {
    std::string s = "DMI_AND_Data_Ref[";
    s += v.dmi ? std::string(v.dmi->name.text, static_cast<size_t>(v.dmi->name.length)) : "none";
    s += ',';
    s += v.data.isEmpty() ? "none" : "'" + utf8Of(v.data) + "'";
    s += ']';
    return s;
}

// An engine that offers DmTableServices takes precedence over a GLTable; with neither, or a null
// engine, the casts give null and nothing happens.
void dmRegisterEvent(GLEngine* engine, const GLStr& name, Event* event) {
    if (auto* own = dynamic_cast<DmTableServices*>(engine))
        own->registerEvent(name, event);
    else if (auto* table = dynamic_cast<GLTable*>(engine))
        table->addEvent(name, event);
}

Event* dmFindEvent(GLEngine* engine, const GLStr& name) {
    if (auto* own = dynamic_cast<DmTableServices*>(engine))
        return own->findEvent(name);
    if (auto* table = dynamic_cast<GLTable*>(engine))
        return dynamic_cast<Event*>(table->findEvent(name));
    return nullptr;
}

// Without own services the points reach the score board only if the table's scoreBoard object also
// implements DmScoreBoard.
void dmAddScore(GLEngine* engine, Qd::s64 points, const void* node, bool millions) {
    if (auto* own = dynamic_cast<DmTableServices*>(engine)) {
        own->addScore(points, node, millions);
        return;
    }
    if (auto* table = dynamic_cast<GLTable*>(engine))
        if (auto* board = dynamic_cast<DmScoreBoard*>(table->scoreBoard))
            board->addScore(points, node, millions);
}

namespace {
// Null when the engine is no GLTable or its play table offers no nodes by name.
DmModelNodes* modelOf(GLEngine* engine) {
    auto* table = dynamic_cast<GLTable*>(engine);
    return table ? dynamic_cast<DmModelNodes*>(table->playTable) : nullptr;
}
} // namespace

const void* dmFindModelNode(GLEngine* engine, const GLStr& name) {
    if (auto* own = dynamic_cast<DmTableServices*>(engine))
        return own->findModelNode(name);
    DmModelNodes* model = modelOf(engine);
    return model ? model->findModelNode(name) : nullptr;
}

// Lets a caller tell a node missing from a model apart from a table that has no model at all.
bool dmHasModelNodes(GLEngine* engine) {
    return dynamic_cast<DmTableServices*>(engine) != nullptr || modelOf(engine) != nullptr;
}

GLUcs2 dmScoreText(GLEngine& engine, Qd::s64 score) {
    if (score >= 0)
        return glFormatScore(engine, static_cast<Qd::u64>(score), true);
    // The magnitude is taken in unsigned arithmetic, because negating the smallest 64-bit value
    // would overflow: for -1500 the subtraction wraps round to 1500.
    GLUcs2 digits = glFormatScore(engine, 0 - static_cast<Qd::u64>(score), true);
    Qd::u16 units[160];
    // At most 159 units are copied, which leaves one of the 160 for the minus sign.
    Qd::s32 n = digits.length < 159 ? digits.length : 159;
    units[0] = '-';
    std::memcpy(units + 1, digits.text, static_cast<size_t>(n) * sizeof(Qd::u16));
    GLUcs2 out;
    out.assign(units, n + 1);
    return out;
}

void dmCallFunction(GLTarget* object, const char* function) {
    if (!object)
        return;
    Qd::s32 f = object->findFunction(GLStr::fromText(function));
    if (f < 0)
        return;
    // The function takes no argument, but the call still hands over a valid pointer, here to a
    // constant zero.
    static const Qd::u64 none = 0;
    const GLFunctionDescriptor& d = object->type->functions[f];
    if (d.call.function)
        d.call.function(object, d.call.index, &none);
}

bool dmIsBallGeometry(const GLStr& name) {
    // The length is tested first, so the loop reads only characters the name has.
    if (name.length != 4)
        return false;
    static const char ball[] = "BALL";
    for (Qd::s32 i = 0; i < 4; ++i) {
        char c = name.text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != ball[i])
            return false;
    }
    return true;
}

// The event's own target wins over the fallback; with neither, or without an event, nothing is
// shown.
void dmShowOn(Event* found, DMInterfaceBase* fallback, const GLUcs2& data) {
    if (!found)
        return;
    DMInterfaceBase* on = found->target ? found->target : fallback;
    if (on)
        on->showEvent(found, data);
}

// ---- {event, data} provider

namespace {
// Built on first use and shared by the reader and the writer below, so both use the same text
// format.
GLUcs2PVP& entryTextProvider() {
    static GLUcs2PVP provider;
    return provider;
}
// Orders by name bytes over the common length, then the shorter name first; a missing event sorts
// before a present one. "AB" against "ABC" is equal over two bytes, so the lengths decide and give
// -1.
int compareNames(const Event* a, const Event* b) {
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    Qd::s32 n = a->name.length < b->name.length ? a->name.length : b->name.length;
    int c = n ? std::memcmp(a->name.text, b->name.text, static_cast<size_t>(n)) : 0;
    if (c)
        return c < 0 ? -1 : 1;
    return (a->name.length > b->name.length) - (a->name.length < b->name.length);
}
} // namespace

void GLDMIEventEntryPVP::toText(GLStr& out, GLBlockAllocator&, const DMIEventEntry& value) const {
    std::string s = "{";
    if (value.event)
        s.append(value.event->name.text, static_cast<size_t>(value.event->name.length));
    else
        s += "None";
    s += ',';
    s += utf8Of(value.data);
    s += '}';
    out.assign(s.data(), static_cast<Qd::s32>(s.size()));
}

// Index first, then text: readBuffer must take them in the same order or the rest of the stream
// shifts.
void GLDMIEventEntryPVP::writeBuffer(DataBufferStream& stream, const DMIEventEntry& value, Qd::u32 version) const {
    GLObjectPVPDetail::writeIndex(stream, value.event);
    entryTextProvider().writeBuffer(stream, value.data, version);
}

void GLDMIEventEntryPVP::readBuffer(GLEngine* engine, DataBufferStream& stream, DMIEventEntry& destination,
                                    Qd::u32 version) {
    // A short record or an index past the objects gives no event.
    GLTarget* o = GLObjectPVPDetail::findByIndex(engine, GLObjectPVPDetail::readIndex(stream));
    // An index that names an object of another type also ends as no event; the text is read in
    // either case, so the stream stays in step.
    destination.event = dynamic_cast<Event*>(o);
    entryTextProvider().readBuffer(engine, stream, destination.data, version);
}

// Orders by event name alone and leaves the data out, unlike operator== below, which also needs
// equal data.
int GLDMIEventEntryPVP::compare(const DMIEventEntry& a, const DMIEventEntry& b) const {
    return compareNames(a.event, b.event);
}

// Two entries without an event are equal when their data is.
bool operator==(const DMIEventEntry& a, const DMIEventEntry& b) {
    if ((a.event == nullptr) != (b.event == nullptr))
        return false;
    if (a.event && compareNames(a.event, b.event) != 0)
        return false;
    return a.data.equals(b.data);
}

// ---- DMInterfaceBase

void DMInterfaceBase::setDisplay(GLTableDisplay* table) {
    // A display of another type leaves the one already known in place.
    if (auto* dm = dynamic_cast<DotMatrix*>(table))
        display = dm;
}

void DMInterfaceBase::onStart() {
    if (DotMatrix* dm = dmDisplayOf(engine))
        display = dm;
    restoreOrder = 42;
}

DotMatrix* DMInterfaceBase::displayObject() {
    if (!display)
        display = dmDisplayOf(engine);
    return display;
}

// Only a running interface sits in the display's active list, so only then does a new priority
// call for sorting.
void DMInterfaceBase::setPriority(Qd::s64 value) {
    Priority = low32(value);
    DotMatrix* dm = Run ? displayObject() : nullptr;
    if (dm)
        dm->sortActive();
}

void DMInterfaceBase::setRun(bool on) {
    if (on == Run)
        return;
    // Stored before the display is looked up, so the state holds even while there is no display to
    // join; a later afterSnapshotRead tells the display.
    Run = on;
    DotMatrix* dm = displayObject();
    if (!dm)
        return;
    if (on)
        dm->activate(this);
    else
        dm->deactivate(this);
}

// Brings the display's active list in line with the restored Run and Priority. setRun would not do
// here: it returns early when Run already has the wanted value.
bool DMInterfaceBase::afterSnapshotRead() {
    if (DotMatrix* dm = displayObject()) {
        dm->sortActive();
        if (Run)
            dm->activate(this);
        else
            dm->deactivate(this);
    }
    return false;
}

// The property value is read as 32 bits, unlike the 64-bit argument of fnSetPriority. The call is
// virtual, so an override of setPriority applies here too.
void* DMInterfaceBase::prioritySetter(GLTarget* o, Qd::u16, const void* v) {
    static_cast<DMInterfaceBase*>(o)->setPriority(*static_cast<const Qd::s32*>(v));
    return nullptr;
}

// ---- DMInterface

Qd::s32 DMInterface::sigFinished = -1;

void DMInterface::onStart() {
    DMInterfaceBase::onStart();
    depth = 0;
    Cleared.clear();
    // With an owner of priority 100 and a delta of 5 the result is 105. Without an owner the delta
    // is the priority itself, and a delta of 0 is replaced by 25.
    if (Owner) {
        Priority = static_cast<Qd::s32>(Owner->priority) + low32(priorityDelta);
    } else {
        if (priorityDelta == 0)
            priorityDelta = 25;
        Priority = low32(priorityDelta);
    }
    // Priority was written directly, not through setPriority, so the active list has to be sorted
    // here.
    DotMatrix* dm = Run ? displayObject() : nullptr;
    if (dm)
        dm->sortActive();
}

// 4 while a forward or clear is in progress; otherwise 1 for animations plus 2 for messages, so
// both together give 3.
Qd::s32 DMInterface::getStateInt() const {
    if (depth > 0)
        return 4;
    return (Messages.empty() ? 0 : 2) | (Anims.empty() ? 0 : 1);
}

// The value lives on this function's stack, so a receiver that needs it after the emit must copy
// it.
void DMInterface::fire(Event* event, Qd::s32 signal, const GLUcs2& data) {
    DMI_AND_Data_Ref value{this, data};
    glEmitDMIAndDataRef(event, signal, &value);
}

void DMInterface::leaveList() { setRun(false); }

namespace {
// Guards the index into scoreMessages_ against negative values and against Count and above.
bool inSlots(BallScoreMessage slot) {
    return static_cast<Qd::s32>(slot) >= 0 && slot < BallScoreMessage::Count;
}
} // namespace

// Fills a slot with a fresh message that has no text yet; setMessageText supplies it later. A
// definition that is not a MessageBase empties the slot. The slot keeps its message after it
// leaves Messages, so showMessage can add it again.
void DMInterface::makeMessage(BallScoreMessage slot, GLTarget* definition) {
    if (!inSlots(slot))
        return;
    GLPtr<MsgBase>& held = scoreMessages_[static_cast<Qd::s32>(slot)];
    auto* message = dynamic_cast<MessageBase*>(definition);
    if (!message) {
        held.reset();
        return;
    }
    GLPtr<MsgBase> made = message->createRuntimeMessage(nullptr, nullptr, GLUcs2());
    if (made) {
        made->Timer.reset();
        made->setText(GLUcs2());
    }
    held = made;
}

// An empty slot does no harm, as addMessage ignores a null pointer.
void DMInterface::showMessage(BallScoreMessage slot) {
    if (inSlots(slot))
        addMessage(scoreMessages_[static_cast<Qd::s32>(slot)]);
}

void DMInterface::setMessageText(BallScoreMessage slot, const GLUcs2& text) {
    if (inSlots(slot))
        if (MsgBase* m = scoreMessages_[static_cast<Qd::s32>(slot)].get())
            m->setText(text);
}

// Looks for a message on display whose Key is the definition's name and lets the slot share it, so
// setMessageText then changes the text being shown. When none is found the slot keeps what it had.
bool DMInterface::adoptMessage(BallScoreMessage slot, GLTarget* definition) {
    if (!inSlots(slot) || !definition)
        return false;
    for (const GLPtr<MsgBase>& m : Messages)
        if (m && m->Key.equals(definition->name)) {
            scoreMessages_[static_cast<Qd::s32>(slot)] = m;
            return true;
        }
    return false;
}

bool DMInterface::hasMessage(BallScoreMessage slot) const {
    return inSlots(slot) && scoreMessages_[static_cast<Qd::s32>(slot)].get() != nullptr;
}

// Only a different current interface that holds content and has at least this priority blocks the
// display. If it has priority 50, an interface with 50 or 25 is refused and one with 60 is not.
bool DMInterface::isAvailable() {
    DotMatrix* dm = displayObject();
    DMInterfaceBase* cur = dm ? dm->current : nullptr;
    if (!cur || cur == this)
        return true;
    return !(cur->Priority >= Priority && cur->holdsContent());
}

void DMInterface::showEvent(Event* event, const GLUcs2& data) {
    if (!event)
        return;
    GLUcs2 own = data; // the caller's text may live in a queue entry
    // An event that arrives during a forward or clear, or behind waiting events, is not shown at
    // once, which keeps the order of arrival. It waits if the queue is in use, else it is
    // forwarded.
    if (depth > 0 || !queue.empty()) {
        if (usingEventQueue)
            queue.append(DMIEventEntry{event, own});
        else
            forward(event, own);
        return;
    }
    if (!event->OnlyShowIfAvailable || isAvailable())
        show(event, own);
    else
        forward(event, own);
}

// Empty data is replaced by the score text in the caller's variable, so the message and signals
// that follow carry it; given data stays as it is.
void DMInterface::awardScore(Event* event, GLUcs2& data) {
    if (data.isEmpty())
        data = dmScoreText(*engine, event->score);
    const void* node = event->scoreGeometry.isEmpty() ? nullptr : dmFindModelNode(engine, event->scoreGeometry);
    dmAddScore(engine, event->score, node, true);
}

void DMInterface::show(Event* event, GLUcs2 data) {
    // A real showing ends any chain of forwarded events, so events skipped as repeats may run
    // again.
    Cleared.clear();
    setRun(true);
    if (event->score > 0)
        awardScore(event, data);
    // The event's light controller plays its effect.
    if (auto* lamp = dynamic_cast<GLTableLampController*>(event->lamp))
        lamp->activate();
    if (event->sound)
        dmCallFunction(event->sound, "play");
    if (DotmatrixAnimation* anim = event->animation) {
        // The end is recorded only when something listens for it. An entry that an earlier event
        // left under the same animation is replaced without a report.
        if (event->connected(Event::sigAnimEnd)) {
            AnimEnd.erase(anim);
            AnimEnd.insert(anim, DMIEventEntry{event, data});
        }
        startAnimation(anim);
    }
    if (event->msg) {
        GLPtr<MsgBase> message = event->msg->createRuntimeMessage(event->animation, event->messageClip, data);
        if (message.get()) {
            if (event->connected(Event::sigMsgEnd) || event->connected(Event::sigLastMessageEnd)) {
                // A message already recorded ends its earlier showing first. The entry is copied
                // and erased before the report, because a receiver may change the map; checkLast
                // is off as the message is about to be added again.
                if (MsgEnds::Entry* old = MsgEnd.findEntry(message)) {
                    DMIEventEntry taken = old->value;
                    MsgEnd.erase(message);
                    reportMessageEnd(taken, false, false);
                }
                MsgEnd.insert(message, DMIEventEntry{event, data});
            }
            addMessage(message);
        }
    }
    // Comes last, so receivers find the animation and message already started and see the score
    // text in data.
    fire(event, Event::sigEmitted, data);
}

// Lets chains go on when an event is not displayed: it fires the emitted and end signals at once,
// as if the showing had begun and ended in this call. Receivers may forward further events from
// inside these signals, which nests the calls and raises depth.
bool DMInterface::forward(Event* event, const GLUcs2& arrived) {
    if (!event)
        return false;
    if (event->disableForward) {
        glSignalVoid(event, Event::sigEventSkipped);
        return false;
    }
    GLUcs2 data = arrived;
    // An empty Cleared means a new chain starts here, so waiting events and the remembered end are
    // dropped.
    if (Cleared.empty()) {
        queue.clear();
        rememberedEnd = DMIEventEntry{};
    }
    // Set before the repeat test, so a skipped event also counts as the last one. In a chain A, B,
    // A the second A stops the recursion, and A gets sigLastMessageEnd once the outermost call
    // finishes.
    lastForwarded = DMIEventEntry{event, data};
    for (Event* e : Cleared)
        if (e == event) {
            glSignalVoid(event, Event::sigEventSkipped);
            return false;
        }
    Cleared.append(event);
    ++depth;
    fire(event, Event::sigEmitted, data);
    if (event->alwaysPlaySound) {
        dmCallFunction(event->sound, "play");
        if (event->animation)
            dmCallFunction(event->animation->sound, "play");
    }
    // Awarded after sigEmitted, so when data came empty only the end reports below carry the score
    // text.
    if (event->score != 0)
        awardScore(event, data);
    if (event->animation)
        reportAnimationEnd(DMIEventEntry{event, data}, true);
    if (event->msg)
        fire(event, Event::sigMsgEnd, data);
    // Only the outermost call closes the chain. The last entry is copied because a receiver may
    // start a new forward that overwrites lastForwarded.
    if (--depth == 0) {
        Cleared.clear();
        DMIEventEntry last = lastForwarded;
        if (last.event && !last.event->endReport_Only_NaturalDeath)
            fire(last.event, Event::sigLastMessageEnd, last.data);
    }
    // With the queue in use and depth still above zero, showEvent just queues these events again;
    // they get their turn when depth is back at zero.
    drainEventQueue();
    return true;
}

void DMInterface::drainEventQueue() {
    if (queue.empty())
        return;
    GLArray<DMIEventEntry> taken;
    // The queue must be empty before the loop, since showEvent puts events back while others wait.
    // The local list also stays valid when receivers queue more.
    std::swap(taken, queue);
    for (const DMIEventEntry& e : taken)
        showEvent(e.event, e.data);
}

// A natural end fires sigAnimEnd. A forced one does so too, unless the event accepts only natural
// ends; then it fires sigAnimCleared.
void DMInterface::reportAnimationEnd(const DMIEventEntry& entry, bool natural) {
    if (!entry.event)
        return;
    if (natural || !entry.event->endReport_Only_NaturalDeath)
        fire(entry.event, Event::sigAnimEnd, entry.data);
    else
        fire(entry.event, Event::sigAnimCleared, entry.data);
}

void DMInterface::reportMessageEnd(const DMIEventEntry& entry, bool checkLast, bool natural) {
    if (!entry.event)
        return;
    if (natural || !entry.event->endReport_Only_NaturalDeath) {
        fire(entry.event, Event::sigMsgEnd, entry.data);
        // Tested after sigMsgEnd has fired, so a receiver that adds a new message holds back
        // sigLastMessageEnd.
        if (checkLast && Messages.empty())
            fire(entry.event, Event::sigLastMessageEnd, entry.data);
    } else {
        fire(entry.event, Event::sigMsgCleared, entry.data);
    }
}

namespace {
// Two empty keys are equal, and memcmp is not called for them, as their text may be null.
bool sameKey(const GLStr& a, const GLStr& b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0);
}
} // namespace

// Adds a message and removes those it displaces. One with the same key goes without an end report;
// older ones end with a report, unless the new message is ReplaceOnly.
void DMInterface::addMessage(const GLPtr<MsgBase>& message) {
    if (!message.get())
        return;
    // Held by its own pointer, since a report below may reassign the slot that the reference
    // names.
    GLPtr<MsgBase> added = message;
    added->First = true;
    for (Qd::s32 i = 0; i < Messages.count();) {
        GLPtr<MsgBase> held = Messages[i];
        if (!held.get() || sameKey(held->Key, added->Key)) {
            Messages.removeAt(i);
            MsgEnd.erase(held);
            continue;
        }
        // First stays set until the next update, so messages added between two updates share the
        // display: A and B added together both stay, and C added after an update ends them both.
        if (held->First || added->ReplaceOnly) {
            ++i;
            continue;
        }
        // Reports may re-enter and change the list; the ended message has
        // left it, so index i already names the next one.
        DMIEventEntry ended = takeMessageEnd(held);
        // The new message is not in the list yet, so ending the only held one also fires
        // sigLastMessageEnd, unless a receiver adds another first.
        reportMessageEnd(ended, true, true);
    }
    Messages.append(added);
}

// Takes the message out of both Messages and MsgEnd before the caller reports, so a receiver can
// show it again. Without a record the result names no event, which reportMessageEnd ignores.
DMIEventEntry DMInterface::takeMessageEnd(const GLPtr<MsgBase>& message) {
    // The reference may name the list element removed below; this copy keeps the message alive
    // until the map has been searched.
    GLPtr<MsgBase> keep = message;
    for (Qd::s32 i = 0; i < Messages.count(); ++i)
        if (Messages[i].get() == keep.get()) {
            Messages.removeAt(i);
            break;
        }
    DMIEventEntry out;
    if (MsgEnds::Entry* e = MsgEnd.findEntry(keep)) {
        out = e->value;
        MsgEnd.erase(keep);
    }
    return out;
}

// The list holds an animation once, so removeAnimation can stop at the first match.
void DMInterface::addAnimation(DotmatrixAnimation* animation) {
    if (!animation)
        return;
    bool present = false;
    for (DotmatrixAnimation* a : Anims)
        present = present || a == animation;
    if (!present)
        Anims.append(animation);
    animation->addInterface(this);
}

void DMInterface::removeAnimation(DotmatrixAnimation* animation) {
    for (Qd::s32 i = 0; i < Anims.count(); ++i)
        if (Anims[i] == animation) {
            Anims.removeAt(i);
            break;
        }
    if (animation)
        animation->removeInterface(this);
}

// Detaches the animations without any report and leaves AnimEnd alone; callers handle that map
// themselves.
void DMInterface::removeAllAnimations() {
    for (DotmatrixAnimation* a : Anims)
        if (a)
            a->removeInterface(this);
    Anims.clear();
}

// The animation must not be null. Its subtitle is added as a message only when the display has
// subtitles switched on.
void DMInterface::startAnimation(DotmatrixAnimation* animation) {
    addAnimation(animation);
    DotMatrix* dm = displayObject();
    if (animation->subtitle && dm && dm->subtitles)
        addMessage(animation->subtitle->createRuntimeMessage(animation, nullptr, GLUcs2()));
    // Forgets that the sound was played, so update plays it again for this new run.
    AnimSoundsPlayed.erase(animation);
    animation->restart();
    if (DotMatrixMovie* movie = animation->getMovie()) {
        movie->rewind();
        movie->start();
    }
}

// Advances the bookkeeping in a fixed order: animations, then messages, then the decision whether
// the interface keeps running.
void DMInterface::update() {
    // The loop runs over a copy, because receivers of the end signal may start or remove
    // animations.
    animScratch_.clear();
    for (DotmatrixAnimation* a : Anims)
        animScratch_.append(a);
    for (DotmatrixAnimation* anim : animScratch_) {
        if (!anim)
            continue;
        DotMatrixMovie* movie = anim->getMovie();
        if (movie && movie->active) {
            // A locked frame is written back on every update, which holds the movie in place while
            // it stays active.
            if (anim->LockedFrame >= 0) {
                movie->position = static_cast<float>(anim->LockedFrame);
                movie->speed = std::fabs(movie->speed);
            }
            // The mark in AnimSoundsPlayed limits the sound to once per start, even if the movie
            // stands on the sound frame for several updates.
            if (anim->sound && !AnimSoundsPlayed.findEntry(anim)) {
                if (movie->getCurrentFrame() == anim->getSoundFrame()) {
                    dmCallFunction(anim->sound, "play");
                    AnimSoundsPlayed.set(anim, true);
                }
            }
            continue;
        }
        // Ended by itself (an animation without a movie has nothing to show).
        removeAnimation(anim);
        // The record is copied and erased before the signal, so a receiver can start the same
        // animation and record a new end.
        DMIEventEntry ended;
        if (AnimEnds::Entry* e = AnimEnd.findEntry(anim)) {
            ended = e->value;
            AnimEnd.erase(anim);
        }
        AnimSoundsPlayed.erase(anim);
        if (ended.event)
            fire(ended.event, Event::sigAnimEnd, ended.data);
    }
    animScratch_.clear();

    // Copied only now, so messages added by receivers of the animation signals are included.
    msgScratch_.clear();
    for (const GLPtr<MsgBase>& m : Messages)
        msgScratch_.append(m);
    for (GLPtr<MsgBase>& m : msgScratch_) {
        if (!m.get())
            continue;
        // From here on the next message added may end this one.
        m->First = false;
        if (m->isFinished()) {
            DMIEventEntry ended = takeMessageEnd(m);
            reportMessageEnd(ended, true, true);
        }
    }
    msgScratch_.clear();

    // Tested after all reports, so a chain that has added new content keeps the interface running.
    if (Anims.empty() && Messages.empty()) {
        // Run goes off before the signal, so a receiver that shows something new is not switched
        // off afterwards.
        setRun(false);
        glSignalVoid(this, sigFinished);
    } else {
        setRun(true);
    }
}

// Layers from back to front: animations without top, messages, then animations with top. The
// result is stopProcess, whether or not there was anything to draw on.
bool DMInterface::paint(DotMatrix* dm) {
    DotMatrixResources* out = dm ? dm->resources : nullptr;
    if (!out)
        return stopProcess;
    auto drawAnims = [&](bool top) {
        for (DotmatrixAnimation* a : Anims) {
            if (!a || a->top != top)
                continue;
            DotMatrixMovie* movie = a->getMovie();
            if (!movie || !movie->active)
                continue;
            if (const DotMatrixImage* image = movie->currentImage())
                out->drawImage(*image, 0, 0, 0, 0, DotMatrix::Width, DotMatrix::Height);
        }
    };
    drawAnims(false);
    for (const GLPtr<MsgBase>& m : Messages)
        if (m.get())
            m->paint(*out);
    drawAnims(true);
    return stopProcess;
}

// Ends everything shown and reports each recorded end as forced. Messages and Anims are emptied
// only after the reports, so receivers still find them filled.
void DMInterface::clear() {
    // While depth is raised, events shown by receivers are queued or forwarded instead of joining
    // the contents about to be dropped.
    ++depth;
    if (queue.empty())
        rememberedEnd = DMIEventEntry{};
    AnimEnds anims;
    // Swapped out so the loop walks a map no receiver can change; the same is done with MsgEnd
    // below.
    anims.swap(AnimEnd);
    for (Qd::s32 i = 0; i < anims.count(); ++i)
        reportAnimationEnd(anims.entry(i).value, false);
    MsgEnds msgs;
    msgs.swap(MsgEnd);
    for (Qd::s32 i = 0; i < msgs.count(); ++i) {
        const DMIEventEntry& e = msgs.entry(i).value;
        if (e.event)
            fire(e.event, e.event->endReport_Only_NaturalDeath ? Event::sigMsgCleared : Event::sigMsgEnd, e.data);
        // sigLastMessageEnd waits until all is cleared, then goes to the last entry remembered
        // here.
        rememberedEnd = e;
    }
    Messages.clear();
    AnimSoundsPlayed.clear();
    removeAllAnimations();
    leaveList();
    if (--depth == 0) {
        Cleared.clear();
        DMIEventEntry last = rememberedEnd;
        if (last.event && !last.event->endReport_Only_NaturalDeath)
            fire(last.event, Event::sigLastMessageEnd, last.data);
        // depth is zero again, so events queued during the clear can now be shown.
        drainEventQueue();
    }
}

// With the queue off, events raised by receivers during the clear are forwarded at once instead of
// waiting; the former setting is then restored.
void DMInterface::clearWithoutMessageQueue() {
    bool was = usingEventQueue;
    usingEventQueue = false;
    clear();
    usingEventQueue = was;
}

// Drops the contents silently, where clear would fire end signals. The display is set first, so
// leaving the active list applies to the one given.
void DMInterface::resetContents(DotMatrix* dm) {
    display = dm;
    Cleared.clear();
    removeAllAnimations();
    Messages.clear();
    AnimSoundsPlayed.clear();
    AnimEnd.clear();
    MsgEnd.clear();
    leaveList();
}

// Stricter than holdsContent being false: no end report may be outstanding either.
bool DMInterface::isIdle() { return Anims.empty() && Messages.empty() && AnimEnd.count() == 0 && MsgEnd.count() == 0; }

void DMInterface::listContents() {
    std::string rows;
    for (const GLPtr<MsgBase>& m : Messages) {
        if (!m.get())
            continue;
        rows.append(m->Key.text, static_cast<size_t>(m->Key.length));
        rows += ' ';
        rows += utf8Of(m->Txt);
        rows += '\n';
    }
    for (DotmatrixAnimation* a : Anims)
        if (a) {
            rows.append(a->name.text, static_cast<size_t>(a->name.length));
            rows += ' ' + std::to_string(a->getInterfaceCount()) + '\n';
        }
}

// Detaches from the present animations before the read can replace Anims; afterSnapshotRead
// attaches to the restored ones.
void DMInterface::beforeSnapshotRead() {
    for (DotmatrixAnimation* a : Anims)
        if (a)
            a->removeInterface(this);
}

void DMInterface::dropEmptyEntries() {
    // Each list is walked from its end, so a removal does not shift entries still to be checked.
    for (Qd::s32 i = Messages.count() - 1; i >= 0; --i)
        if (!Messages[i].get())
            Messages.removeAt(i);
    for (Qd::s32 i = Anims.count() - 1; i >= 0; --i)
        if (!Anims[i])
            Anims.removeAt(i);
    for (Qd::s32 i = MsgEnd.count() - 1; i >= 0; --i)
        if (!MsgEnd.entry(i).key.get())
            MsgEnd.removeAt(i);
    for (Qd::s32 i = AnimEnd.count() - 1; i >= 0; --i)
        if (!AnimEnd.entry(i).key)
            AnimEnd.removeAt(i);
    for (Qd::s32 i = AnimSoundsPlayed.count() - 1; i >= 0; --i)
        if (!AnimSoundsPlayed.entry(i).key)
            AnimSoundsPlayed.removeAt(i);
    for (Qd::s32 i = Cleared.count() - 1; i >= 0; --i)
        if (!Cleared[i])
            Cleared.removeAt(i);
}

bool DMInterface::afterSnapshotRead() {
    // A record may name no object where one is needed; such entries go.
    dropEmptyEntries();
    DMInterfaceBase::afterSnapshotRead();
    for (DotmatrixAnimation* a : Anims)
        if (a)
            a->addInterface(this);
    return engine && engine->isModeOn("HotseatSaveMode");
}

// ---- Event

Qd::s32 Event::sigEventSkipped = -1;
Qd::s32 Event::sigEmitted = -1;
Qd::s32 Event::sigAnimEnd = -1;
Qd::s32 Event::sigMsgEnd = -1;
Qd::s32 Event::sigAnimCleared = -1;
Qd::s32 Event::sigMsgCleared = -1;
Qd::s32 Event::sigLastMessageEnd = -1;

void Event::attach() {
    if (score <= 0 || scoreGeometry.isEmpty())
        return;
    // The ball is not looked up as a model node. With the name cleared, awardScore passes a null
    // node.
    if (dmIsBallGeometry(scoreGeometry)) {
        scoreGeometry.clear();
        return;
    }
    // Logged only when there is a model to search. The name is kept, and awardScore then gets null
    // from its own lookup.
    if (dmHasModelNodes(engine) && !dmFindModelNode(engine, scoreGeometry))
        glLog("event %.*s: no model node %.*s; its score is shown without one", name.length, name.text,
              scoreGeometry.length, scoreGeometry.text);
}

void Event::onStart() { dmRegisterEvent(engine, name, this); }

// Looks the event up by name in the engine of the referenced interface, so the one shown is that
// engine's event of this name, which need not be this object. Without an interface its own engine
// is used, and only the event's target can show it.
void Event::emit_on_this(const DMI_AND_Data_Ref* ref) {
    if (!ref)
        return;
    GLEngine* owner = ref->dmi ? ref->dmi->engine : engine;
    dmShowOn(dmFindEvent(owner, name), ref->dmi, ref->data);
}

// Goes straight to forwarding, past the choice showEvent makes; false without an interface.
bool Event::forward(DMInterface* interface, const GLUcs2& data) {
    return interface ? interface->forward(this, data) : false;
}
