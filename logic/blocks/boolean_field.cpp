/*
 * Runs a row of flags held in one word, lets other blocks read or step over them, and copies
 * switch limits into an array. The functions that alter flags go through change(), which stores
 * the bit and then sends the signals; those that write many flags hold the whole-field check back
 * until the end. The passive reader and the stepping switch reach a field through BooleanFieldBase
 * and only read it. Each getType() that registers signals also fills in their static indexes,
 * which are -1 before that, so the record must be built before an object emits.
 */
#include "logic/blocks/boolean_field.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/delay_members.h"
#include "logic/blocks/logic_random.h"
#include "logic/providers/scalar_providers.h"

#include <bit>

// ---- BooleanField

Qd::s32 BooleanField::sigTurnOnN = -1, BooleanField::sigTurnOffN = -1, BooleanField::sigChangedN = -1,
        BooleanField::sigValueN = -1, BooleanField::sigTurnOn = -1, BooleanField::sigTurnOff = -1,
        BooleanField::sigAllTurnedOn = -1, BooleanField::sigAllTurnedOff = -1, BooleanField::sigIntValue = -1;

// The hot-seat filter treats both properties alike: with skipHotseat set and HotseatSaveMode on,
// neither Field nor skipHotseat is saved. Outside that mode the flag has no effect.
bool BooleanField::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    return !glHotseatSkips(this, skipHotseat != 0);
}

// Stores one flag and announces it. A flag already in the wanted state returns at once and sends
// nothing, not even the whole-field check. Callers must keep k within 0 .. getBitCount() - 1,
// because it is added to the first index of each signal run.
void BooleanField::change(Qd::s32 k, bool on, bool check) {
    if (getBit(k) == on)
        return;
    Qd::u32 bits = static_cast<Qd::u32>(Field);
    bits = on ? bits | (1u << k) : bits & ~(1u << k);
    Field = static_cast<Qd::s32>(bits);
    // Field is already updated at this point, so a receiver that reads the flag back during these
    // signals finds the new state.
    glSignalVoid(this, (on ? sigTurnOnN : sigTurnOffN) + k);
    glSignalInt(this, on ? sigTurnOn : sigTurnOff, k);
    glSignalBool(this, sigChangedN + k, on);
    if (check)
        allCheck();
}

// Compares the number of set bits with the number of flags. With 4 flags, 0b1111 counts 4 and
// sends allTurnedOn, 0 sends allTurnedOff, and 0b0111 sends neither.
void BooleanField::allCheck() {
    Qd::s32 c = std::popcount(static_cast<Qd::u32>(Field));
    if (c == getBitCount())
        glSignalVoid(this, sigAllTurnedOn);
    if (c == 0)
        glSignalVoid(this, sigAllTurnedOff);
}

void BooleanField::setFlag(Qd::s64 k, bool on) {
    // The range is tested on all 64 bits before the index is narrowed, so 4294967296 is ignored
    // instead of becoming flag 0.
    if (inRange(k))
        change(static_cast<Qd::s32>(k), on, true);
}

void BooleanField::emitValue(Qd::s64 k) {
    if (inRange(k))
        glSignalBool(this, sigValueN + static_cast<Qd::s32>(k), getBit(static_cast<Qd::s32>(k)));
}

void BooleanField::invert(const Qd::s64* k) {
    // The wanted state is the opposite of the current one, so an index in range gets past the
    // early return of change() and sends its signals.
    if (inRange(*k))
        change(static_cast<Qd::s32>(*k), !getBit(static_cast<Qd::s32>(*k)), true);
}

void BooleanField::setAll(bool on) {
    Qd::s32 before = Field;
    // The check is off for the single flags, so the whole-field signal comes once after the last
    // flag.
    for (Qd::s32 k = 0; k < getBitCount(); ++k)
        change(k, on, false);
    // When the flags were all in the wanted state already, nothing is sent at all.
    if (Field != before)
        allCheck();
}

