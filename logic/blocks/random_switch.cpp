/*
 * Draws outputs from a bag and options from a weight table. For the switches, onStart lists the
 * connected outputs, reset copies that list into Cases, and pick takes one entry out, notes it in
 * LastCases and emits it; an empty bag is refilled on the next pick. WeightedChoice keeps no bag:
 * each call rebuilds its cumulative sums from the field array and the remembered picks. The
 * switches draw from the engine's generator, the weighted choice from the shared one, so the two
 * do not disturb each other's sequence.
 */
#include "logic/blocks/random_switch.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/delay_members.h"
#include "logic/blocks/logic_random.h"
#include "logic/providers/array_providers.h"

// ---- CircularRandomSwitch

void CircularRandomSwitchBase::onStart() {
    // Cleared first so that a second start does not list an output twice. With receivers on
    // outputs 0, 2 and 5 the list becomes {0, 2, 5}; unconnected outputs never enter the bag, so
    // no pick is spent on them.
    connectedCases.clear();
    Qd::s32 n = instanceSize < OutputCount ? instanceSize : OutputCount;
    for (Qd::s32 k = 0; k < n; ++k)
        if (getConnection(k).receiver)
            connectedCases.append(k);
    reset();
}

// LastCases is left alone, so the distance rule also holds across a refill: the last pick of one
// cycle is still recent when the next one begins.
void CircularRandomSwitchBase::reset() { Cases = connectedCases; }

bool CircularRandomSwitchBase::afterSnapshotRead() {
    // One compacting pass each: the counts come from saved data.
    Qd::s32 kept = 0;
    // Compacts in place. The write index never passes the read index, so no unread entry is
    // overwritten: {3, 40, -1, 7} becomes {3, 7}.
    for (Qd::s32 i = 0; i < Cases.count(); ++i)
        if (Cases[i] >= 0 && Cases[i] < OutputCount)
            Cases[kept++] = Cases[i];
    Cases.truncate(kept);
    const Qd::s32 limit = OutputCount > 0 ? OutputCount : 0;
    const Qd::s32 drop = LastCases.count() - limit;
    if (drop > 0) {
        // New picks are appended at the end, so the oldest are at the front and are the ones to
        // drop. With 35 entries drop is 3: entries 3 to 34 move to 0 to 31, then the tail is cut.
        for (Qd::s32 i = drop; i < LastCases.count(); ++i)
            LastCases[i - drop] = LastCases[i];
        LastCases.truncate(limit);
    }
    return false;
}

bool CircularRandomSwitchBase::isRecent(Qd::s64 c) const {
    for (Qd::s64 r : LastCases)
        if (r == c)
            return true;
    return false;
}

void CircularRandomSwitchBase::emitCase(Qd::s32 output, const void*) { glSignalVoid(this, output); }

// Passes the input's value on with the signal, where the base version sends a signal without one.
void CircularRandomSwitchINT::emitCase(Qd::s32 output, const void* value) {
    glEmitSignal(this, output, value);
}

// An empty bag is refilled first. If it is still empty, no output is connected, and the call ends
// without a draw or a signal.
void CircularRandomSwitchBase::pick(const void* value) {
    if (Cases.empty())
        reset();
    if (Cases.empty())
        return;
    // Draw from the whole bag and draw again while the candidate is recent,
    // so a seed gives the same picks as the recorded traces. With no entry
    // left that may be drawn (minDistance at or above the outputs), or after
    // an unlucky run of redraws, the first draw stands or the first allowed
    // entry is taken: the pick never waits.
    const Qd::u32 bound = static_cast<Qd::u32>(Cases.count() - 1);
    // Counts the entries that may be drawn, because the redraw loop below can only end if there is
    // one. With a single connected output 4 and minDistance 1, the refilled bag {4} holds only a
    // recent pick: allowed is 0 and 4 is sent again.
    Qd::s32 allowed = 0;
    for (Qd::s64 c : Cases)
        if (!isRecent(static_cast<Qd::s32>(static_cast<Qd::u64>(c))))
            ++allowed;
    // The bound is the last valid index, not the count: 2 for a bag of three.
    Qd::s32 i = static_cast<Qd::s32>(glUniform32(engine->random, bound));
    if (allowed > 0) {
        constexpr int MaxRedraws = 4096;
        int redraws = 0;
        while (isRecent(static_cast<Qd::s32>(static_cast<Qd::u64>(Cases[i])))) {
            if (++redraws > MaxRedraws) {
                i = 0;
                // Needs no end check, since allowed above 0 guarantees an entry that stops the
                // scan.
                while (isRecent(static_cast<Qd::s32>(static_cast<Qd::u64>(Cases[i]))))
                    ++i;
                break;
            }
            i = static_cast<Qd::s32>(glUniform32(engine->random, bound));
        }
    }
    Qd::s32 candidate = static_cast<Qd::s32>(static_cast<Qd::u64>(Cases[i]));
    LastCases.append(candidate);
    // The new pick is appended before trimming, so with minDistance 0 it is removed again at once
    // and nothing counts as recent. A loop is used because minDistance may have become smaller
    // since the last pick. The empty check ends it for a negative distance.
    while (!LastCases.empty() && LastCases.count() > minDistance)
        LastCases.removeAt(0);
    // Both lists are updated before the signal goes out, so a receiver that triggers this switch
    // again finds the pick already taken from the bag.
    Cases.removeAt(i);
    emitCase(candidate, value);
}

