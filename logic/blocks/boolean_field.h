// Boolean fields: rows of up to 18 flags in one 32-bit word, each flag set,
// cleared, inverted, read and rotated with per-flag and whole-field signals;
// a passive reader of another field's flags; a switch that steps an integer
// pointer over the flags in a chosen state; and a block that copies a
// switch's limits into an array.
#pragma once
#include "logic/blocks/array_block.h"
#include "logic/blocks/number_variable.h"
#include "logic/blocks/switch_block.h"

class BooleanFieldBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    virtual Qd::s32 getBitCount() const { return 0; }
    virtual bool getBit(Qd::s32) const { return false; }
};

class BooleanField : public BooleanFieldBase {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaxFlags = 18;

    Qd::s32 Field = 0;
    Qd::u8 skipHotseat = 0;

    // The instance size, at most the 18 flags that have members.
    Qd::s32 getBitCount() const override { return instanceSize < MaxFlags ? instanceSize : MaxFlags; }
    bool getBit(Qd::s32 k) const override { return (static_cast<Qd::u32>(Field) >> (k & 31)) & 1u; }
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override { Field = 0; }

    void change(Qd::s32 k, bool on, bool check);
    void allCheck();

    void setOnN(Qd::u16 k) { setFlag(k, true); }
    void setOffN(Qd::u16 k) { setFlag(k, false); }
    void getN(Qd::u16 k) { emitValue(k); }
    void setAllOn() { setAll(true); }
    void setAllOff() { setAll(false); }
    void fnSetAll(const bool* on) { setAll(*on); }
    void shiftUp();
    void shiftDown();
    void setOn(const Qd::s64* k) { setFlag(*k, true); }
    void setOff(const Qd::s64* k) { setFlag(*k, false); }
    void invert(const Qd::s64* k);
    void get(const Qd::s64* k) { emitValue(*k); }
    void getIntValue();
    void setIntValue(const Qd::s64* v);

    static Qd::s32 sigTurnOnN, sigTurnOffN, sigChangedN, sigValueN, sigTurnOn, sigTurnOff, sigAllTurnedOn,
        sigAllTurnedOff, sigIntValue;

private:
    bool inRange(Qd::s64 k) const { return k >= 0 && k < getBitCount(); }
    void setFlag(Qd::s64 k, bool on);
    void emitValue(Qd::s64 k);
    void setAll(bool on);
};

class BooleanFieldPassiveInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    BooleanFieldBase* field = nullptr;
    void onStart() override {}
    void get(const Qd::s64* k);
    static Qd::s32 sigValueN;
};

class SemiAutomaticCircularSwitchControllOverABooleanField : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    BooleanFieldBase* filed = nullptr;
    IntNumber* pointer = nullptr;
    Qd::u8 selectableValue = 0;
    GLArray<Qd::s32> selectable;

    void setRandom() { step(0); }
    void setDifferentRandom() { step(1); }
    void setNext() { step(2); }
    void setPrev() { step(3); }
    static Qd::s32 sigCantStep, sigAllCasesClosed, sigPointerValue;

private:
    // Rebuilds the selectable flags, chooses by mode and sets the pointer.
    void step(int mode);
};

class SetupArrayFromSwitchForLooter : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 autoCopy = 1;
    SwitchBase* switchRef = nullptr;
    ArrayBase* array = nullptr;
    void onStart() override {}
    void reset() override {
        if (autoCopy)
            copy();
    }
    void copy();
};
