// Audit pages and the interface objects table logic counts through.
#include "table/service/audits.h"

#include "engine/core/exception.h"
#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/scalar_providers.h"
#include "logic/table/gl_table.h"

#include <cmath>
#include <cstdio>

namespace {
// Marks a float that has no value; ratio() refuses to calculate with it.
constexpr float UnsetFloat = BookingAverage::GLUnsetFloatValue;

// Without a host the key itself becomes the text.
GLUcs2 hostText(const char* key) {
    GLInterface* host = glHost();
    return host ? host->text(Qd::qdStringFromText(key), false) : menuText(key);
}

void precacheWithSuffix(const GLStr& key) {
    GLInterface* host = glHost();
    if (!host)
        return;
    host->precacheText(key.view());
    // The key is copied by its length, not up to a terminator, so that the suffix can be added.
    // Both the plain key and the suffixed one are loaded ahead.
    std::string k(key.text, static_cast<size_t>(key.length));
    k += "_gui_jap";
    host->precacheText(Qd::PureString(k.c_str(), static_cast<Qd::s32>(k.size())));
}

void precacheUcs2WithSuffix(const GLUcs2& key) {
    GLInterface* host = glHost();
    // An empty key would otherwise turn into a lookup of the bare suffix.
    if (!host || key.isEmpty())
        return;
    host->precacheTextUcs2(key.view());
    GLUcs2 k = menuJoin(key, menuText("_gui_jap"));
    host->precacheTextUcs2(k.view());
}

GLUcs2 floatText(const char* format, double v) {
    // snprintf cuts a longer result to 63 characters.
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return menuText(b);
}
} // namespace

// On failure out keeps its earlier value, because the exception arrives before the assignment.
// fnGet() relies on this to fall back to 0.
bool bookingToInt(const BookingValue& v, Qd::s64& out) {
    try {
        out = v.toInt64();
        return true;
    } catch (const Qd::Exception&) {
        return false;
    }
}

bool bookingToFloat(const BookingValue& v, double& out) {
    try {
        out = v.toFloat();
        return true;
    } catch (const Qd::Exception&) {
        return false;
    }
}

GLUcs2 bookingDuration(GLEngine* engine, float seconds) {
    (void)engine;
    // Rounds to the nearest second, halves upward: 59.5 becomes 60 and shows as 00:01:00.
    double r = std::floor(static_cast<double>(seconds) + 0.5);
    // Outside a day count of 32 bits there is nothing sensible to show.
    if (!std::isfinite(r) || r < 0.0 || r > 9.0e13)
        r = 0.0;
    const Qd::s64 n = static_cast<Qd::s64>(r);
    // For 93784 seconds this gives 1 day, 2 hours, 3 minutes and 4 seconds, shown as the day
    // count, the day text and 02:03:04.
    const Qd::s64 days = n / 86400, hours = (n / 3600) % 24, minutes = (n / 60) % 60, secs = n % 60;
    const std::string hms = menuPadded(hours, 2) + ":" + menuPadded(minutes, 2) + ":" + menuPadded(secs, 2);
    if (days == 0)
        return menuText(hms.c_str());
    return menuOwned(menuU16(std::to_string(days) + " ") + menuU16(hostText("day")) + menuU16(" " + hms));
}

// ---- Booking

Booking::~Booking() { measurement.clear(); }

// Without a handler the view counts as since reset.
bool Booking::allTimeView() const { return handler && handler->auditView != 0; }

void Booking::onStart() {
    parentElement = nullptr;
    precacheWithSuffix(EntryName);
    precacheUcs2WithSuffix(measurement);
}

// Joins the parent's label and a two-digit position: parent label "B" and index 3 give "B03".
GLUcs2 Booking::getLabel() { return menuOwned(menuU16(parentLabel()) + menuU16(menuPadded(parentIndex(), 2))); }

// The flag lives in the handler, not in the page, so one press switches the view of every page
// that shares the handler. The press counts as handled even without one.
bool Booking::onEnter() {
    if (handler)
        handler->auditView = handler->auditView ? 0 : 1;
    return true;
}