namespace {
using CasesPVP = GLArrayPVP<Qd::s64, GLInt64PVP>;

// The record and its flag belong to the caller, which gives each concrete switch its own. The
// properties and "reset" come from the base record. emitCase uses the bag entry itself as the
// signal number, so no other signal may be registered ahead of the numbered ones.
template <class C>
const GLTypeDescriptor* buildSwitch(GLTypeDescriptor& record, Qd::u8& built, const char* name, const char* kind) {
    if (!built) {
        GLTypeBuilder b(record, built, *CircularRandomSwitchBase::getType());
        b.name(name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.sizes({2, 4, 8});
        b.function("input", kind, &glCall<&C::input>);
        glNumberedSignals(b, "Signal", 1, CircularRandomSwitchBase::OutputCount, kind);
        b.publish();
    }
    return &record;
}
} // namespace

const GLTypeDescriptor* CircularRandomSwitchBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static CasesPVP casesP, lastP;
    static GLInt64PVP distanceP;
    if (!built) {
        using C = CircularRandomSwitchBase;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("CircularRandomSwitchBase").factory(&glFactory<C>).abstract(true).versions(0, GLAllVersions);
        distanceP.setDefault(0);
        // The bag and the recent picks are registered as saved state, which lets a restored game
        // continue its cycle. connectedCases is not registered; onStart derives it from the
        // connections.
        b.property("Cases", &casesP, &glSetField<&C::Cases>, &glGetField<&C::Cases>, GLFlagsInternalSaved);
        b.property("LastCases", &lastP, &glSetField<&C::LastCases>, &glGetField<&C::LastCases>,
                   GLFlagsInternalSaved);
        b.property("minDistance", &distanceP, &glSetField<&C::minDistance>, &glGetField<&C::minDistance>,
                   GLFlagsSaved);
        b.function("reset", "void", &glCall<&C::fnReset>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* CircularRandomSwitchVOID::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    return buildSwitch<CircularRandomSwitchVOID>(record, built, "CircularRandomSwitchVOID", "void");
}

const GLTypeDescriptor* CircularRandomSwitchINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    return buildSwitch<CircularRandomSwitchINT>(record, built, "CircularRandomSwitchINT", "Qd::s64");
}

// ---- WeightedChoice

Qd::s32 WeightedChoice::sigOption = -1, WeightedChoice::sigNoOtherOption = -1;

// Weights {1, 3, 2} with option 1 remembered give the sums {1, 1, 3} and a total of 3. A draw of
// 0.5 selects option 0 and a draw of 2 selects option 2, as option 1 adds no width.
void WeightedChoice::setDifferentRandom() {
    cumulative.clear();
    total = 0.0f;
    optionCount = 0;
    Qd::s32 options = field ? field->instanceSize : 0;
    Qd::s32 remembered = memory ? memory->instanceSize : 0;
    for (Qd::s32 k = 0; k < options; ++k) {
        bool seen = false;
        for (Qd::s32 m = 0; m < remembered && !seen; ++m)
            seen = memory->getItemInt(m) == k;
        // An excluded option still gets an entry in the table, with weight 0, so that an index
        // into cumulative remains the option's number. A negative weight excludes an option in the
        // same way as being remembered.
        float w = 0.0f;
        if (!seen) {
            w = field->getItemFloat(k);
            if (w >= 0.0f)
                ++optionCount;
            else
                w = 0.0f;
        }
        total += w;
        cumulative.append(total);
    }
    // Also reached when no field is set. The memory stays as it was.
    if (optionCount == 0) {
        glSignalVoid(this, sigNoOtherOption);
        return;
    }
    float x = Qd::qdSharedRandom.uniformFloat() * total;
    Qd::s32 chosen = 0;
    // The index check stops at the last option, so the search cannot leave the table.
    while (chosen + 1 < cumulative.count() && cumulative[chosen] < x)
        ++chosen;
    if (memory) {
        // The newest pick goes to slot 0 after the older ones have moved up. Deleting at index
        // memoryLength then drops the one that has grown too old: with length 2, slots 0 and 1
        // stay. Length 0, or a negative one, deletes the pick just written.
        memory->shiftUp();
        memory->setItemInt(0, chosen);
        Qd::s64 forget = memoryLength < 0 ? 0 : memoryLength;
        memory->deleteItem(&forget);
    }
    glSignalInt(this, sigOption, chosen);
}

namespace {
struct ArrayRefName {
    // A static member because the provider template takes the kind by reference, and such an
    // argument needs static storage.
    static constexpr GLSwitchKind kind{"ArrayBase", 0};
};
using ArrayRefPVP = GLObjectPVPNamed<ArrayBase, ArrayRefName::kind>;
} // namespace

const GLTypeDescriptor* WeightedChoice::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static ArrayRefPVP fieldP, memoryP;
    static GLInt64PVP lengthP;
    if (!built) {
        using C = WeightedChoice;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("WeightedChoice").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        lengthP.setDefault(0);
        b.property("field", &fieldP, &glSetField<&C::field>, &glGetField<&C::field>, GLFlagsSaved);
        b.property("memoryLength", &lengthP, &glSetField<&C::memoryLength>, &glGetField<&C::memoryLength>,
                   GLFlagsSaved);
        b.property("memory", &memoryP, &glSetField<&C::memory>, &glGetField<&C::memory>, GLFlagsSaved);
        b.function("setDifferentRandom", "void", &glCall<&C::setDifferentRandom>);
        // The signal numbers are -1 until this has run; setDifferentRandom emits through them.
        sigOption = b.signal("option", "Qd::s64");
        sigNoOtherOption = b.signal("noOtherOption", "void");
        b.publish();
    }
    return &record;
}
