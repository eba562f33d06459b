// Adjustments, presets and the settings handler.
#include "table/service/audits.h"

#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_services.h"

#include <algorithm>

namespace {

// Gives null when the object is null or its engine is not a table, so callers test the result.
GLTable* tableOf(const GLTarget* o) { return o ? dynamic_cast<GLTable*>(o->engine) : nullptr; }

// The first object of a type, or null.
GLTarget* firstOfType(GLEngine* engine, const char* typeName) {
    if (!engine)
        return nullptr;
    // A type name the map does not know has a negative index and ends as null, like a type without
    // objects.
    const Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    return index < 0 ? nullptr : engine->findFirstOfType(index);
}

// Without an engine there is no translation, and the key itself becomes the text.
GLUcs2 tr(GLEngine* engine, const char* key) {
    return engine ? glTranslate(*engine, Qd::qdStringFromText(key)) : menuText(key);
}

// Lets the handler start an object early, before it reads values from it. The flag set afterwards
// keeps a second call from running onStart() again; a disabled object is left unstarted.
void startOnce(GLTarget* o) {
    if (o->enabled && !(o->lifecycle & GLLifeStarted)) {
        o->onStart();
        o->lifecycle |= GLLifeStarted;
    }
}
} // namespace

// ---- Setting

Qd::s32 Setting::sigSetted = -1;
Qd::s32 Setting::sigExit = -1;

Setting::~Setting() {
    for (Qd::s32 i = Values - 1; i >= 0; --i)
        valueLabels[i].clear();
}

// The index order, 0 for ExtraEasy up to 4 for ExtraHard, is the numbering that getPresetIndex()
// and getMeanPresetLevel() return. Any other index gives the unset value.
Qd::s64 Setting::preset(Qd::s32 k) const {
    const Qd::s64 all[5] = {ExtraEasy, Easy, NormalFactory, Hard, ExtraHard};
    return k >= 0 && k < 5 ? all[k] : GLUnsetInt64;
}

Qd::s32 Setting::position(Qd::s64 v) {
    // Positions name one of the ten labels; anything else is held at the
    // nearest end, so no page reads beyond them.
    const Qd::s32 low = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v)));
    // The cut to 32 bits comes before the clamp: 12 becomes 9 and -3 becomes 0, but 4294967298,
    // which is 2 above 2 to the power 32, becomes 2.
    return std::clamp(low, 0, Values - 1);
}

// Null until the handler has given this setting a group and an index with a value behind it. The
// pointer leads into the group's own array, so use it at once and do not keep it across a change
// of that array.
const BookingValue* Setting::stored() {
    if (!handler || !handler->settingsGroup || storageIndex < 0 ||
        storageIndex >= handler->settingsGroup->values.count())
        return nullptr;
    return &handler->settingsGroup->values[storageIndex];
}

Qd::s64 Setting::storedNumber() {
    const BookingValue* v = stored();
    Qd::s64 n = 0;
    // A stored text that is no number reads as the factory setting.
    if (!v || !bookingToInt(*v, n))
        return NormalFactory;
    return n;
}

Qd::s32 Setting::storedPosition() { return position(storedNumber()); }

void Setting::onStart() {
    parentElement = nullptr;
    if (GLInterface* host = glHost())
        host->precacheText(EntryName.view());
    // Starts at the factory position without looking at the store; onActivate() later takes the
    // stored one.
    value = position(NormalFactory);
}

// Each activation begins in viewing and drops a selection that was never saved.
void Setting::onActivate() {
    editState = 0;
    value = storedPosition();
}

// The store must be written before emitValue(), which reads the number back from there. This
// changes the group in memory only; onEnter() and applyPresetToAll() ask the table to save it
// permanently.
void Setting::setValue(Qd::s32 v) {
    if (handler && handler->settingsGroup && storageIndex >= 0) {
        handler->settingsGroup->ensureValueCount(storageIndex + 1);
        handler->settingsGroup->values[storageIndex] = BookingValue(static_cast<Qd::s64>(v));
    }
    value = v;
    emitValue();
}