// Without a handler both halves get defaultValue(), which is virtual, so each kind of page falls
// back to a value of its own type.
BookingValuePair Booking::getValues() {
    if (!handler)
        return BookingValuePair{defaultValue(), defaultValue()};
    return handler->getBookingValues(this);
}

GLUcs2 Booking::formatValue(const BookingValue& v) { return v.toText(); }

// Chooses the half for the current view and leaves its look to the virtual formatValue(). Pages
// that calculate their value override this method instead.
GLUcs2 Booking::valueText() {
    BookingValuePair p = getValues();
    return formatValue(allTimeView() ? p.allTime : p.sinceReset);
}

void Booking::draw(const MenuDrawContext& context) {
    menuClearFrame(context);
    menuDrawText("4", entryText(), context, "C", true);
    // Keeps where the label ends; the value line at the bottom needs it, so the label has to be
    // drawn first.
    const Qd::s32 r = menuDrawText("16", getLabel(), context, "L", false);
    menuDrawText("24", engine ? glTranslate(*engine, Qd::qdStringFromText(allTimeView() ? "ALL-TIME" : "LAST RESET"))
                              : menuText("LAST RESET"),
                 context, "L", false);
    // Without an engine there is no translation, and the measurement appears as it was set.
    GLUcs2 unit = engine ? glTranslateUcs2(*engine, measurement.view()) : measurement;
    GLUcs2 line = menuOwned(menuU16(valueText()) + u" " + menuU16(unit));
    // Right-aligned, but never left of the label's end.
    menuDrawTextFrom("16", line, context, "R", static_cast<float>(r), false);
}

const GLTypeDescriptor* Booking::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP rankP;
    static GLUcs2PVP measureP;
    // The descriptor is built on the first call and later calls return the same record.
    if (!built) {
        // Asking for the parent's descriptor here makes sure that it is built before this one
        // extends it. The page kinds below extend Booking in the same way.
        GLTypeBuilder b(record, built, *GUIFolderElement::getType());
        b.name("Booking").factory(&glFactory<Booking>).versions(0, GLAllVersions);
        rankP.setDefault(GLUnsetInt64);
        b.property("statRank", &rankP, &glSetField<&Booking::statRank>, &glGetField<&Booking::statRank>, 0);
        b.property("measurement", &measureP, &glSetField<&Booking::measurement>, &glGetField<&Booking::measurement>,
                   0);
        b.publish();
    }
    return &record;
}

// ---- Variants

GLUcs2 BookingINT::formatValue(const BookingValue& v) {
    Qd::s64 n = 0;
    // A text that is no number shows "--" rather than failing the frame.
    if (!bookingToInt(v, n))
        return menuText("--");
    return menuText(std::to_string(n).c_str());
}

