// The tables section and the score list: their records byte for byte, the
// change marks, the top-ten rules, the default lists and the edge cases of
// their readers.
#include "game/meta/score_list.h"
#include "game/meta/tables_section.h"
#include "tests/game_meta/profile_bytes.h"

#include <gtest/gtest.h>

#include <map>

using Bytes = std::vector<Qd::u8>;

namespace {

// Default lists by table index. An index without a list returns false and leaves the output
// untouched, which lets a test cover tables that have no defaults.
struct Catalogue : TableDefaultScores {
    std::map<Qd::s32, std::vector<DefaultHighScore>> lists;
    bool defaultHighScores(Qd::s32 index, std::vector<DefaultHighScore>& out) override
    {
        const auto it = lists.find(index);
        if (it == lists.end())
            return false;
        out = it->second;
        return true;
    }
};

// Returns a new buffer that nobody owns yet. The call sites hand it straight to a reference,
// through assign or a DataBufferRef, and a result that is dropped would leak.
DataBuffer* block(std::initializer_list<Qd::u8> bytes)
{
    auto* b = new DataBuffer(static_cast<Qd::u32>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), b->data);
    return b;
}

// Scores in stored order, so a comparison checks the sorting as well as the contents.
std::vector<Qd::s64> scores(const UserProfileTableRecord& r)
{
    std::vector<Qd::s64> out;
    for (const auto& e : r.topTen)
        out.push_back(e.score);
    return out;
}

} // namespace

TEST(TablesSection, RecordByteForByte)
{
    UserProfileTablesSection t;
    // The 2 bytes are the version and 15 is an empty record: best 8, flags 2, storage length 4,
    // entry count 1. That makes 962, or 0x03C2, which is the size field in the header below. The
    // full output is 968 because the section id (2) and the size field itself (4) are not counted.
    EXPECT_EQ(t.GetDataSize(), 2u + 64u * 15u);
    Bytes empty = writeRecord(t);
    ASSERT_EQ(empty.size(), 968u);
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 8), (Bytes{0, 0, 0xC2, 0x03, 0, 0, 1, 0}));

    UserProfileTableRecord* r = t.AccessRecord(1);
    r->bestScore = 0x0000011F71FB04CBLL;
    r->flags |= 0x00010001u; // only bits 0..15 are stored
    r->storage.assign(block({0xAB, 0xCD}));
    UserProfileTablesSection::AddHighScore(*r, u"ABC", 500);
    // A negative score is stored in two's complement over 8 bytes, and a name shorter than three
    // characters is filled with zeros, so an entry always takes 8 + 6 = 14 bytes.
    UserProfileTablesSection::AddHighScore(*r, u"Z", -2);
    const Bytes out = writeRecord(t);
    ASSERT_EQ(out.size(), 968u + 2u + 28u);
    // Skips the 8 header bytes and the 15 of the empty record 0. Record 1 is 15 bytes plus 2 of
    // storage plus two entries of 14, which is 45.
    const Bytes second(out.begin() + 8 + 15, out.begin() + 8 + 15 + 45);
    EXPECT_EQ(second, (Bytes{0xCB, 0x04, 0xFB, 0x71, 0x1F, 0x01, 0, 0, 0x01, 0, 2, 0, 0, 0, 0xAB, 0xCD, 2,
                             0xF4, 0x01, 0, 0, 0, 0, 0, 0, 'A', 0, 'B', 0, 'C', 0,
                             0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'Z', 0, 0, 0, 0, 0}));

    // Read back: the stored flag bits without the change mark.
    UserProfileTablesSection back;
    EXPECT_TRUE(readRecord(back, out));
    EXPECT_FALSE(back.IsChanged());
    EXPECT_EQ(back.Record(1).bestScore, r->bestScore);
    EXPECT_EQ(back.Record(1).flags, 1u);
    ASSERT_TRUE(back.Record(1).storage);
    EXPECT_EQ(back.Record(1).storage->length, 2);
    EXPECT_EQ(back.Record(1).topTen[0].initials, u"ABC");
    EXPECT_EQ(back.Record(1).topTen[1].initials, u"Z");
    // Writing the loaded section again must give the same bytes, so a load and save cannot slowly
    // alter a profile.
    EXPECT_EQ(writeRecord(back), out);
}

