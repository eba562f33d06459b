/*
 * Checks how permanent storage groups are kept, written to a block and read back, and how the
 * group provider turns one into text or bytes. The tests fill a table of groups, give each group a
 * digest and some values, and pass the table through glWritePermanentStorage and
 * glReadPermanentStorage, comparing either exact bytes or the slots afterwards. A read needs the
 * receiving table prepared first: the same group digests as the writer, and slots already holding
 * values of the expected kinds. Refused reads are checked twice, by the result and by slots that
 * must keep their old values.
 */
#include "logic/providers/permanent_storage.h"
#include "tests/logic/logic_test_support.h"
#include "tests/logic/providers_test_support.h"

#include <gtest/gtest.h>

namespace {
// Takes two digits per byte and stops at the terminator, so "0c00" gives 0x0c, 0x00. An odd last
// digit is dropped, because the loop needs both characters of a pair.
std::vector<Qd::u8> hex(const char* h) {
    std::vector<Qd::u8> out;
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        out.push_back(static_cast<Qd::u8>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return out;
}
std::vector<Qd::u8> bytesOf(const DataBufferRef& b) { return std::vector<Qd::u8>(b->data, b->data + b->length); }
// Starts from a fresh digest, so a second call replaces the first instead of adding to it. Equal
// texts give equal digests, which is how two tables in these tests are made to match.
void setDigest(PermanentStorageGroup* g, const char* memberNames) {
    g->digest = GLSchemaDigest();
    g->digest.feed(memberNames, static_cast<Qd::u32>(std::strlen(memberNames)));
}
// The copy is skipped for an empty vector, whose data() may be null.
DataBufferRef blockOf(const std::vector<Qd::u8>& bytes) {
    DataBufferRef b(new DataBuffer(static_cast<Qd::u32>(bytes.size())));
    if (!bytes.empty())
        std::memcpy(b->data, bytes.data(), bytes.size());
    return b;
}
} // namespace

TEST(PermanentStorage, GroupsByName) {
    PermanentStorageGroups groups;
    PermanentStorageGroup* s = groups.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    EXPECT_EQ(groups.getPermanentStorageGroup(Qd::qdStringFromText("settings")), s);
    for (const char* n : {"camera", "perm_booking", "booking"})
        groups.getPermanentStorageGroup(Qd::qdStringFromText(n));
    // "audits" sorts before the groups already present, so this creation has to insert at the
    // front. The pointer s taken earlier is used again below and must survive such insertions.
    PermanentStorageGroup* late = groups.getPermanentStorageGroup(Qd::qdStringFromText("audits"));
    EXPECT_EQ(groups.getPermanentStorageGroup(Qd::qdStringFromText("audits")), late);
    std::vector<std::string> order;
    for (Qd::s32 i = 0; i < groups.count(); ++i)
        order.push_back(providerText(groups.groupAt(i)->name));
    EXPECT_EQ(order, (std::vector<std::string>{"audits", "booking", "camera", "perm_booking", "settings"}));
    s->ensureValueCount(3);
    // Asking for fewer slots than exist must not shrink the group: after 3 and then 2 the count
    // stays 3. Slots added this way start as integers.
    s->ensureValueCount(2);
    EXPECT_EQ(s->values.count(), 3);
    EXPECT_EQ(s->values[2].tag, BookingValue::Integer);
}

// Digests are the engine's SHA-256 form: the eight chaining words, each least
// significant byte first. Group "settings" has the digest of "a".
TEST(PermanentStorage, GoldenBlocks) {
    PermanentStorageGroups none;
    // A table without groups still yields a block: the leading 0c00 and a digest field of zeros,
    // with no values after it.
    EXPECT_EQ(bytesOf(glWritePermanentStorage(none)),
              hex("0c000000000000000000000000000000000000000000000000000000000000000000"));

    PermanentStorageGroups groups;
    PermanentStorageGroup* g = groups.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    setDigest(g, "a");
    g->values.append(BookingValue(Qd::s64(1)));
    g->values.append(BookingValue(Qd::s64(2)));
    DataBufferRef block = glWritePermanentStorage(groups);
    // 2 leading bytes, 32 digest bytes and two integers of 9 bytes each: 2 + 32 + 18 = 52. An
    // integer is a kind byte 00 followed by eight bytes, least significant first.
    EXPECT_EQ(block->length, 52);
    EXPECT_EQ(bytesOf(block), hex("0c00"
                                  "d3e222869b77446cd85ddc64c5d31d9dd51516c064ddbb6b5154c9aaefe99ea5"
                                  "000100000000000000"
                                  "000200000000000000"));

    // Two groups: digests in name order ("a" is booking's, "b" settings').
    PermanentStorageGroups two;
    // The groups are created in the reverse of name order on purpose, so the expected digest only
    // comes out if creation order has no influence.
    setDigest(two.getPermanentStorageGroup(Qd::qdStringFromText("settings")), "b");
    setDigest(two.getPermanentStorageGroup(Qd::qdStringFromText("booking")), "a");
    GLSchemaDigest d;
    glComputeStorageDigest(two, d);
    EXPECT_EQ(std::vector<Qd::u8>(d.digest, d.digest + 32),
              hex("86c98b8253177bb0f61d981e5e5d5d22923f89acafc0de3ad07258a28c8f5783"));
}

TEST(PermanentStorage, RoundTripAndRefusal) {
    PermanentStorageGroups saved;
    PermanentStorageGroup* s = saved.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    PermanentStorageGroup* b = saved.getPermanentStorageGroup(Qd::qdStringFromText("booking"));
    setDigest(s, "SettingA SettingB");
    setDigest(b, "BookingA");
    // An integer, a text and a float are spread over two groups, so the round trip covers the
    // three kinds and the step from one group to the next.
    s->values.append(BookingValue(Qd::s64(7)));
    s->values.append(BookingValue(ucs2Of("easy")));
    b->values.append(BookingValue::fromFloat(1.5f));
    DataBufferRef block = glWritePermanentStorage(saved);

    PermanentStorageGroups loaded;
    PermanentStorageGroup* ls = loaded.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    PermanentStorageGroup* lb = loaded.getPermanentStorageGroup(Qd::qdStringFromText("booking"));
    setDigest(ls, "SettingA SettingB");
    setDigest(lb, "BookingA");
    // The slots hold the kinds their owners keep there.
    ls->ensureValueCount(2);
    // Reading compares the kind of each stored value with the kind its slot holds, so this slot
    // must be a text beforehand. "normal" differs from the saved "easy" to show that the read
    // replaced it.
    ls->values[1] = BookingValue(ucs2Of("normal"));
    lb->values.append(BookingValue::fromFloat(0.0f));
    EXPECT_TRUE(glReadPermanentStorage(loaded, block.get()));
    EXPECT_EQ(ls->values[0].intValue, 7);
    EXPECT_EQ(providerText(glBookingValueProvider().plainText(ls->values[1])), "easy");
    EXPECT_EQ(lb->values[0].floatValue, 1.5f);

    // One more Setting than when the block was written: nothing is read.
    PermanentStorageGroups changed;
    PermanentStorageGroup* cs = changed.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    setDigest(changed.getPermanentStorageGroup(Qd::qdStringFromText("booking")), "BookingA");
    setDigest(cs, "SettingA SettingB SettingC");
    cs->ensureValueCount(3);
    // 99 differs from the saved 7, so a read that wrote slots before comparing digests would be
    // noticed.
    cs->values[0] = BookingValue(Qd::s64(99));
    EXPECT_FALSE(glReadPermanentStorage(changed, block.get()));
    EXPECT_EQ(cs->values[0].intValue, 99);
}

TEST(PermanentStorage, LegacyLayoutAndShortBlocks) {
    PermanentStorageGroups groups;
    PermanentStorageGroup* g = groups.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    // The literal blocks below carry the digest that a single group "settings" fed with "a"
    // produces in GoldenBlocks, so they get past the digest comparison and the values decide the
    // outcome.
    setDigest(g, "a");
    g->ensureValueCount(2);
    g->values[0] = BookingValue(Qd::s64(5));
    g->values[1] = BookingValue(Qd::s64(6));

    // Older layout: digest at offset 0, values from offset 32.
    std::vector<Qd::u8> legacy = hex("d3e222869b77446cd85ddc64c5d31d9dd51516c064ddbb6b5154c9aaefe99ea5"
                                     "000300000000000000"
                                     "000400000000000000");
    EXPECT_TRUE(glReadPermanentStorage(groups, blockOf(legacy).get()));
    EXPECT_EQ(g->values[0].intValue, 3);
    EXPECT_EQ(g->values[1].intValue, 4);

    // A current block that ends after the first value, or whose second value
    // has a kind no writer makes: refused, every slot keeps its value.
    std::vector<Qd::u8> cut = hex("0c00"
                                  "d3e222869b77446cd85ddc64c5d31d9dd51516c064ddbb6b5154c9aaefe99ea5"
                                  "000800000000000000");
    // The first value, 8, is well formed and the second starts with kind byte 07. Slot 0 must stay
    // 3, so values may not be stored one by one while later ones are still unchecked.
    std::vector<Qd::u8> unknownKind = hex("0c00"
                                          "d3e222869b77446cd85ddc64c5d31d9dd51516c064ddbb6b5154c9aaefe99ea5"
                                          "000800000000000000"
                                          "070900000000000000");
    for (const auto& bad : {cut, unknownKind}) {
        // The legacy read left 4 in this slot, so it is set to 6 to tell an untouched slot from
        // one that was written.
        g->values[1] = BookingValue(Qd::s64(6));
        EXPECT_FALSE(glReadPermanentStorage(groups, blockOf(bad).get()));
        EXPECT_EQ(g->values[0].intValue, 3);
        EXPECT_EQ(g->values[1].intValue, 6);
    }

    // A value whose kind is not its slot's, or a float that is not finite:
    // refused with its reason, every slot keeps its value.
    const std::string head = "0c00d3e222869b77446cd85ddc64c5d31d9dd51516c064ddbb6b5154c9aaefe99ea5";
    // Each row follows the same valid head. The first row's float is also a NaN, yet the expected
    // reason names the kind, so the kind is checked before finiteness. In the second row the
    // integer 8 suits slot 0 and only the text for slot 1 is wrong, so again slot 0 must keep 3.
    struct Bad {
        std::string values;
        const char* reason;
    } kinds[] = {
        {"010000c07f" "000900000000000000", "value 0 of group \"settings\" is a float where the table keeps an integer"},
        {"000800000000000000" "0203310032003300", "value 1 of group \"settings\" is a text where the table keeps an integer"},
    };
    for (const Bad& bad : kinds) {
        g->values[0] = BookingValue(Qd::s64(3));
        g->values[1] = BookingValue(Qd::s64(6));
        std::string why;
        EXPECT_FALSE(glReadPermanentStorage(groups, blockOf(hex((head + bad.values).c_str())).get(), &why));
        EXPECT_EQ(why, bad.reason);
        EXPECT_EQ(g->values[0].intValue, 3);
        EXPECT_EQ(g->values[1].intValue, 6);
    }
    PermanentStorageGroups floats;
    PermanentStorageGroup* f = floats.getPermanentStorageGroup(Qd::qdStringFromText("settings"));
    setDigest(f, "a");
    f->values.append(BookingValue::fromFloat(2.0f));
    // With the least significant byte first, the four bytes after kind 01 are 0x7fc00000 (NaN),
    // 0x7f800000 (plus infinity) and 0xff800000 (minus infinity).
    for (const char* v : {"010000c07f", "010000807f", "01000080ff"}) {
        std::string why;
        EXPECT_FALSE(glReadPermanentStorage(floats, blockOf(hex((head + v).c_str())).get(), &why)) << v;
        EXPECT_EQ(why, "value 0 of group \"settings\" is a float that is not finite");
        EXPECT_EQ(f->values[0].floatValue, 2.0f);
    }
    // 0x3fc00000 is 1.5, so the same group does accept a finite float after the refusals.
    EXPECT_TRUE(glReadPermanentStorage(floats, blockOf(hex((head + "010000c03f").c_str())).get()));
    EXPECT_EQ(f->values[0].floatValue, 1.5f);

    // Shorter than 2 bytes: matches only a table without groups.
    PermanentStorageGroups empty;
    EXPECT_TRUE(glReadPermanentStorage(empty, blockOf({0x0c}).get()));
    EXPECT_FALSE(glReadPermanentStorage(groups, blockOf({0x0c}).get()));
    EXPECT_FALSE(glReadPermanentStorage(groups, nullptr));
}

// Values past the 64 KB block are not dropped silently: the write fails.
TEST(PermanentStorage, OverflowFails) {
    PermanentStorageGroups groups;
    PermanentStorageGroup* g = groups.getPermanentStorageGroup(Qd::qdStringFromText("audits"));
    setDigest(g, "a");
    // One value more than fits: 34 + 7279 * 9 = 65545, which is 9 bytes over 65536.
    g->ensureValueCount(7279); // 34 + 7278 * 9 bytes fill the block exactly
    EXPECT_FALSE(glWritePermanentStorage(groups));
    g->values.truncate(7278);
    DataBufferRef block = glWritePermanentStorage(groups);
    // Stops the test on an empty result, since the next line dereferences the block.
    ASSERT_TRUE(block);
    EXPECT_EQ(block->length, 65536);
}

TEST(PermanentStorage, GroupProvider) {
    ProviderFixture f;
    GLPermanentStorageGroupPVP p;
    EXPECT_EQ(hintOf(p), "PermanentStorageGroup()");
    EXPECT_EQ(typeNameOf(p), "PermanentStorageGroup");
    EXPECT_EQ(textOf(p, static_cast<PermanentStorageGroup*>(nullptr)), "None");
    EXPECT_EQ(p.fromText(&f.engine, tokenOf("None")), nullptr);

    // Parsing creates the group in the engine's own table, as the lookup below returns the same
    // pointer. The values arrive as texts even though they look like numbers, and are shown in
    // braces that the input did not need.
    PermanentStorageGroup* g = p.fromText(&f.engine, tokenOf("[settings]1, 2"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, f.engine.getPermanentStorageGroup(Qd::qdStringFromText("settings")));
    ASSERT_EQ(g->values.count(), 2);
    EXPECT_EQ(g->values[0].tag, BookingValue::Text);
    EXPECT_EQ(textOf(p, g), "[settings]{1, 2}");

    TestStream s(64);
    p.writeBuffer(s.stream, g, 0);
    p.writeBuffer(s.stream, nullptr, 0);
    // 1 + 8 bytes for the name "settings", four for each of the two values and a single byte for
    // the null group: 18 in total.
    EXPECT_EQ(s.stream.position, 1u + 8u + 2u * 4u + 1u);
    s.rewind();
    // Overwritten so that the read has something to restore: reading a group stores its values
    // into the live group and returns that same group.
    g->values[0] = BookingValue(Qd::s64(0));
    PermanentStorageGroup* back = p.readBufferValue(&f.engine, s.stream, 0);
    EXPECT_EQ(back, g);
    EXPECT_EQ(providerText(glBookingValueProvider().plainText(g->values[0])), "1");
    // A null group in the stream leaves the caller's pointer as it was instead of clearing it.
    PermanentStorageGroup* kept = g;
    p.readBuffer(&f.engine, s.stream, kept, 0); // the single 0 byte
    EXPECT_EQ(kept, g);

    PermanentStorageGroup* other = f.engine.getPermanentStorageGroup(Qd::qdStringFromText("camera"));
    EXPECT_EQ(p.compare(g, g), 0);
    // Null sorts after a group, and groups follow their names: "settings" comes after "camera".
    EXPECT_EQ(p.compare(nullptr, g), 1);
    EXPECT_EQ(p.compare(g, nullptr), -1);
    EXPECT_GT(p.compare(g, other), 0);
}