const GLTypeDescriptor* BookingINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *Booking::getType());
        b.name("BookingINT").factory(&glFactory<BookingINT>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// No formatValue() of its own: the text is shown as stored, and only the default value differs
// from Booking.
const GLTypeDescriptor* BookingString::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *Booking::getType());
        b.name("BookingString").factory(&glFactory<BookingString>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// Reads the stored value as seconds; one that cannot be read as a number shows "--", as for whole
// numbers.
GLUcs2 BookingTIME::formatValue(const BookingValue& v) {
    double s = 0.0;
    if (!bookingToFloat(v, s))
        return menuText("--");
    return bookingDuration(engine, static_cast<float>(s));
}

const GLTypeDescriptor* BookingTIME::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *Booking::getType());
        b.name("BookingTIME").factory(&glFactory<BookingTIME>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

namespace {
// s / c (times 100 for a percentage) formatted by `format`, or "--" when the
// quotient does not exist.
bool ratio(Booking& self, Booking* top, Booking* bottom, double& s, double& c) {
    // Only fetches and checks the two operands; the callers divide and format. Either reference
    // may be left unset on a page, which counts as no quotient.
    if (!top || !bottom)
        return false;
    BookingValuePair a = top->getValues(), b = bottom->getValues();
    // The page being drawn decides the view for both operands, so an all-time sum is never divided
    // by a count since reset.
    const bool all = self.allTimeView();
    if (!bookingToFloat(all ? a.allTime : a.sinceReset, s) || !bookingToFloat(all ? b.allTime : b.sinceReset, c))
        return false;
    const double unset = static_cast<double>(UnsetFloat);
    // Besides a zero divisor this rejects the unset mark, which would otherwise come out as a huge
    // negative result.
    return c != 0.0 && s != unset && c != unset;
}
} // namespace

GLUcs2 BookingAverage::valueText() {
    double s = 0.0, c = 0.0;
    if (!ratio(*this, summa, count, s, c))
        return menuText("--");
    // The sum's own format is used, so an average looks like what it averages: a BookingTIME sum
    // of 90 seconds over 4 gives 22.5, rounded to 00:00:23. The pointer is known to be set here
    // because ratio() succeeded.
    return summa->formatValue(BookingValue::fromFloat(static_cast<float>(s / c)));
}

const GLTypeDescriptor* BookingAverage::getType() {
    using A = BookingAverage;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPBooking summaP;
    static GLObjectPVPBookingINT countP;
    if (!built) {
        GLTypeBuilder b(record, built, *Booking::getType());
        b.name("BookingAverage").factory(&glFactory<A>).versions(0, GLAllVersions);
        b.property("summa", &summaP, &glSetField<&A::summa>, &glGetField<&A::summa>, GLFlagsSaved);
        b.property("count", &countP, &glSetField<&A::count>, &glGetField<&A::count>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

GLUcs2 BookingPercent::formatValue(const BookingValue& v) {
    double f = 0.0;
    if (!bookingToFloat(v, f))
        return menuText("--");
    // At least five characters with leading zeros: 7.5 shows as 07.50% and 100 as 100.00%.
    return menuJoin(floatText("%05.2f", f), menuText("%"));
}

GLUcs2 BookingPercent::valueText() {
    double s = 0.0, c = 0.0;
    if (!ratio(*this, part, total, s, c))
        return menuText("--");
    // Scaled to percent in double and only then narrowed to float: a part of 1 in a total of 8
    // gives 12.5, shown as 12.50%.
    return formatValue(BookingValue::fromFloat(static_cast<float>(s * 100.0 / c)));
}

const GLTypeDescriptor* BookingPercent::getType() {
    using P = BookingPercent;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPBooking partP;
    static GLObjectPVPBookingINT totalP;
    if (!built) {
        GLTypeBuilder b(record, built, *Booking::getType());
        b.name("BookingPercent").factory(&glFactory<P>).versions(0, GLAllVersions);
        b.property("part", &partP, &glSetField<&P::part>, &glGetField<&P::part>, GLFlagsSaved);
        b.property("total", &totalP, &glSetField<&P::total>, &glGetField<&P::total>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

// ---- Interfaces

Qd::s32 BookingInterface_INT::sigActual = -1;
Qd::s32 BookingInterface_INT::sigAllTime = -1;

// Changes go through the page's handler, never into the page itself. With no page connected, or a
// page without a handler, the call does nothing; the other changing functions follow the same
// rule.
void BookingInterface_INT::fnInc() {
    if (booking && booking->handler)
        booking->handler->incBooking(booking);
}
void BookingInterface_INT::fnAdd(const Qd::s64* v) {
    if (booking && booking->handler)
        booking->handler->addToBooking(booking, BookingValue(*v));
}
void BookingInterface_INT::fnSet(const Qd::s64* v) {
    if (booking && booking->handler)
        booking->handler->setBooking(booking, BookingValue(*v));
}
void BookingInterface_INT::fnSetMax(const Qd::s64* v) {
    if (booking && booking->handler)
        booking->handler->setBookingMax(booking, BookingValue(*v));
}
// Needs a page but no handler: getValues() then answers with defaults, and both signals are still
// sent.
void BookingInterface_INT::fnGet() {
    if (!booking)
        return;
    BookingValuePair p = booking->getValues();
    // The results of the two conversions are ignored because a value that is no number leaves the
    // 0 set here.
    Qd::s64 a = 0, b = 0;
    bookingToInt(p.sinceReset, a);
    bookingToInt(p.allTime, b);
    // Both numbers are taken before the first signal goes out, so whatever a receiver changes in
    // response cannot alter the second one.
    glSignalInt(this, sigActual, a);
    glSignalInt(this, sigAllTime, b);
}

const GLTypeDescriptor* BookingInterface_INT::getType() {
    using I = BookingInterface_INT;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPBookingINT bookingP;
    if (!built) {
        // Starts from the blank descriptor, not from Booking: this object only refers to a page
        // and is not one itself.
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BookingInterface_INT").factory(&glFactory<I>).versions(0, GLAllVersions);
        b.property("Booking", &bookingP, &glSetField<&I::booking>, &glGetField<&I::booking>, 0);
        b.function("inc", "void", &glCall<&I::fnInc>);
        b.function("add", "Qd::s64", &glCall<&I::fnAdd>);
        b.function("set", "Qd::s64", &glCall<&I::fnSet>);
        b.function("setMax", "Qd::s64", &glCall<&I::fnSetMax>);
        b.function("get", "void", &glCall<&I::fnGet>);
        sigActual = b.signal("valueActual", "Qd::s64");
        sigAllTime = b.signal("valueAllTime", "Qd::s64");
        b.publish();
    }
    return &record;
}

Qd::s32 BookingInterface_String::sigActual = -1;
Qd::s32 BookingInterface_String::sigAllTime = -1;

void BookingInterface_String::fnSet(const GLUcs2* v) {
    if (booking && booking->handler)
        booking->handler->setBooking(booking, BookingValue(*v));
}

// Sends the texts as stored, without the page's formatValue(), and sends both views whatever the
// menu currently shows.
void BookingInterface_String::fnGet() {
    if (!booking)
        return;
    BookingValuePair p = booking->getValues();
    glSignalString(this, sigActual, p.sinceReset.toText());
    glSignalString(this, sigAllTime, p.allTime.toText());
}

const GLTypeDescriptor* BookingInterface_String::getType() {
    using I = BookingInterface_String;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPBookingString bookingP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BookingInterface_String").factory(&glFactory<I>).versions(0, GLAllVersions);
        b.property("Booking", &bookingP, &glSetField<&I::booking>, &glGetField<&I::booking>, GLFlagsSaved);
        b.function("set", "GLUcs2", &glCall<&I::fnSet>);
        b.function("get", "void", &glCall<&I::fnGet>);
        sigActual = b.signal("valueActual", "GLUcs2");
        sigAllTime = b.signal("valueAllTime", "GLUcs2");
        b.publish();
    }
    return &record;
}

// The amount is in seconds and is stored as a float, the type BookingTIME also uses for its
// default.
void BookingInterface_Time::fnAdd(const float* seconds) {
    if (booking && booking->handler)
        booking->handler->addToBooking(booking, BookingValue::fromFloat(*seconds));
}

// Only notes the engine time. Calling it again discards the span since the last start without
// booking it.
void BookingInterface_Time::fnStartTimer() { timerStart = engine ? engine->time : 0.0f; }

// Books the time since the last start and begins the next span at the same instant: started at 10
// and called at 12.5, it adds 2.5 and counts on from 12.5.
void BookingInterface_Time::fnAddTimeAndRestart() {
    // Read once, so no time is lost between the end of one span and the start of the next.
    const float now = engine ? engine->time : 0.0f;
    const float d = now - timerStart;
    // A clock that stood still or went back adds nothing, but the timer still restarts below.
    if (d > 0.0f)
        fnAdd(&d);
    timerStart = now;
}

const GLTypeDescriptor* BookingInterface_Time::getType() {
    using I = BookingInterface_Time;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPBookingTIME bookingP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BookingInterface_Time").factory(&glFactory<I>).versions(0, GLAllVersions);
        b.property("Booking", &bookingP, &glSetField<&I::booking>, &glGetField<&I::booking>, GLFlagsSaved);
        // These strings are the names by which functions are exposed, and they differ from the
        // method names; changing one breaks whatever refers to it by name.
        b.function("add", "float", &glCall<&I::fnAdd>);
        b.function("startTimer", "void", &glCall<&I::fnStartTimer>);
        b.function("addTimeAndRestartTimer", "void", &glCall<&I::fnAddTimeAndRestart>);
        b.publish();
    }
    return &record;
}