// The mark errs towards saving: handing out a writable record sets it, since the section cannot
// see what the caller does with the pointer. An index out of range gives null and sets nothing.
TEST(TablesSection, ChangeMarks)
{
    UserProfileTablesSection t;
    EXPECT_FALSE(t.IsChanged());
    EXPECT_EQ(t.AccessRecord(64), nullptr);
    EXPECT_EQ(t.AccessRecord(-1), nullptr);
    EXPECT_FALSE(t.IsChanged());
    t.AccessRecord(63);
    EXPECT_TRUE(t.IsChanged()); // reading through the accessor counts
    writeRecord(t);
    EXPECT_TRUE(t.IsChanged()); // writing does not clear the mark
    EXPECT_TRUE(readRecord(t, writeRecord(t)));
    EXPECT_FALSE(t.IsChanged()); // a load does
    t.ResetBestScores();
    EXPECT_TRUE(t.IsChanged());
}

TEST(TablesSection, TopTenRules)
{
    UserProfileTableRecord r;
    // Added out of order on purpose, so that the result shows insertion by score and not the order
    // of arrival.
    for (Qd::s64 s : {300, 100, 200})
        UserProfileTablesSection::AddHighScore(r, u"AAA", s);
    EXPECT_EQ(scores(r), (std::vector<Qd::s64>{300, 200, 100}));
    UserProfileTablesSection::AddHighScore(r, u"LOW", 50); // below all: fourth
    EXPECT_EQ(scores(r), (std::vector<Qd::s64>{300, 200, 100, 50}));
    // Six more entries on top of the four fill the list to ten, with LOW and its 50 points in last
    // place.
    for (Qd::s64 s : {1000, 900, 800, 700, 600, 500})
        UserProfileTablesSection::AddHighScore(r, u"B", s);
    ASSERT_EQ(r.topTen.count(), 10);
    UserProfileTablesSection::AddHighScore(r, u"EQ", 50); // equal to the tenth
    EXPECT_EQ(r.topTen[9].initials, u"LOW");
    // One point above the tenth is enough to replace it, whereas the equal score before it was
    // refused: the older entry wins a tie.
    UserProfileTablesSection::AddHighScore(r, u"UP", 51);
    EXPECT_EQ(r.topTen[9].initials, u"UP");
    EXPECT_EQ(r.topTen[9].score, 51);
    UserProfileTablesSection::AddHighScore(r, u"TOP", 5000);
    EXPECT_EQ(r.topTen[0].initials, u"TOP");
    EXPECT_EQ(r.topTen.count(), 10);
    UserProfileTablesSection::AddHighScore(r, u"LONGNAME", -1);
    // Uses a new record because the full list has no room for a score as low as this, and the cut
    // to three characters could not be seen there.
    UserProfileTableRecord n;
    UserProfileTablesSection::AddHighScore(n, u"LONGNAME", 1);
    EXPECT_EQ(n.topTen[0].initials, u"LON");
}