// Moves to the next position that has a label, wrapping at the end. With labels 0 to 2 filled and
// value 2, it tries 3 to 9, finds them empty and stops at 0.
void Setting::stepNext() {
    // At most one round: with every label empty the value stays.
    Qd::s32 v = value;
    for (Qd::s32 i = 0; i < Values; ++i) {
        v = (v < 0 || v >= Values - 1) ? 0 : v + 1;
        if (!valueLabels[v].isEmpty()) {
            value = v;
            return;
        }
    }
}

// The mirror of stepNext(), also limited to one round: with labels 0 to 2 filled, value 0 wraps to
// 9 and walks down to 2.
void Setting::stepPrevious() {
    Qd::s32 v = value;
    for (Qd::s32 i = 0; i < Values; ++i) {
        v = (v <= 0 || v > Values - 1) ? Values - 1 : v - 1;
        if (!valueLabels[v].isEmpty()) {
            value = v;
            return;
        }
    }
}

// With nothing stored the answer is false, even for a preset equal to the factory value that
// storedNumber() would fall back to.
bool Setting::storedEquals(Qd::s32 k) {
    const BookingValue* v = stored();
    return v && BookingValue(preset(k)).equals(*v);
}

// Finds the preset through the type's property table, so the name must be that of a property, such
// as "Hard". An unknown name gives the unset value.
Qd::s64 Setting::presetByName(const char* presetName) {
    const Qd::s32 index = findProperty(GLStr::fromText(presetName));
    if (index < 0 || !type || index >= type->properties.count())
        return GLUnsetInt64;
    // Only a whole-number property is a preset.
    if (!dynamic_cast<const GLInt64PVP*>(type->properties[index].provider))
        return GLUnsetInt64;
    // The provider test above is what makes reading this memory as a 64-bit number valid.
    const void* p = getPropertyValue(index);
    return p ? *static_cast<const Qd::s64*>(p) : GLUnsetInt64;
}

void Setting::applyPreset(const char* presetName) { setValue(position(presetByName(presetName))); }

// Forced factory settings change only the number that is signalled; the stored value stays and is
// sent again once the force is off.
void Setting::emitValue() {
    OperatorMenu* m = menu();
    const Qd::s64 v = m && m->forceFactorySettings() ? NormalFactory : storedNumber();
    glSignalInt(this, sigSetted, v);
}

// editState is 0 while viewing, 1 while editing and above 1 while the save message counts down.
// The first enter starts editing, the second saves and starts the countdown, and further ones are
// accepted without effect until it is over.
bool Setting::onEnter() {
    if (editState == 0) {
        editState = 1;
    } else if (editState == 1) {
        setValue(value);
        if (GLTable* t = tableOf(this))
            t->storePermanentData();
        editState = SaveFrames;
    }
    return true;
}

bool Setting::onLeft() {
    // The base page does the move and its result is dropped, so the menu plays the normal sound
    // even if the base refused.
    if (editState == 0)
        return GUIFolderElement::onLeft(), true;
    // During the save confirmation left steps back as in editing.
    stepPrevious();
    return true;
}

// While viewing, the base page handles the key. While editing, the selection moves on, and during
// the save message the key is accepted but changes nothing.
bool Setting::onRight() {
    if (editState == 0)
        return GUIFolderElement::onRight(), true;
    if (editState == 1)
        stepNext();
    return true;
}

// While viewing, back leaves the page: the parent is told first and then the exit signal is
// raised. In any other state it only ends the editing and stays on the page.
bool Setting::onBack() {
    if (editState == 0) {
        if (parentElement)
            parentElement->onChildBack(this);
        glSignalVoid(this, sigExit);
        return true;
    }
    editState = 0;
    // Throws away the unsaved selection by reading the stored position again.
    value = storedPosition();
    return true;
}