// Bit k of the value becomes flag k, and bits beyond the last flag are ignored. With 4 flags, 21
// (0b10101) turns on flags 0 and 2 and turns off 1 and 3. Only flags that differ send their
// signals.
void BooleanField::setIntValue(const Qd::s64* v) {
    for (Qd::s32 k = 0; k < getBitCount(); ++k)
        change(k, ((static_cast<Qd::u64>(*v) >> k) & 1u) != 0, false);
    // Unlike in setAll(), the check runs even if no flag changed, so writing 0 to an empty field
    // sends allTurnedOff again.
    allCheck();
}

void BooleanField::getIntValue() { glSignalInt(this, sigIntValue, static_cast<Qd::s64>(Field)); }

// Rotates the flags one place up, the top flag coming back in at flag 0. With 4 flags, 0b1001
// becomes 0b0011.
void BooleanField::shiftUp() {
    Qd::s32 n = getBitCount();
    // Without flags there is no top flag to read, and the final change() would address a flag
    // outside the field.
    if (n == 0)
        return;
    bool top = getBit(n - 1);
    // Working from the top down reads each source flag before it is overwritten; the top flag,
    // overwritten first, was kept above.
    for (Qd::s32 k = n - 1; k >= 1; --k)
        change(k, getBit(k - 1), false);
    change(0, top, true);
}

// Rotates the other way, flag 0 coming back in at the top: 0b0011 with 4 flags becomes 0b1001. The
// loop runs upward here for the same reason that shiftUp() runs downward.
void BooleanField::shiftDown() {
    Qd::s32 n = getBitCount();
    if (n == 0)
        return;
    bool bottom = getBit(0);
    for (Qd::s32 k = 0; k + 1 < n; ++k)
        change(k, getBit(k + 1), false);
    change(n - 1, bottom, true);
}

// ---- Passive interface

Qd::s32 BooleanFieldPassiveInterface::sigValueN = -1;

void BooleanFieldPassiveInterface::get(const Qd::s64* k) {
    // The field may report any bit count, but only MaxFlags value signals are registered here, so
    // the index has to pass both limits.
    if (!field || *k < 0 || *k >= field->getBitCount() || *k >= BooleanField::MaxFlags)
        return;
    auto i = static_cast<Qd::s32>(*k);
    glSignalBool(this, sigValueN + i, field->getBit(i));
}

// ---- Stepping switch

Qd::s32 SemiAutomaticCircularSwitchControllOverABooleanField::sigCantStep = -1,
        SemiAutomaticCircularSwitchControllOverABooleanField::sigAllCasesClosed = -1,
        SemiAutomaticCircularSwitchControllOverABooleanField::sigPointerValue = -1;

// Lists the flags in the selectable state in ascending order, picks one by mode and moves the
// pointer to it. The pointer need not stand on a selectable flag: with {1, 4, 7} and the pointer
// at 5, next gives 7 and previous gives 4.
void SemiAutomaticCircularSwitchControllOverABooleanField::step(int mode) {
    if (!filed || !pointer)
        return;
    selectable.clear();
    for (Qd::s32 k = 0; k < filed->getBitCount(); ++k)
        if (filed->getBit(k) == (selectableValue != 0))
            selectable.append(k);
    Qd::s32 n = selectable.count();
    // With nothing to select, the pointer keeps its value and pointerValue is not sent.
    if (n == 0) {
        glSignalVoid(this, sigAllCasesClosed);
        return;
    }
    // A single candidate is reported but does not end the step: the pointer is still set to it and
    // pointerValue still follows.
    if (n == 1)
        glSignalVoid(this, sigCantStep);
    auto current = static_cast<Qd::s32>(static_cast<Qd::u64>(pointer->Number));
    Qd::s32 chosen = selectable[0];
    switch (mode) {
    case 0:
        chosen = selectable[static_cast<Qd::s32>(glUniform32(engine->random, static_cast<Qd::u32>(n - 1)))];
        break;
    case 1:
        if (n > 1) {
            // The entries are distinct, so a differing one exists; the tries
            // are bounded all the same.
            for (int tries = 0; tries < 64; ++tries) {
                chosen = selectable[static_cast<Qd::s32>(glUniform32(engine->random, static_cast<Qd::u32>(n - 1)))];
                if (chosen != current)
                    break;
            }
            // Reached with the current flag still chosen only if all the tries drew it. Since the
            // entries are distinct, one of the first two must differ.
            if (chosen == current)
                chosen = selectable[0] != current ? selectable[0] : selectable[1];
        }
        break;
    case 2: {
        bool found = false;
        // The list is ascending, so the first entry above the pointer is the nearest one. If there
        // is none, the step wraps to the start: with {1, 4, 7}, 7 leads to 1.
        for (Qd::s32 s : selectable)
            if (s > current) {
                chosen = s;
                found = true;
                break;
            }
        if (!found)
            chosen = selectable[0];
        break;
    }
    default: {
        // The last entry is the wrap-around result, kept unless the downward search finds an entry
        // below the pointer. With {1, 4, 7}, 1 leads to 7 and 4 leads to 1.
        chosen = selectable[n - 1];
        for (Qd::s32 i = n - 1; i >= 0; --i)
            if (selectable[i] < current) {
                chosen = selectable[i];
                break;
            }
        break;
    }
    }
    pointer->setValue(static_cast<Qd::s64>(chosen));
    // Sends the number read back from the pointer after setValue(), not the chosen index itself.
    glSignalInt(this, sigPointerValue, pointer->Number);
}

