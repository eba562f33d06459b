/*
 * Passes button changes from the table logic on to the table and to the on-screen button
 * component. An OnScreenButtons object first stores a change in its own fields, then sends it to
 * the table slot numbered by Type, provided the start pass has run. That pass also saves the
 * values that a reset puts back and sends out again. Reading goes the other way: get takes the
 * state from the slot and emits it as a signal, whose id exists only once getType has run.
 * SysEvent bypasses the slot and calls the component itself.
 */
#include "table/interfaces/screen_buttons.h"

#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_services.h"

// ---- SysEvent

void SysEvent::trigger() {
    GLInterface* host = glHost();
    GLComponentInterface* c = host ? host->findComponent(GLStr::fromText("OSBInterface")) : nullptr;
    // A dynamic_cast of null gives null, so a missing host, a missing component and one of another
    // kind all end at the single test below.
    auto* shower = dynamic_cast<GLTableButtonShower*>(c);
    GLTable* t = glTableOf(this);
    if (!shower || !t)
        return;
    // Only the component hears of it: the table's own slot stays.
    OSBButtonState record;
    // Both events send an enabled button and differ only in state. A type that matches neither
    // text sends nothing.
    record.enabled = 1;
    if (type.equalsText("launchbutton_start")) {
        record.state = 1;
        shower->showButton(*t, LaunchSlot, record);
    }
    if (type.equalsText("launchbutton_stop")) {
        record.state = 0;
        shower->showButton(*t, LaunchSlot, record);
    }
}

const GLTypeDescriptor* SysEvent::getType() {
    using S = SysEvent;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The builder gets this provider's address, so it is static and lives as long as the
    // descriptor.
    static GLStringPVP typeP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SysEvent").factory(&glFactory<S>).versions(0, GLAllVersions);
        b.property("type", &typeP, &glSetField<&S::type>, &glGetField<&S::type>, 2);
        b.function("trigger", "void", &glCall<&S::trigger>);
        b.publish();
    }
    return &record;
}

// ---- OnScreenButtons

Qd::s32 OnScreenButtons::sigState = -1;

OnScreenButtons::~OnScreenButtons() {
    startDisabledTexture.clear();
    startTexture.clear();
    DisabledTexture.clear();
    Texture.clear();
}

GLTable* OnScreenButtons::startedTable() const {
    // The range is tested on the 64-bit Type before slot() narrows it. Without that, 4294967298
    // would become 2 and write to the launch button's slot.
    if (!(lifecycle & GLLifeStarted) || Type < 0 || Type >= GLTable::ButtonSlots)
        return nullptr;
    return glTableOf(this);
}

void OnScreenButtons::pushAll() {
    if (GLTable* t = startedTable())
        t->setOnScreenButton(slot(), State ? 1 : 0, Enabled ? 1 : 0, static_cast<Qd::s32>(Position), Texture,
                             DisabledTexture);
}

// Sends the whole button, so a Position changed earlier reaches the table here too. The slot also
// takes this object's Enabled and textures, which matters when two objects share a Type.
void OnScreenButtons::pushOwnState(bool state) {
    State = state;
    pushAll();
}

// The other fields of the push are the slot's, not the object's.
void OnScreenButtons::pushEnabled(bool enabled) {
    // Stored even when no table takes it, so a value set before the start pass is the one onStart
    // saves.
    Enabled = enabled;
    if (GLTable* t = startedTable())
        t->setOnScreenButtonEnabled(slot(), enabled ? 1 : 0);
}

void OnScreenButtons::pushTexture(const GLStr& texture) {
    // The argument may be this object's own Texture; the copy is then skipped, so the text is
    // never assigned from its own buffer.
    if (&texture != &Texture)
        Texture.assign(texture.text, texture.length);
    if (GLTable* t = startedTable())
        t->setOnScreenButtonTexture(slot(), Texture);
}

void OnScreenButtons::pushDisabledTexture(const GLStr& texture) {
    if (&texture != &DisabledTexture)
        DisabledTexture.assign(texture.text, texture.length);
    if (GLTable* t = startedTable())
        t->setOnScreenButtonDisabledTexture(slot(), DisabledTexture);
}

