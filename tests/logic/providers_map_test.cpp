/*
 * Covers maps whose provider is assembled from a key provider and a value provider, so text, bytes
 * and type names are made of the two parts' own forms. The map beneath keeps entries in insertion
 * order and marks itself unsorted; the first lookup sorts it and clears the mark. Parsing and
 * reading from a buffer leave that mark set on a map with entries, and the tests check order
 * before any lookup can change it. Object keys are resolved by name or index through the engine,
 * which the fixture supplies.
 */
#include "logic/providers/map_providers.h"
#include "logic/providers/runtime_object_providers.h"
#include "logic/providers/text_providers.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include "engine/core/exception.h"

#include <gtest/gtest.h>

namespace {
using FlagMap = GLMapPVP<TestAnim*, bool, GLObjectPVPTestAnim, GLBoolPVP>;
using StateMap = GLMapPVP<GLStr, int, GLStringPVP, GLIntPVP>;
using AnimEndMap = GLMapPVP<TestAnim*, GLEventEntry<TestEvent>, GLObjectPVPTestAnim, GLEventEntryPVP<TestEvent>>;
using MsgEndMap =
    GLMapPVP<GLPtr<TestMsgBase>, GLEventEntry<TestEvent>, GLDynObjectPVPTestMsgBase, GLEventEntryPVP<TestEvent>>;
} // namespace

TEST(MapProviders, HintsAndTypeNames) {
    FlagMap flags;
    StateMap states;
    AnimEndMap animEnd;
    MsgEndMap msgEnd;
    EXPECT_EQ(hintOf(flags), "Map<TestAnim,bool>");
    EXPECT_EQ(typeNameOf(flags), "TestAnim->bool");
    EXPECT_EQ(hintOf(states), "Map<GLStr,int>");
    EXPECT_EQ(typeNameOf(states), "GLStr->int");
    // An event entry contributes the fixed name DMIEventEntry, not the name of its event type.
    EXPECT_EQ(typeNameOf(animEnd), "TestAnim->DMIEventEntry");
    EXPECT_EQ(hintOf(msgEnd), "Map<TestMsgBase,DMIEventEntry>");
}

TEST(MapProviders, TextParseCases) {
    ProviderFixture f;
    FlagMap p;
    TestAnim* A = f.anims[0];
    TestAnim* B = f.anims[1];
    // Braces and commas are optional in the input. A key without a colon adds no entry, while a
    // key with an empty value counts as true. "TR" is true but "10" is false, so a value is not
    // simply read as a number. An unknown object name still adds an entry, with a null key, and
    // repeated keys are all kept.
    struct Case {
        const char* text;
        std::vector<std::pair<TestAnim*, bool>> entries;
    } cases[] = {
        {"", {}},
        {"{ }", {}},
        {"{}", {}},
        {"{ AnimA:true , AnimB:false }", {{A, true}, {B, false}}},
        {"AnimA:true AnimB:false", {{A, true}, {B, false}}},
        {"{AnimA:true}", {{A, true}}}, // the map's own text form reads back
        {"AnimA:", {{A, true}}},
        {"AnimA:TR", {{A, true}}},
        {"AnimA:10", {{A, false}}},
        {"AnimA", {}},
        {"Nobody:1", {{nullptr, true}}},
        {"{ AnimA:true , AnimA:false }", {{A, true}, {A, false}}},
    };
    for (const Case& c : cases) {
        auto m = p.fromText(&f.engine, tokenOf(c.text));
        // Stops the test on a wrong count, since the loop below would otherwise index past the
        // expected entries.
        ASSERT_EQ(m.count(), static_cast<Qd::s32>(c.entries.size())) << c.text;
        for (Qd::s32 i = 0; i < m.count(); ++i) {
            EXPECT_EQ(m.entry(i).key, c.entries[static_cast<size_t>(i)].first) << c.text;
            EXPECT_EQ(m.entry(i).value, c.entries[static_cast<size_t>(i)].second) << c.text;
        }
        // The mark is set even for a single entry, so it tells that no sort has run, not that the
        // order is wrong.
        EXPECT_EQ(m.isUnsorted(), m.count() > 0) << c.text;
    }
    auto m = p.fromText(&f.engine, tokenOf("AnimA:true AnimB:0"));
    EXPECT_EQ(textOf(p, m), "{AnimA:True, AnimB:False}");
    EXPECT_EQ(textOf(p, FlagMap::Map()), "{}");

    StateMap s;
    auto sm = s.fromText(&f.engine, tokenOf("on:1 off:None"));
    ASSERT_EQ(sm.count(), 2);
    EXPECT_EQ(providerText(sm.entry(0).key), "on");
    // The integer part turns "None" into INT32_MIN and prints it as None again, so an unset value
    // survives the text form.
    EXPECT_EQ(sm.entry(1).value, INT32_MIN);
    EXPECT_EQ(textOf(s, sm), "{\"on\":1, \"off\":None}");
    // The map does not catch errors of its parts: a bad integer reaches the caller as an
    // exception.
    EXPECT_THROW(s.fromText(&f.engine, tokenOf("on:x")), Qd::NumberParseException);
}