void Setting::draw(const MenuDrawContext& context) {
    menuClearFrame(context);
    if (editState > 1) {
        // The state equals SaveFrames only on the first message frame, so the save sound plays
        // once.
        if (editState == SaveFrames && context.menu)
            OperatorMenu::play(context.menu->sndSave);
        const bool factory = isFactory();
        menuDrawText("4", tr(engine, factory ? "Preforming factory" : "Saving new"), context, "C", true);
        menuDrawText("12", tr(engine, factory ? "adjustment value" : "adjustment value2"), context, "C", true);
        // Drawing itself runs the countdown. With SaveFrames at 60 the message is drawn 59 times,
        // and the state ends at 1, which is editing again.
        editState -= 1;
        return;
    }
    // The blink shows what the keys act on: the entry name while viewing, the value while editing.
    menuDrawText("2", entryText(), context, "C", editState == 0);
    const GLUcs2 index = menuText(std::to_string(parentIndex()).c_str());
    // The column returned here becomes the left limit of the value, so a long label pushes the
    // value right instead of being drawn over.
    const Qd::s32 r = menuDrawText("14", menuJoin(getLabel(), index), context, "L", false);
    if (value >= 0 && value < Values)
        menuDrawTextFrom("14", engine ? glTranslate(*engine, valueLabels[value].view()) : menuWiden(valueLabels[value]),
                         context, "R", static_cast<float>(r), editState == 1);
    if (isFactory())
        menuDrawText("24", tr(engine, "(FAC.SETTING)"), context, "R", false);
}

const GLTypeDescriptor* Setting::getType() {
    using S = Setting;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLStringPVP labelP;
    static GLInt64PVP presetP[5];
    if (!built) {
        GLTypeBuilder b(record, built, *GUIFolderElement::getType());
        b.name("Setting").factory(&glFactory<S>).versions(0, GLAllVersions);
        b.propertyFamily("value_", Values, &labelP, &glSetElement<&S::valueLabels>, &glGetElement<&S::valueLabels>,
                         0);
        // A preset the table data does not give stays at the unset value, which is also what
        // presetByName() returns for an unknown name.
        for (GLInt64PVP& p : presetP)
            p.setDefault(GLUnsetInt64);
        b.property("ExtraEasy", &presetP[0], &glSetField<&S::ExtraEasy>, &glGetField<&S::ExtraEasy>, 0);
        b.property("Easy", &presetP[1], &glSetField<&S::Easy>, &glGetField<&S::Easy>, 0);
        b.property("NormalFactory", &presetP[2], &glSetField<&S::NormalFactory>, &glGetField<&S::NormalFactory>, 0);
        b.property("Hard", &presetP[3], &glSetField<&S::Hard>, &glGetField<&S::Hard>, 0);
        b.property("ExtraHard", &presetP[4], &glSetField<&S::ExtraHard>, &glGetField<&S::ExtraHard>, 0);
        sigSetted = b.signal("setted", "Qd::s64");
        sigExit = b.signal("exit", "void");
        b.publish();
    }
    return &record;
}

// A negative preset means this setting has no part in it: the stored value stays and is only
// signalled again. A plain Setting stores whatever position() makes of the number.
void FreeSetting::applyPreset(const char* presetName) {
    const Qd::s64 p = presetByName(presetName);
    if (p < 0)
        emitValue();
    else
        setValue(position(p));
}

// Unlike the base, this does not ask about forced factory settings and signals the stored number.
void FreeSetting::emitValue() { glSignalInt(this, sigSetted, storedNumber()); }

