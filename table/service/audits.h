// Audits (bookkeeping counters), adjustments with their difficulty presets,
// and the settings handler that keeps both in the table's permanent storage
// groups "settings", "booking" and "perm_booking".
#pragma once
#include "logic/providers/booking_value.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/permanent_storage.h"
#include "table/service/menu.h"

class SettingsHandler;

struct BookingValuePair {
    BookingValue sinceReset;
    BookingValue allTime;
};

// The duration text of x seconds: "H:MM:SS" two-digit fields, with a day
// count and the host's "day" text in front from one day on.
GLUcs2 bookingDuration(GLEngine* engine, float seconds);
// Integer and float readings of a stored value; a text that does not parse
// answers false instead of throwing.
bool bookingToInt(const BookingValue& v, Qd::s64& out);
bool bookingToFloat(const BookingValue& v, double& out);

class Booking : public GUIFolderElement {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 statRank = 0;
    GLUcs2 measurement;
    Qd::s32 storageIndex = -1;
    SettingsHandler* handler = nullptr;

    ~Booking() override;
    void onStart() override;
    GLUcs2 getLabel() override;
    bool onEnter() override;
    void draw(const MenuDrawContext& context) override;

    virtual BookingValuePair getValues();
    virtual GLUcs2 formatValue(const BookingValue& v);
    virtual BookingValue defaultValue() { return BookingValue(Qd::s64(0)); }
    virtual GLUcs2 valueText();

    // The table's audit view flag: all-time values when set.
    bool allTimeView() const;
};

class BookingINT : public Booking {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 formatValue(const BookingValue& v) override;
};

class BookingString : public Booking {
public:
    static const GLTypeDescriptor* getType();
    BookingValue defaultValue() override { return BookingValue(GLUcs2()); }
};

class BookingTIME : public Booking {
public:
    static const GLTypeDescriptor* getType();
    GLUcs2 formatValue(const BookingValue& v) override;
    BookingValue defaultValue() override { return BookingValue::fromFloat(0.0f); }
};

class BookingAverage : public Booking {
public:
    static const GLTypeDescriptor* getType();
    Booking* summa = nullptr;
    BookingINT* count = nullptr;
    BookingValue defaultValue() override { return BookingValue::fromFloat(GLUnsetFloatValue); }
    GLUcs2 valueText() override;
    static constexpr float GLUnsetFloatValue = -3.4028235e38f;
};

class BookingPercent : public Booking {
public:
    static const GLTypeDescriptor* getType();
    Booking* part = nullptr;
    BookingINT* total = nullptr;
    GLUcs2 formatValue(const BookingValue& v) override;
    BookingValue defaultValue() override { return BookingValue::fromFloat(BookingAverage::GLUnsetFloatValue); }
    GLUcs2 valueText() override;
};

class BookingInterface_INT : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigActual, sigAllTime;
    BookingINT* booking = nullptr;

private:
    void fnInc();
    void fnAdd(const Qd::s64* v);
    void fnSet(const Qd::s64* v);
    void fnSetMax(const Qd::s64* v);
    void fnGet();
};

class BookingInterface_String : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigActual, sigAllTime;
    BookingString* booking = nullptr;

private:
    void fnSet(const GLUcs2* v);
    void fnGet();
};

class BookingInterface_Time : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    BookingTIME* booking = nullptr;
    float timerStart = 0.0f;
    void onStart() override { timerStart = 0.0f; }

private:
    void fnAdd(const float* seconds);
    void fnStartTimer();
    void fnAddTimeAndRestart();
};

// ---- Adjustments

class Setting : public GUIFolderElement {
public:
    static const GLTypeDescriptor* getType();
    static Qd::s32 sigSetted, sigExit;
    static constexpr Qd::s32 Values = 10;
    static constexpr Qd::s32 SaveFrames = 100;
    static constexpr Qd::s32 Unset = -2147483647 - 1;

    GLStr valueLabels[Values];
    Qd::s64 ExtraEasy = 0, Easy = 0, NormalFactory = 0, Hard = 0, ExtraHard = 0;
    SettingsHandler* handler = nullptr;
    Qd::s32 storageIndex = -1;
    Qd::s32 value = Unset;
    Qd::s32 editState = 0;