TEST(MapProviders, LookupSortsLazily) {
    GLKeyedMap<GLStr, int> m;
    m.insert(GLStr::fromText("B"), 2);
    m.insert(GLStr::fromText("A"), 1);
    EXPECT_TRUE(m.isUnsorted());
    // The lookup depends on sorted keys, so it sorts first: B, A becomes A, B. Indices taken
    // before a find may therefore name other entries afterwards.
    ASSERT_GE(m.find(GLStr::fromText("A")), 0);
    EXPECT_FALSE(m.isUnsorted());
    StateMap p;
    EXPECT_EQ(textOf(p, m), "{\"A\":1, \"B\":2}");
    // Replaces the value of the existing key; the count of 2 checked below shows that no second
    // "A" was added.
    m.set(GLStr::fromText("A"), 5);
    EXPECT_EQ(m.findEntry(GLStr::fromText("A"))->value, 5);
    // Erasing a key that is not there changes nothing.
    m.erase(GLStr::fromText("Z"));
    EXPECT_EQ(m.count(), 2);
    m.erase(GLStr::fromText("A"));
    EXPECT_EQ(m.count(), 1);
    EXPECT_EQ(m.find(GLStr::fromText("A")), -1);

    // Equal keys: a lookup finds one, erase removes only that one.
    GLKeyedMap<GLStr, int> d;
    d.insert(GLStr::fromText("A"), 1);
    d.insert(GLStr::fromText("A"), 2);
    d.erase(GLStr::fromText("A"));
    EXPECT_EQ(d.count(), 1);

    // Many keys sort into order (quicksort range and selection sort).
    GLKeyedMap<Qd::u32, int> n;
    // 211 is prime and does not divide 7919, so the 200 keys are all different yet scattered: 0,
    // 112, 13 and so on.
    for (Qd::u32 i = 0; i < 200; ++i)
        n.insert((i * 7919u) % 211u, static_cast<int>(i));
    n.sortIfUnsorted();
    for (Qd::s32 i = 1; i < n.count(); ++i)
        EXPECT_LE(n.entry(i - 1).key, n.entry(i).key);
    for (Qd::u32 i = 0; i < 200; ++i)
        EXPECT_GE(n.find((i * 7919u) % 211u), 0);
}

TEST(MapProviders, BufferFormBothByteOrders) {
    ProviderFixture f;
    FlagMap p;
    auto m = p.fromText(&f.engine, tokenOf("AnimA:1 AnimB:0"));
    // The expected bytes hold 0 as the high half of each index, so this works while both objects
    // have an index below 256.
    Qd::u8 a = static_cast<Qd::u8>(f.anims[0]->objectIndex), b = static_cast<Qd::u8>(f.anims[1]->objectIndex);
    // A 16-bit count comes first, then for each entry a 16-bit object index and one byte for the
    // flag. Count and index follow the byte order: 2 is stored as 2, 0 or as 0, 2.
    struct Case {
        Qd::u8 order;
        std::vector<Qd::u8> bytes;
    } cases[] = {{0, {2, 0, a, 0, 1, b, 0, 0}}, {2, {0, 2, 0, a, 1, 0, b, 0}}};
    for (const Case& c : cases) {
        TestStream s(32, c.order);
        p.writeBuffer(s.stream, m, 0);
        EXPECT_EQ(s.written(), c.bytes);
        s.rewind();
        auto back = p.readBufferValue(&f.engine, s.stream, 0);
        ASSERT_EQ(back.count(), 2);
        EXPECT_EQ(back.entry(0).key, f.anims[0]);
        EXPECT_TRUE(back.entry(0).value);
        EXPECT_FALSE(back.entry(1).value);
        EXPECT_TRUE(back.isUnsorted());
    }
    StateMap s;
    TestStream ss(32, 2);
    auto sm = s.fromText(&f.engine, tokenOf("on:1"));
    s.writeBuffer(ss.stream, sm, 0);
    // Count 1 in two bytes, text length 2 in one, the two characters in one byte each, then the
    // integer in four, high byte first.
    EXPECT_EQ(ss.written(), (std::vector<Qd::u8>{0, 1, 2, 'o', 'n', 0, 0, 0, 1}));

    TestStream e(4);
    p.writeBuffer(e.stream, FlagMap::Map(), 0);
    EXPECT_EQ(e.written(), (std::vector<Qd::u8>{0, 0}));
    // Low byte first this count is 0x8000, which is -32768 as a signed 16-bit number. The result
    // is an empty map, and reading stops right after the count.
    Qd::u8 big[] = {0x00, 0x80, 1, 2, 3};
    DataBufferStream r;
    r.openRaw(big, sizeof big);
    auto none = p.readBufferValue(&f.engine, r, 0);
    EXPECT_EQ(none.count(), 0);
    EXPECT_FALSE(none.isUnsorted());
    EXPECT_EQ(r.position, 2u);
}

TEST(MapProviders, ComparisonIgnoresValues) {
    ProviderFixture f;
    FlagMap p;
    auto t = p.fromText(&f.engine, tokenOf("AnimA:true"));
    auto fl = p.fromText(&f.engine, tokenOf("AnimA:false"));
    auto two = p.fromText(&f.engine, tokenOf("AnimA:true AnimB:true"));
    EXPECT_EQ(p.compare(t, fl), 0);
    // The sign is reversed as in the other providers: the map with fewer entries gives 1 against
    // the larger one.
    EXPECT_EQ(p.compare(t, two), 1);
    EXPECT_EQ(p.compare(two, t), -1);
    EXPECT_EQ(p.compare(FlagMap::Map(), FlagMap::Map()), 0);
}