// Answers from the slot, not from State, so the two can differ when another object wrote to the
// same slot. Unlike the pushes it does not wait for the start pass; without a table or a valid
// Type no signal goes out.
void OnScreenButtons::get() {
    GLTable* t = glTableOf(this);
    if (t && Type >= 0 && Type < GLTable::ButtonSlots)
        glSignalBool(this, sigState, t->onScreenButton(slot()).state != 0);
}

// State is not saved, because reset turns the button off whatever it was at the start.
void OnScreenButtons::onStart() {
    startEnabled = Enabled;
    startTexture.assign(Texture.text, Texture.length);
    startDisabledTexture.assign(DisabledTexture.text, DisabledTexture.length);
}

void OnScreenButtons::reset() {
    Enabled = startEnabled;
    Texture.assign(startTexture.text, startTexture.length);
    DisabledTexture.assign(startDisabledTexture.text, startDisabledTexture.length);
    State = false;
    // Comes last so that one push carries all restored values. A button that started enabled and
    // was then disabled and switched on goes out as state 0, enabled 1.
    pushAll();
}

// The property setters take the same path as the functions, so assigning a property also updates
// the slot once the object has started.
void* OnScreenButtons::setState(GLTarget* o, Qd::u16, const void* v) {
    static_cast<OnScreenButtons*>(o)->pushOwnState(*static_cast<const bool*>(v));
    return nullptr;
}
void* OnScreenButtons::setEnabled(GLTarget* o, Qd::u16, const void* v) {
    static_cast<OnScreenButtons*>(o)->pushEnabled(*static_cast<const bool*>(v));
    return nullptr;
}
void* OnScreenButtons::setTexture(GLTarget* o, Qd::u16, const void* v) {
    static_cast<OnScreenButtons*>(o)->pushTexture(*static_cast<const GLStr*>(v));
    return nullptr;
}
void* OnScreenButtons::setDisabledTexture(GLTarget* o, Qd::u16, const void* v) {
    static_cast<OnScreenButtons*>(o)->pushDisabledTexture(*static_cast<const GLStr*>(v));
    return nullptr;
}

const GLTypeDescriptor* OnScreenButtons::getType() {
    using O = OnScreenButtons;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP stateP, enabledP;
    static GLOSBEnumPVP<GLOSBList> typeP;
    static GLOSBEnumPVP<GLOSBPosList> positionP;
    static GLStringPVP textureP, disabledP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("OnScreenButtons").factory(&glFactory<O>).versions(0, GLAllVersions);
        // These defaults repeat the member initialisers in the class; change both together.
        stateP.setDefault(false);
        enabledP.setDefault(true);
        typeP.setDefault(2);
        positionP.setDefault(0);
        b.property("State", &stateP, &O::setState, &glGetField<&O::State>, 3, 0, 5);
        b.property("Enabled", &enabledP, &O::setEnabled, &glGetField<&O::Enabled>, 0);
        b.property("Type", &typeP, &glSetField<&O::Type>, &glGetField<&O::Type>, 2, 0, 5);
        // Position and Type have plain field setters: a new value only reaches the table with the
        // next full push, from a change of State or a reset.
        b.property("Position", &positionP, &glSetField<&O::Position>, &glGetField<&O::Position>, 0);
        b.property("Texture", &textureP, &O::setTexture, &glGetField<&O::Texture>, 0);
        b.property("DisabledTexture", &disabledP, &O::setDisabledTexture, &glGetField<&O::DisabledTexture>, 0);
        b.function("On", "void", &glCall<&O::fnOn>);
        b.function("Off", "void", &glCall<&O::fnOff>);
        b.function("Set", "bool", &glCall<&O::fnSet>);
        b.function("Get", "void", &glCall<&O::get>);
        b.function("Enable", "void", &glCall<&O::fnEnable>);
        b.function("Disable", "void", &glCall<&O::fnDisable>);
        b.function("SetEnabled", "bool", &glCall<&O::fnSetEnabled>);
        b.function("SetTexture", "GLStr", &glCall<&O::fnSetTexture>);
        b.function("SetDisabledTexture", "GLStr", &glCall<&O::fnSetDisabledTexture>);
        sigState = b.signal("State", "bool");
        b.publish();
    }
    return &record;
}