TEST(TablesSection, ReaderEdgeCases)
{
    UserProfileTablesSection t;
    t.AccessRecord(0)->storage.assign(block({1}));
    // Version 2: skipped whole, defaults, false.
    Bytes v2 = {0, 0, 5, 0, 0, 0, 2, 0, 1, 2, 3, 0xEE};
    DataBufferStream s;
    s.openRaw(v2.data(), Qd::u32(v2.size()));
    // Read starts behind the 2-byte section id. Skipping the size field and the 5 bytes it counts
    // ends at 2 + 4 + 5 = 11.
    s.position = 2;
    EXPECT_FALSE(t.Read(s));
    EXPECT_EQ(s.position, 11u);
    // The storage set at the start of the test is gone, so a refused version does not leave the
    // old contents in place.
    EXPECT_FALSE(t.Record(0).storage);

    // One record, then the data ends: the rest read as empty; true.
    // Record 0: best 7, flags 1, storage length 0, three entries of which
    // the second's name starts with a 0 character.
    Bytes r = {0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2,
               9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 'B', 0,
               8, 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0, 0, 0};
    // The size field leaves out the id and itself: 51 bytes in the array give 45.
    const Qd::u32 size = Qd::u32(r.size() - 6);
    r[2] = Qd::u8(size);
    EXPECT_TRUE(readRecord(t, r));
    EXPECT_EQ(t.Record(0).bestScore, 7);
    EXPECT_EQ(t.Record(0).flags, 1u);
    EXPECT_FALSE(t.Record(0).storage);
    // The first name is stored as 0, A, B. Zero characters are passed over and do not end the
    // name, so it reads as AB.
    ASSERT_EQ(t.Record(0).topTen.count(), 2);
    EXPECT_EQ(t.Record(0).topTen[0].initials, u"AB"); // two characters not 0
    EXPECT_EQ(t.Record(0).topTen[1].initials, u"C");
    EXPECT_EQ(t.Record(1).bestScore, 0);

    // A storage length beyond the data keeps what is there; a count above
    // ten keeps ten.
    Bytes big = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    // The storage length claims 0xFFFFFFFF bytes while three follow. Memory has to be taken for
    // what is there and not for what is claimed.
    big[2] = Qd::u8(big.size() - 6);
    EXPECT_TRUE(readRecord(t, big));
    ASSERT_TRUE(t.Record(0).storage);
    EXPECT_EQ(t.Record(0).storage->length, 3);
    Bytes many = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
    for (int e = 0; e < 12; ++e) {
        // Scores run from 100 down to 89, so the tenth entry kept has 100 - 9 = 91.
        Bytes entry = {Qd::u8(100 - e), 0, 0, 0, 0, 0, 0, 0, 'X', 0, 0, 0, 0, 0};
        many.insert(many.end(), entry.begin(), entry.end());
    }
    const Qd::u32 manySize = Qd::u32(many.size() - 6);
    many[2] = Qd::u8(manySize);
    many[3] = Qd::u8(manySize >> 8);
    EXPECT_TRUE(readRecord(t, many));
    EXPECT_EQ(t.Record(0).topTen.count(), 10);
    EXPECT_EQ(t.Record(0).topTen[9].score, 91);
}

TEST(TablesSection, DefaultHighScoresAndLookups)
{
    Catalogue catalogue;
    // The names are UTF-8 and are decoded before the cut to three characters, so the two-byte
    // first letter counts as one. U+1F600 does not fit 16 bits and keeps its low part, 0xF600,
    // instead of becoming a surrogate pair.
    catalogue.lists[2] = {{"ÄBCD", 900}, {"\xE2\x82\xAC", 800}, {"\xF0\x9F\x98\x80Z", 700}};
    UserProfileTablesSection t;
    t.SetDefaultScores(&catalogue);
    t.FillAllDefaultHighScores();
    EXPECT_TRUE(t.IsChanged()); // every empty record, listed or not
    const auto& r = t.Record(2);
    ASSERT_EQ(r.topTen.count(), 3);
    EXPECT_EQ(r.topTen[0].initials, (std::u16string{0xC4, u'B', u'C'}));
    EXPECT_EQ(r.topTen[1].initials, (std::u16string{0x20AC}));
    EXPECT_EQ(r.topTen[2].initials, (std::u16string{0xF600, u'Z'})); // cut to 16 bits
    // A filled list is left alone.
    catalogue.lists[2] = {{"NEW", 1}};
    t.FillDefaultHighScores(2, *t.AccessRecord(2));
    EXPECT_EQ(t.Record(2).topTen.count(), 3);

    // With no best above 0 the answer is table 1, not 0. Filling the default lists did not touch
    // the best scores.
    EXPECT_EQ(t.TableWithHighestBest(), 1); // all 0
    t.AccessRecord(5)->bestScore = 10;
    t.AccessRecord(9)->bestScore = 10;
    // As an unsigned number -1 is the largest value there is, so table 7 wins. Once it drops to 3,
    // tables 5 and 9 tie at 10 and the lower index is returned.
    t.AccessRecord(7)->bestScore = -1; // compared unsigned
    EXPECT_EQ(t.TableWithHighestBest(), 7);
    t.AccessRecord(7)->bestScore = 3;
    EXPECT_EQ(t.TableWithHighestBest(), 5);
    EXPECT_EQ(t.SumOfBestScores(), 23);
    // The argument names a table to leave out: 10 + 10 + 3 = 23 without table 9 is 13.
    EXPECT_EQ(t.SumOfBestScores(9), 13);
}

