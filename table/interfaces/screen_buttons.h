// On-screen buttons over the playfield (left, right, launch, back and
// full-screen launch): OnScreenButtons keeps one button's state in the
// table's slot of its kind and passes every change on to the game's
// "OSBInterface" component; SysEvent turns the launch button on or off at
// the component directly.
#pragma once
#include "logic/core/engine.h"
#include "logic/providers/enum_providers.h"

class GLTable;

// The providers of the button kind and position. A stored byte is taken as
// the value as it stands (also beyond the five names); a byte cut off reads
// as 0.
template <class List>
class GLOSBEnumPVP : public GLEnumPVP<List, Qd::s64> {
public:
    void readStream(GLEngine*, GLLogicReader& reader, Qd::s64& destination) override {
        destination = reader.readU8();
    }
    void readBuffer(GLEngine*, DataBufferStream& stream, Qd::s64& destination, Qd::u32) override {
        destination = stream.remaining() < 1 ? 0 : glBufferReadU8(stream);
    }
};

class SysEvent : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 LaunchSlot = 2;
    GLStr type;
    ~SysEvent() override { type.clear(); }
    void trigger();
};

class OnScreenButtons : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigState;

    // Properties.
    bool State = false;
    bool Enabled = true;
    Qd::s64 Type = 2;
    Qd::s64 Position = 0;
    GLStr Texture;
    GLStr DisabledTexture;
    // What the start pass found, restored by every reset.
    bool startEnabled = true;
    GLStr startTexture;
    GLStr startDisabledTexture;

    ~OnScreenButtons() override;
    void onStart() override;
    void reset() override;

    void pushOwnState(bool state);
    void pushEnabled(bool enabled);
    void pushTexture(const GLStr& texture);
    void pushDisabledTexture(const GLStr& texture);
    // Emits "State" with the table slot's state.
    void get();

private:
    // The table when the start pass has run and Type names a slot.
    GLTable* startedTable() const;
    Qd::s32 slot() const { return static_cast<Qd::s32>(Type); }
    void pushAll();
    void fnOn() { pushOwnState(true); }
    void fnOff() { pushOwnState(false); }
    void fnSet(const bool* v) { pushOwnState(*v); }
    void fnEnable() { pushEnabled(true); }
    void fnDisable() { pushEnabled(false); }
    void fnSetEnabled(const bool* v) { pushEnabled(*v); }
    void fnSetTexture(const GLStr* v) { pushTexture(*v); }
    void fnSetDisabledTexture(const GLStr* v) { pushDisabledTexture(*v); }
    static void* setState(GLTarget* o, Qd::u16, const void* v);
    static void* setEnabled(GLTarget* o, Qd::u16, const void* v);
    static void* setTexture(GLTarget* o, Qd::u16, const void* v);
    static void* setDisabledTexture(GLTarget* o, Qd::u16, const void* v);
};