    ~Setting() override;
    void onStart() override;
    void onActivate() override;
    GLUcs2 getLabel() override { return parentLabel(); }
    Qd::s32 getSelectedIndex() override { return value; }
    bool onEnter() override;
    bool onLeft() override;
    bool onRight() override;
    bool onBack() override;
    void draw(const MenuDrawContext& context) override;

    virtual void applyPreset(const char* presetName);
    virtual void emitValue();
    virtual bool isAtFactory() { return storedEquals(2); }

    void setValue(Qd::s32 v);
    void stepNext();
    void stepPrevious();
    bool storedEquals(Qd::s32 preset);
    // The stored value as a position, and as a whole number; the factory
    // preset's position when there is none or its text does not parse.
    Qd::s32 storedPosition();
    Qd::s64 storedNumber();
    bool isFactory() const { return static_cast<Qd::s64>(value) == NormalFactory; }
    // Preset k in the order ExtraEasy, Easy, NormalFactory, Hard, ExtraHard.
    Qd::s64 preset(Qd::s32 k) const;
    // A position clamped to 0 .. 9 from a preset or stored number.
    static Qd::s32 position(Qd::s64 v);
    // The preset's value through the type's property table.
    Qd::s64 presetByName(const char* presetName);

protected:
    const BookingValue* stored();
};

class FreeSetting : public Setting {
public:
    static const GLTypeDescriptor* getType();
    void applyPreset(const char* presetName) override;
    void emitValue() override;
    bool isAtFactory() override { return true; }
};

class PreSetter : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

private:
    void apply(const char* preset);
    void fnExtraEasy() { apply("ExtraEasy"); }
    void fnEasy() { apply("Easy"); }
    void fnFactory() { apply("NormalFactory"); }
    void fnHard() { apply("Hard"); }
    void fnExtraHard() { apply("ExtraHard"); }
};

class SettingsHandler : public GLTarget, public GLTableSettingsHandler {
public:
    static const GLTypeDescriptor* getType();
    PermanentStorageGroup* settingsGroup = nullptr;
    Qd::s32 settingCount = 0;
    GLArray<Booking*> bookings;
    GLArray<Booking*> rankedBookings;
    PermanentStorageGroup* bookingGroup = nullptr;
    PermanentStorageGroup* permBookingGroup = nullptr;
    // The audit view flag shared by every audit page of the table: all-time
    // values when set.
    Qd::u8 auditView = 0;

    ~SettingsHandler() override;
    void onStart() override;

    BookingValuePair getBookingValues(Booking* booking);
    void incBooking(Booking* booking) { change(booking, 0, BookingValue(Qd::s64(1))); }
    void addToBooking(Booking* booking, const BookingValue& v) { change(booking, 0, v); }
    void setBooking(Booking* booking, const BookingValue& v) { change(booking, 1, v); }
    void setBookingMax(Booking* booking, const BookingValue& v) { change(booking, 2, v); }
    void resetBookings();

    Qd::s32 getStatCount() const { return rankedBookings.count(); }
    GLUcs2 getStatName(Qd::s32 i);
    GLUcs2 getStatValue(Qd::s32 i, bool allTime);

    void reemitSettings();
    void applyPresetToAll(const char* presetName);
    Qd::s32 getPresetIndex();
    Qd::s32 getMeanPresetLevel();

    // ---- GLTableSettingsHandler
    void reapplySettings() override { reemitSettings(); }
    Qd::s32 presetIndex() override { return getPresetIndex(); }
    Qd::s32 meanPresetLevel() override { return getMeanPresetLevel(); }

    // Whether audits change in the table's current play mode.
    bool bookingsChange() const;

private:
    void change(Booking* booking, int how, const BookingValue& v);
    void collectSettings(GLArray<Setting*>& out) const;
};

GL_OBJECT_PVP(GLObjectPVPBooking, Booking, "Booking");
GL_OBJECT_PVP(GLObjectPVPBookingINT, BookingINT, "BookingINT");
GL_OBJECT_PVP(GLObjectPVPBookingString, BookingString, "BookingString");
GL_OBJECT_PVP(GLObjectPVPBookingTIME, BookingTIME, "BookingTIME");