TEST(ScoreList, AddRemoveAndRecord)
{
    ScoreListHandler list;
    EXPECT_FALSE(list.IsChanged());
    EXPECT_TRUE(list.AddScore(7, 500, nullptr));
    EXPECT_TRUE(list.IsChanged());
    // Writing clears the mark here, unlike in the tables section, where only a load does.
    writeRecord(list);
    EXPECT_FALSE(list.IsChanged());
    list.AddScore(7, 400, nullptr);
    EXPECT_TRUE(list.IsChanged()); // changed even when nothing was taken
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].score, 500);
    DataBufferRef extra(block({1, 2, 3}));
    list.AddScore(7, 600, extra.get());
    EXPECT_EQ(list.entries[0].score, 600);
    // The entry refers to the same buffer and does not copy it, so a later change to the buffer
    // would show in the list too.
    EXPECT_EQ(list.entries[0].extra.get(), extra.get());
    // An entry is dropped when its score is at or below the given one: 600 stays against 599 and
    // goes against 600.
    list.RemoveIfNotAbove(7, 599);
    EXPECT_EQ(list.entries.size(), 1u);
    list.RemoveIfNotAbove(7, 600);
    EXPECT_TRUE(list.entries.empty());

    for (Qd::u32 k : {1u, 2u, 3u})
        list.AddScore(k, k * 10, nullptr);
    list.entries[1].extra.assign(block({0x55}));
    EXPECT_EQ(list.Find(2), 1);
    EXPECT_EQ(list.Find(9), -1);
    // An entry is key 4, score 8, a length byte and then the extra data. Version 2 + count 1 + 3
    // entries of 13 + 1 extra byte make the size 43.
    EXPECT_EQ(writeRecord(list), (Bytes{12, 0, 43, 0, 0, 0, 2, 0, 3, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                                        0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0x55, 3, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Removing the first entry moves the others up in their order, so an index from Find does not
    // survive a removal.
    list.RemoveIfNotAbove(1, 10);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].key, 2u);
    EXPECT_EQ(list.entries[1].key, 3u);
}

TEST(ScoreList, ReaderAndLimits)
{
    // Version 1: no extra data; the next save writes version 2.
    ScoreListHandler list;
    list.Clear();
    list.entries.clear();
    EXPECT_TRUE(readRecord(list, {12, 0, 0, 0, 0, 0, 1, 0, 2, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 2, 0,
                                  0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(list.IsChanged());
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[1].key, 6u);
    EXPECT_FALSE(list.entries[1].extra);
    const Bytes v2 = writeRecord(list);
    EXPECT_EQ(v2[6], 2);
    // Id and size field, then version and count, then two entries of 13. Version 1 entries had 12,
    // and the added byte is an extra length of 0.
    EXPECT_EQ(v2.size(), 6u + 3u + 26u);

    // Data that ends early: entries of key and score 0; an extra length
    // beyond the data keeps what is there.
    ScoreListHandler cut;
    // The count promises three entries, but the data ends inside the first, whose extra data
    // claims 9 bytes and has one. The missing entries still appear, so the list keeps the promised
    // length.
    EXPECT_TRUE(readRecord(cut, {12, 0, 0, 0, 0, 0, 2, 0, 3, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0xAA}));
    ASSERT_EQ(cut.entries.size(), 3u);
    ASSERT_TRUE(cut.entries[0].extra);
    EXPECT_EQ(cut.entries[0].extra->length, 1);
    EXPECT_EQ(cut.entries[2].key, 0u);

    // What one byte cannot count is refused, not stored cut.
    ScoreListHandler full;
    // The entry count is stored in one byte, so 255 keys are the limit and a new key after that is
    // turned away.
    for (Qd::u32 k = 0; k < 255; ++k)
        ASSERT_TRUE(full.AddScore(k, 1, nullptr));
    EXPECT_FALSE(full.AddScore(999, 1, nullptr));
    EXPECT_TRUE(full.AddScore(3, 2, nullptr)); // an existing key still rises
    DataBufferRef long256(new DataBuffer(256));
    // The score 9 would beat the stored 2, so the refusal comes from the 256 bytes of extra data,
    // one more than its length byte can hold. Nothing of the call is applied, and the score stays
    // 2.
    EXPECT_FALSE(full.AddScore(3, 9, long256.get()));
    EXPECT_EQ(full.entries[3].score, 2);
    ScoreListHandler back;
    EXPECT_TRUE(readRecord(back, writeRecord(full)));
    EXPECT_EQ(back.entries.size(), 255u);
}
