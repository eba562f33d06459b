/*
 * Checks providers that tie a fixed list of names to values and store a value as its one-byte
 * position in that list, plus an integer provider that has no list and stores the number itself. A
 * failed parse does not throw: it leaves a flag and a message in the provider, which the next good
 * parse clears, so they must be read before parsing again. Stored bytes go through a range check
 * on the way back, both from a buffer stream and from a logic reader.
 */
#include "logic/core/logic_reader.h"
#include "logic/providers/enum_providers.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include "engine/core/exception.h"

#include <gtest/gtest.h>

namespace {
// The value parameter is taken from P::Value and not deduced, so callers can pass a plain literal.
// A room of 0 gives a stream that is full from the start.
template <class P>
std::vector<Qd::u8> stored(P& p, const typename P::Value& v, Qd::u32 room = 4) {
    TestStream s(room);
    p.writeBuffer(s.stream, v, 0);
    return s.written();
}
// Adds the Value name that stored() needs to find the value type of a provider.
template <class List, typename V>
struct Enum : GLEnumPVP<List, V> {
    using Value = V;
};
} // namespace

TEST(EnumProviders, QueueTypeTextParseAndErrors) {
    Enum<GLQueueTypeList, Qd::s32> p;
    EXPECT_EQ(p.fromText(nullptr, tokenOf("STACK")), 0);
    EXPECT_EQ(p.fromText(nullptr, tokenOf("QUEUE")), 1);
    EXPECT_EQ(p.hasError, 0);
    EXPECT_EQ(textOf(p, 0), "\"STACK\"");
    EXPECT_EQ(textOf(p, INT32_MIN), "None");
    EXPECT_EQ(hintOf(p), "StringListProvider([\"STACK\", \"QUEUE\"])");
    EXPECT_EQ(typeNameOf(p), "int");

    // Bad names are reported as text, never thrown.
    for (const char* bad : {"stack", "Stack", " STACK", "", "None"}) {
        EXPECT_EQ(p.fromText(nullptr, tokenOf(bad)), INT32_MIN) << bad;
        EXPECT_EQ(p.hasError, 1) << bad;
        EXPECT_EQ(providerText(p.errorText), std::string("Invalid enum value : ") + bad +
                                                 "\nEnum definition:\nStringListProvider([\"STACK\", \"QUEUE\"])");
    }
    EXPECT_EQ(p.fromText(nullptr, tokenOf("QUEUE")), 1);
    EXPECT_EQ(p.hasError, 0);
    EXPECT_EQ(p.errorText.length, 0);
}

TEST(EnumProviders, ProviderTextsOfTheLists) {
    Enum<PauseModeList, Qd::s32> pause;
    EXPECT_EQ(hintOf(pause), "StringListProvider([\"Pause\", \"Cancel\", \"Force\", \"Restart\"])");
    // Asking a second time must give the same text, which would fail if the list were appended to
    // a kept string on each call.
    EXPECT_EQ(hintOf(pause), hintOf(pause));
    Enum<HPosList, GLStr> h;
    EXPECT_EQ(hintOf(h).size(), 1231u);
    Enum<GLCameraDisableModeList, GLCameraDisableMode> cam;
    EXPECT_EQ(typeNameOf(cam), "GLCameraDisableMode");
    Enum<FloatFormatList, GLUcs2> ff;
    EXPECT_EQ(typeNameOf(ff), "ucs2");
    EXPECT_EQ(hintOf(ff), "StringListProvider([\"%0.2f\", \"%0.1f\", \"%0.0f\"])");
    Enum<GLExpressionList, Qd::s32> ex;
    // An entry name may contain blanks and symbols, so the token has to reach the lookup whole.
    EXPECT_EQ(ex.fromText(nullptr, tokenOf("<= Occurrence")), 5);
}