const GLTypeDescriptor* FreeSetting::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *Setting::getType());
        b.name("FreeSetting").factory(&glFactory<FreeSetting>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// ---- PreSetter

void PreSetter::apply(const char* presetName) {
    // Without a settings handler there is nothing to apply the preset to.
    if (auto* handler = dynamic_cast<SettingsHandler*>(firstOfType(engine, "SettingsHandler")))
        handler->applyPresetToAll(presetName);
}

const GLTypeDescriptor* PreSetter::getType() {
    using P = PreSetter;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("PreSetter").factory(&glFactory<P>).versions(0, GLAllVersions);
        b.function("resetExtraEasySettings", "void", &glCall<&P::fnExtraEasy>);
        b.function("resetEasySettings", "void", &glCall<&P::fnEasy>);
        b.function("resetFactorySettings", "void", &glCall<&P::fnFactory>);
        b.function("resetHardSettings", "void", &glCall<&P::fnHard>);
        b.function("resetExtraHardSettings", "void", &glCall<&P::fnExtraHard>);
        b.publish();
    }
    return &record;
}

// ---- SettingsHandler

SettingsHandler::~SettingsHandler() {
    rankedBookings.release();
    bookings.release();
}

// Replaces the contents of out. Free settings are included, and the order of the list is the one
// onStart() uses to number the storage slots.
void SettingsHandler::collectSettings(GLArray<Setting*>& out) const {
    GLArray<GLTarget*> all;
    glObjectsOfType(engine, "Setting", all);
    out.clear();
    for (GLTarget* o : all)
        if (auto* s = dynamic_cast<Setting*>(o))
            out.append(s);
}

// Gives each booking and setting its slot in the storage groups, fills the slots with starting
// values and builds the ranked list. The other methods reach values through these slots, so they
// have nothing to work on before this has run.
void SettingsHandler::onStart() {
    auto* owner = dynamic_cast<GLPermanentStorageOwner*>(engine);
    // Without a storage owner the group pointers are not set here, which is why the other methods
    // test them.
    if (!owner)
        return;
    settingsGroup = owner->getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    bookingGroup = owner->getPermanentStorageGroup(Qd::qdStringFromText("booking"));
    permBookingGroup = owner->getPermanentStorageGroup(Qd::qdStringFromText("perm_booking"));

    GLSchemaDigest audits;
    GLArray<GLTarget*> all;
    glObjectsOfType(engine, "Booking", all);
    bookings.clear();
    for (GLTarget* o : all) {
        auto* booking = dynamic_cast<Booking*>(o);
        if (!booking)
            continue;
        // The index counts accepted bookings only, so a skipped object leaves no gap. The same
        // index is used in both booking groups.
        const Qd::s32 i = bookings.count();
        booking->handler = this;
        booking->storageIndex = i;
        // The booking is started before its default is read, so the default comes from an object
        // whose onStart() has run.
        startOnce(booking);
        const BookingValue d = booking->defaultValue();
        bookingGroup->ensureValueCount(i + 1);
        permBookingGroup->ensureValueCount(i + 1);
        bookingGroup->values[i] = d;
        permBookingGroup->values[i] = d;
        bookings.append(booking);
        // Names are fed in slot order, so the digest is made from the same list that decides which
        // value belongs to which booking.
        audits.feed(booking->name.text, static_cast<Qd::u32>(booking->name.length));
    }
    bookingGroup->digest = audits;
    permBookingGroup->digest = audits;

    GLSchemaDigest adjustments;
    GLArray<Setting*> settings;
    collectSettings(settings);
    settingCount = 0;
    for (Setting* s : settings) {
        s->handler = this;
        s->storageIndex = settingCount++;
        // Starting puts the setting at its factory position, so this must come before its selected
        // index is written to the store.
        startOnce(s);
        settingsGroup->ensureValueCount(s->storageIndex + 1);
        settingsGroup->values[s->storageIndex] = BookingValue(static_cast<Qd::s64>(s->getSelectedIndex()));
        adjustments.feed(s->name.text, static_cast<Qd::u32>(s->name.length));
    }
    settingsGroup->digest = adjustments;

    // Ranked by the low 32 bits of statRank, then by creation order.
    rankedBookings.clear();
    // Equal ranks fall back to objectIndex, which gives bookings of the same rank a fixed order.
    auto before = [](const Booking* a, const Booking* b) {
        const Qd::s32 ra = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(a->statRank)));
        const Qd::s32 rb = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(b->statRank)));
        return ra != rb ? ra < rb : a->objectIndex < b->objectIndex;
    };
    for (Booking* booking : bookings) {
        // A rank of 0 or less keeps a booking out of the list, and so out of getStatName() and
        // getStatValue().
        if (booking->statRank <= 0)
            continue;
        // Finds the first entry that does not come before the new one. With ranks 1 and 3 in the
        // list, a booking of rank 2 gets lo 1.
        Qd::s32 lo = 0, hi = rankedBookings.count();
        while (lo < hi) {
            const Qd::s32 mid = lo + (hi - lo) / 2;
            if (before(rankedBookings[mid], booking))
                lo = mid + 1;
            else
                hi = mid;
        }
        // The append only makes room. The loop then shifts the entries from lo on by one, from the
        // end backwards so that none is overwritten: 1, 3 becomes 1, 3, 3 and then 1, 2, 3.
        rankedBookings.append(booking);
        for (Qd::s32 k = rankedBookings.count() - 1; k > lo; --k)
            rankedBookings[k] = rankedBookings[k - 1];
        rankedBookings[lo] = booking;
    }
}