// ---- Looter set-up

void SetupArrayFromSwitchForLooter::copy() {
    if (!switchRef || !array)
        return;
    // The switch's size drives the loop. If the array is shorter, this relies on the rule of
    // ArrayBase that item writers ignore an index past the end.
    for (Qd::s32 i = 0; i < switchRef->instanceSize; ++i)
        array->setItemFloat(i, switchRef->getLimit(i));
}

// ---- Records

namespace {
constexpr GLSwitchKind FieldRefName{"BooleanFieldBase", 0};
constexpr GLSwitchKind ArrayRefName{"ArrayBase", 0};
constexpr GLSwitchKind SwitchRefName{"SwitchBase", 0};
using FieldRefPVP = GLObjectPVPNamed<BooleanFieldBase, FieldRefName>;
using ArrayRefPVP = GLObjectPVPNamed<ArrayBase, ArrayRefName>;
using SwitchRefPVP = GLObjectPVPNamed<SwitchBase, SwitchRefName>;
} // namespace

const GLTypeDescriptor* BooleanFieldBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BooleanFieldBase").factory(&glFactory<BooleanFieldBase>).abstract(false).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* BooleanField::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLIntPVP fieldP;
    static GLBoolPVP skipP;
    if (!built) {
        using C = BooleanField;
        // Asking for the base record here gets it built before this one is derived from it.
        GLTypeBuilder b(record, built, *BooleanFieldBase::getType());
        b.name("BooleanField").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        // The largest size equals MaxFlags, so each listed size has numbered functions and signals
        // for all its flags.
        b.sizes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 18});
        fieldP.setDefault(0);
        b.property("Field", &fieldP, &glSetField<&C::Field>, &glGetField<&C::Field>, GLFlagsInternalSaved);
        b.property("skipHotseat", &skipP, &glSetField<&C::skipHotseat>, &glGetField<&C::skipHotseat>, GLFlagsSaved);
        glNumberedFunctions(b, "setOn", 1, MaxFlags, "void", &glCall<&C::setOnN>);
        glNumberedFunctions(b, "setOff", 1, MaxFlags, "void", &glCall<&C::setOffN>);
        glNumberedFunctions(b, "get", 1, MaxFlags, "void", &glCall<&C::getN>);
        b.function("setAllOn", "void", &glCall<&C::setAllOn>);
        b.function("setAllOff", "void", &glCall<&C::setAllOff>);
        b.function("setAll", "bool", &glCall<&C::fnSetAll>);
        b.function("shiftUp", "void", &glCall<&C::shiftUp>);
        b.function("shiftDown", "void", &glCall<&C::shiftDown>);
        b.function("setOn", "Qd::s64", &glCall<&C::setOn>);
        b.function("setOff", "Qd::s64", &glCall<&C::setOff>);
        b.function("invert", "Qd::s64", &glCall<&C::invert>);
        b.function("get", "Qd::s64", &glCall<&C::get>);
        b.function("getIntValue", "void", &glCall<&C::getIntValue>);
        b.function("setIntValue", "Qd::s64", &glCall<&C::setIntValue>);
        // Each run must stay contiguous, since the emitters add the flag index to the first
        // signal. The names count from 1 but the index from 0, so flag 0 sends the first signal of
        // a run.
        sigTurnOnN = glNumberedSignals(b, "turnOn", 1, MaxFlags, "void");
        sigTurnOffN = glNumberedSignals(b, "turnOff", 1, MaxFlags, "void");
        sigChangedN = glNumberedSignals(b, "changed", 1, MaxFlags, "bool");
        sigValueN = glNumberedSignals(b, "value", 1, MaxFlags, "bool");
        // These two carry the flag index as their value, counted from 0, unlike the numbered names
        // above.
        sigTurnOn = b.signal("turnOn", "Qd::s64");
        sigTurnOff = b.signal("turnOff", "Qd::s64");
        sigAllTurnedOn = b.signal("allTurnedOn", "void");
        sigAllTurnedOff = b.signal("allTurnedOff", "void");
        sigIntValue = b.signal("intValue", "Qd::s64");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* BooleanFieldPassiveInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static FieldRefPVP fieldP;
    if (!built) {
        using C = BooleanFieldPassiveInterface;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BooleanFieldPassiveInterface").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.sizes({2, 3, 4});
        b.property("field", &fieldP, &glSetField<&C::field>, &glGetField<&C::field>, GLFlagsSaved);
        b.function("get", "Qd::s64", &glCall<&C::get>);
        sigValueN = glNumberedSignals(b, "value", 1, BooleanField::MaxFlags, "bool");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SemiAutomaticCircularSwitchControllOverABooleanField::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static FieldRefPVP filedP;
    static GLObjectPVPIntNumber pointerP;
    static GLBoolPVP selectableP;
    if (!built) {
        using C = SemiAutomaticCircularSwitchControllOverABooleanField;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SemiAutomaticCircularSwitchControllOverABooleanField").factory(&glFactory<C>).abstract(false).versions(
            0, GLAllVersions);
        b.property("filed", &filedP, &glSetField<&C::filed>, &glGetField<&C::filed>, GLFlagsSaved);
        b.property("pointer", &pointerP, &glSetField<&C::pointer>, &glGetField<&C::pointer>, GLFlagsSaved);
        b.property("selectableValue", &selectableP, &glSetField<&C::selectableValue>,
                   &glGetField<&C::selectableValue>, GLFlagsSaved);
        b.function("setRandom", "void", &glCall<&C::setRandom>);
        b.function("setDifferentRandom", "void", &glCall<&C::setDifferentRandom>);
        b.function("setNext", "void", &glCall<&C::setNext>);
        b.function("setPrev", "void", &glCall<&C::setPrev>);
        sigCantStep = b.signal("cantStep", "void");
        sigAllCasesClosed = b.signal("allCasesClosed", "void");
        sigPointerValue = b.signal("pointerValue", "Qd::s64");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* SetupArrayFromSwitchForLooter::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP autoCopyP;
    static SwitchRefPVP switchP;
    static ArrayRefPVP arrayP;
    if (!built) {
        using C = SetupArrayFromSwitchForLooter;
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SetupArrayFromSwitchForLooter").factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        // Matches the member's initial value; with it, reset() copies the limits without a call to
        // "copy".
        autoCopyP.setDefault(true);
        b.property("autoCopy", &autoCopyP, &glSetField<&C::autoCopy>, &glGetField<&C::autoCopy>, GLFlagsSaved);
        b.property("switch", &switchP, &glSetField<&C::switchRef>, &glGetField<&C::switchRef>, GLFlagsSaved);
        b.property("array", &arrayP, &glSetField<&C::array>, &glGetField<&C::array>, GLFlagsSaved);
        b.function("copy", "void", &glCall<&C::copy>);
        b.publish();
    }
    return &record;
}