TEST(EnumProviders, ValueLookupAndStoredPositions) {
    Enum<LauncherModeList, Qd::s64> launcher;
    EXPECT_EQ(textOf(launcher, Qd::s64(0)), "None"); // equals the unset value
    // Here "None" parses without an error, unlike in the queue list, and gives the unset value 0.
    EXPECT_EQ(launcher.fromText(nullptr, tokenOf("None")), 0);
    EXPECT_EQ(launcher.hasError, 0);
    EXPECT_EQ(textOf(launcher, Qd::s64(1)), "\"Left\"");

    Enum<DebugColorList, GLColorRgb3f> color;
    GLColorRgb3f black = color.fromText(nullptr, tokenOf("BLACK"));
    EXPECT_EQ(textOf(color, black), "\"NONE\""); // the first equal entry wins
    // Storing searches by value, so BLACK goes out as position 0, that of NONE, and the name it
    // was parsed from is lost.
    EXPECT_EQ(stored(color, black), std::vector<Qd::u8>{0});
    EXPECT_EQ(textOf(color, GLColorRgb3f{-1, -1, -1}), "None");
    EXPECT_EQ(stored(color, GLColorRgb3f{255, 0, 0}), std::vector<Qd::u8>{1});

    Enum<HPosList, GLStr> h;
    for (const char* name : {"P00", "P-9", "P-32", "P127", "WideRight"}) {
        h.fromText(nullptr, tokenOf(name));
        EXPECT_EQ(h.hasError, 0) << name;
    }
    // These are near misses: zero is spelled P00, negative numbers take no leading zero, and the
    // range ends at P127.
    for (const char* name : {"P0", "P-09", "P128"}) {
        h.fromText(nullptr, tokenOf(name));
        EXPECT_EQ(h.hasError, 1) << name;
    }
    // Positions count from 0, so the list has at least 164 entries. Inserting a name before this
    // one would shift the byte and change the meaning of data already stored.
    EXPECT_EQ(stored(h, h.fromText(nullptr, tokenOf("P127"))), std::vector<Qd::u8>{163});

    Enum<VPosList, GLStr> v;
    EXPECT_EQ(stored(v, v.fromText(nullptr, tokenOf("P31"))), std::vector<Qd::u8>{66});
    v.fromText(nullptr, tokenOf("P32"));
    EXPECT_EQ(v.hasError, 1);

    // A value outside the list: byte 0xFF, position -1 (before every entry).
    Enum<GLQueueTypeList, Qd::s32> q;
    EXPECT_EQ(stored(q, 7), std::vector<Qd::u8>{0xFF});
    // Comparison uses list positions with the sign reversed: position -1 comes before 0, which
    // gives a positive result.
    EXPECT_GT(q.compare(7, 0), 0);
    EXPECT_GT(q.compare(0, 1), 0);
    EXPECT_LT(q.compare(1, 0), 0);
    EXPECT_EQ(q.compare(1, 1), 0);
    EXPECT_EQ(stored(q, 1, 0), std::vector<Qd::u8>{}); // full stream
}

TEST(EnumProviders, StoredPositionsReadBackRangeChecked) {
    CapturedLog log;
    Enum<GLQueueTypeList, Qd::s32> q;
    Enum<HPosList, GLStr> h;
    Qd::u8 bytes[] = {1, 2, 0xFF};
    DataBufferStream s;
    s.openRaw(bytes, sizeof bytes);
    // Starts at a number no read below should give, so a read that left the variable alone would
    // show.
    Qd::s32 v = -5;
    q.readBuffer(nullptr, s, v, 0);
    EXPECT_EQ(v, 1);
    q.readBuffer(nullptr, s, v, 0); // beyond the two entries
    EXPECT_EQ(v, INT32_MIN);
    q.readBuffer(nullptr, s, v, 0); // the byte of a value outside the list
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_TRUE(log.contains("outside"));
    // Running out of data is not treated like a bad byte: the missing byte counts as 0 and selects
    // the first entry, not the unset value.
    q.readBuffer(nullptr, s, v, 0); // exhausted: the first entry
    EXPECT_EQ(v, 0);
    GLStr hv;
    h.readBuffer(nullptr, s, hv, 0);
    EXPECT_EQ(providerText(hv), "Left");

    Qd::u8 file[] = {1, 200};
    GLLogicReader reader(file, sizeof file);
    q.readStream(nullptr, reader, v);
    EXPECT_EQ(v, 1);
    // 200 is far beyond the two entries, and the reader path must turn it into the unset value
    // just as the buffer path does.
    q.readStream(nullptr, reader, v);
    EXPECT_EQ(v, INT32_MIN);
}

TEST(EnumProviders, PlainIntegerEnumerations) {
    GLIntEnumPVP p;
    EXPECT_EQ(p.fromText(nullptr, tokenOf("None")), INT32_MIN);
    EXPECT_EQ(p.fromText(nullptr, tokenOf("0x10")), 16);
    // Prefixes choose the base: 0x10 is 16, and a leading zero means octal, so 010 is 8.
    EXPECT_EQ(p.fromText(nullptr, tokenOf("010")), 8);
    // A bad value is reported as text and the default kept, never thrown.
    p.setDefault(4);
    EXPECT_EQ(p.fromText(nullptr, tokenOf("two")), 4);
    EXPECT_TRUE(p.hasError);
    EXPECT_EQ(providerText(p.errorText), "Invalid enum value : two\nEnum definition:\nint");
    EXPECT_EQ(p.fromText(nullptr, tokenOf("5")), 5);
    EXPECT_FALSE(p.hasError);
    EXPECT_EQ(textOf(p, INT32_MIN), "None");
    EXPECT_EQ(textOf(p, -3), "-3");
    TestStream s(2);
    p.writeBuffer(s.stream, 200, 0);
    EXPECT_EQ(s.written(), std::vector<Qd::u8>{0xC8});
    s.rewind();
    Qd::s32 v = 0;
    p.readBuffer(nullptr, s.stream, v, 0);
    // The single byte is read back as signed: 200 is stored as 0xC8 and returns as 200 - 256 =
    // -56. Numbers outside -128 to 127 do not survive storage.
    EXPECT_EQ(v, -56);
    p.readBuffer(nullptr, s.stream, v, 0);
    // Nothing was written for this second read, and the missing byte gives 0.
    EXPECT_EQ(v, 0);
    EXPECT_NE(p.compare(INT32_MIN, 1), 0);
}