// Bookings are frozen while playerIndex is -1 or 1; without a table they may change.
bool SettingsHandler::bookingsChange() const {
    const GLTable* t = tableOf(this);
    return !t || (t->playerIndex != -1 && t->playerIndex != 1);
}

// Hands back the current and the permanent value together, or an empty pair when the booking has
// no slot or the groups are not set.
BookingValuePair SettingsHandler::getBookingValues(Booking* booking) {
    const Qd::s32 i = booking ? booking->storageIndex : -1;
    if (i < 0 || !bookingGroup || !permBookingGroup)
        return BookingValuePair{};
    bookingGroup->ensureValueCount(i + 1);
    permBookingGroup->ensureValueCount(i + 1);
    return BookingValuePair{bookingGroup->values[i], permBookingGroup->values[i]};
}

// Applies one change to both groups alike. 0 adds, 1 replaces, and anything else keeps the larger
// value: a slot at 50 becomes 70 for 70 and stays 50 for 30.
void SettingsHandler::change(Booking* booking, int how, const BookingValue& v) {
    if (!bookingsChange() || !booking || booking->storageIndex < 0 || !bookingGroup || !permBookingGroup)
        return;
    const Qd::s32 i = booking->storageIndex;
    for (PermanentStorageGroup* g : {bookingGroup, permBookingGroup}) {
        // Grow first, then take the reference, since growing the array may move its values.
        g->ensureValueCount(i + 1);
        BookingValue& slot = g->values[i];
        if (how == 0)
            slot = v.add(slot);
        else if (how == 1)
            slot = v;
        else if (!slot.isGreater(v))
            slot = v;
    }
}

// Touches the current group only, so the permanent values live on. A booking whose default is not
// above the floor keeps its current value.
void SettingsHandler::resetBookings() {
    const BookingValue floor = BookingValue::fromFloat(-1.7014117e38f);
    for (Booking* booking : bookings) {
        const BookingValue d = booking->defaultValue();
        if (d.isGreater(floor) && booking->storageIndex >= 0 && bookingGroup) {
            bookingGroup->ensureValueCount(booking->storageIndex + 1);
            bookingGroup->values[booking->storageIndex] = d;
        }
    }
}

// i is a place in the ranked list, not a storage index. The name is looked up under the entry name
// with "_gui_jap" added; a bad index or no host gives an empty text.
GLUcs2 SettingsHandler::getStatName(Qd::s32 i) {
    GLInterface* host = glHost();
    if (i < 0 || i >= rankedBookings.count() || !host)
        return GLUcs2();
    const GLStr& key = rankedBookings[i]->EntryName;
    std::string k(key.text, static_cast<size_t>(key.length));
    k += "_gui_jap";
    return host->text(Qd::PureString(k.c_str(), static_cast<Qd::s32>(k.size())), false);
}

GLUcs2 SettingsHandler::getStatValue(Qd::s32 i, bool allTime) {
    if (i < 0 || i >= rankedBookings.count())
        return GLUcs2();
    // valueText() takes no argument, so the choice between current and all-time goes through
    // auditView, which is put back before returning.
    const Qd::u8 old = auditView;
    auditView = allTime ? 1 : 0;
    Booking* b = rankedBookings[i];
    GLUcs2 out = b->valueText();
    if (!b->measurement.isEmpty()) {
        GLUcs2 unit;
        if (GLInterface* host = glHost()) {
            GLUcs2 key = menuJoin(b->measurement, menuText("_gui_jap"));
            unit = host->textUcs2(key.view(), false);
        }
        out = menuOwned(menuU16(out) + u" " + menuU16(unit));
    }
    auditView = old;
    return out;
}

void SettingsHandler::reemitSettings() {
    GLArray<Setting*> settings;
    collectSettings(settings);
    for (Setting* s : settings)
        s->emitValue();
}

// Each setting stores and signals its own value, and the table saves once at the end rather than
// once per setting.
void SettingsHandler::applyPresetToAll(const char* presetName) {
    GLArray<Setting*> settings;
    collectSettings(settings);
    for (Setting* s : settings)
        s->applyPreset(presetName);
    if (GLTable* t = tableOf(this))
        t->storePermanentData();
}

// Returns the first preset that every counted setting matches, or -1 if there is none. Where two
// presets hold the same numbers the lower index wins. With no counted settings the answer is 0.
Qd::s32 SettingsHandler::getPresetIndex() {
    GLArray<Setting*> settings;
    collectSettings(settings);
    GLArray<Setting*> counted;
    for (Setting* s : settings)
        if (!s->type->inheritsFrom("FreeSetting"))
            counted.append(s);
    if (counted.count() == 0)
        return 0;
    for (Qd::s32 p = 0; p < 5; ++p) {
        bool all = true;
        for (Setting* s : counted)
            if (!s->storedEquals(p)) {
                all = false;
                break;
            }
        if (all)
            return p;
    }
    return -1;
}

Qd::s32 SettingsHandler::getMeanPresetLevel() {
    GLArray<Setting*> settings;
    collectSettings(settings);
    double sum = 0.0;
    Qd::s32 n = 0;
    // Levels 0 to 3 are counted, so a setting that matches only ExtraHard adds nothing. One that
    // matches two levels is counted for both.
    for (Qd::s32 level = 0; level < 4; ++level)
        for (Setting* s : settings)
            if (!s->type->inheritsFrom("FreeSetting") && s->storedEquals(level)) {
                sum += level;
                ++n;
            }
    // No adjustment at a counted preset: no mean (never 0 / 0).
    if (n == 0)
        return -1;
    // Adding 0.5 before the cut rounds to the nearest level: settings at 1, 2 and 2 give 1.67 and
    // so 2.
    return static_cast<Qd::s32>(sum / n + 0.5);
}

const GLTypeDescriptor* SettingsHandler::getType() {
    using H = SettingsHandler;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLPermanentStorageGroupPVP groupP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SettingsHandler").factory(&glFactory<H>).versions(0, GLAllVersions);
        // The group carries the saved flag here, while the two booking groups are not properties
        // of this type.
        b.property("Settings", &groupP, &glSetField<&H::settingsGroup>, &glGetField<&H::settingsGroup>,
                   GLFlagsSaved);
        b.function("resetBookings", "void", &glCall<&H::resetBookings>);
        b.publish();
    }
    return &record;
}
