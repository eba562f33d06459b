#include "table/util/text_list.h"

#include "engine/io/file_system_general.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qd;

namespace {

const std::string kFixtures = std::string(KV_SOURCE_DIR) + "/tests/table_util/fixtures/";

PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }
PureString text(const char* s) { return qdStringFromText(s); }

std::u16string units(const Ucs2& t) { return t.length > 0 ? std::u16string(reinterpret_cast<const char16_t*>(t.data), static_cast<size_t>(t.length)) : std::u16string(); }
std::u16string lookup(const TextList& list, const char* key) { return units(list.GetText(text(key))); }

void read(TextList& list, const std::string& bytes)
{
    ASSERT_EQ(list.ReadBytes(bytes.data(), static_cast<s32>(bytes.size())), TextListReadStatus::Read);
    list.Sort();
}

// A file system over the fixtures folder's loose files.
struct Files : FileSystem_General {
    Files() { setStreamSlots(4); }
};

struct LanguageGuard {
    LanguageCode current = currentLanguageCode;
    LanguageCode fallback = fallbackLanguageCode;
    ~LanguageGuard()
    {
        currentLanguageCode = current;
        fallbackLanguageCode = fallback;
    }
};

} // namespace

TEST(TextList, EnglishFixtureRecords)
{
    Files fs;
    TextList list;
    const std::string base = kFixtures + "gui";
    list.Load(fs, view(base), true, text("en-us"), text("en-us"));
    EXPECT_EQ(lookup(list, "MBOK"), u"OK");
    EXPECT_EQ(lookup(list, "A"), u"y");                      // a later record replaces the text
    EXPECT_EQ(lookup(list, "GREETING"), u"Hello");           // text before its key
    EXPECT_EQ(lookup(list, "TWO_LINES"), u"first\nsecond");  // CR dropped, LF kept
    EXPECT_EQ(lookup(list, "UMLAUT"), (std::u16string{0xE4, 0x20AC}));
    EXPECT_EQ(lookup(list, "OPEN"), u"NOT_LOCALIZED_YET");   // left open at the end
    EXPECT_EQ(lookup(list, "missing"), u"NOT_LOCALIZED_YET");
    EXPECT_EQ(list.count(), 11);
    // Bytewise order: upper-case Z before lower-case a.
    EXPECT_LT(list.FindIndex(text("Zeta"), list.count() - 1), list.FindIndex(text("alpha"), list.count() - 1));
}

TEST(TextList, LanguageFallback)
{
    Files fs;
    const std::string base = kFixtures + "gui";
    struct Case {
        const char* current;
        const char* fallback;
        const char16_t* mbok;
        const char16_t* tournament;
    } cases[] = {
        {"de-de", "en-us", u"Gut", u"NOT_LOCALIZED_YET"}, // only the German file is read
        {"pt-br", "en-us", u"OK", u"%n-%n-%n"},           // no Brazilian file: the fallback
        {"pt-br", "fr-fr", u"OK", u"%n-%n-%n"},           // neither: English as the last resort
        {"pt-br", "de-de", u"Gut", u"NOT_LOCALIZED_YET"},
    };
    for (const Case& c : cases) {
        TextList list;
        list.Load(fs, view(base), true, text(c.current), text(c.fallback));
        EXPECT_EQ(lookup(list, "MBOK"), c.mbok) << c.current << " " << c.fallback;
        EXPECT_EQ(lookup(list, "TOURNAMENT_TIME"), c.tournament) << c.current << " " << c.fallback;
    }
    // No file at all, or a path too long for the name buffer: nothing, no error.
    TextList list;
    list.Insert(text("KEEP"), PureUcs2());
    list.Load(fs, view(kFixtures + "absent"), true, text("en-us"), text("en-us"));
    list.Load(fs, view(std::string(1100, 'x')), true, text("en-us"), text("en-us"));
    EXPECT_EQ(list.count(), 1);
}

TEST(TextList, GlobalLanguageAndTableLists)
{
    LanguageGuard guard;
    currentLanguageCode.set(text("de-de"));
    fallbackLanguageCode.set(text("en-us"));
    Files fs;
    const std::string common = kFixtures + "common_txt";
    const std::string prefix = kFixtures + "demo_";
    tableTextListsLoad(fs, view(common), view(prefix));

    EXPECT_EQ(units(tableTextList.GetText(text("SHARED"))), u"Tisch"); // the table overrides the common list
    EXPECT_EQ(units(tableTextList.GetText(text("COMMON_ONLY"))), u"aus gemeinsam");
    EXPECT_EQ(units(tableEnglishTextList.GetText(text("SHARED"))), u"table");
    // The host lookup: the table list, then the English one, else nothing.
    EXPECT_EQ(units(*tableTextFind(text("TABLE_ONLY"), false)), u"vom Tisch");
    EXPECT_EQ(units(*tableTextFind(text("TABLE_ONLY"), true)), u"from table");
    EXPECT_EQ(units(*tableTextFind(text("ENGLISH_ONLY"), false)), u"english");
    EXPECT_EQ(tableTextFind(text("NOWHERE"), false), nullptr);

    // A table without its English list is refused with a message, not a stop.
    TextList english;
    EXPECT_FALSE(english.LoadEnglish(fs, view(kFixtures + "absent"), true));
    EXPECT_TRUE(english.LoadEnglish(fs, view(common), true));
    EXPECT_EQ(english.count(), 2);

    tableTextListsUnload();
    EXPECT_EQ(tableTextList.count(), 0);
    EXPECT_EQ(tableEnglishTextList.capacity(), 0);
    EXPECT_EQ(tableTextFind(text("SHARED"), false), nullptr);
}

TEST(TextList, GuiListLifecycle)
{
    Files fs;
    const std::string base = kFixtures + "gui";
    LanguageGuard guard;
    currentLanguageCode.set(text("en-us"));
    textListsLoad(fs, view(base));
    ASSERT_NE(guiTextList, nullptr);
    EXPECT_EQ(units(guiTextList->GetText(text("GREETING"))), u"Hello");
    textListsUnload();
    EXPECT_EQ(guiTextList, nullptr);
}

TEST(TextList, FirstLineMustCarryTheMarker)
{
    Files fs;
    TextList list;
    list.Load(fs, view(kFixtures + "nomarker"), true, text("en-us"), text("en-us"));
    EXPECT_EQ(list.count(), 0); // nothing past the first line is read

    struct Case {
        std::string bytes;
        TextListReadStatus status;
        s32 count;
    } cases[] = {
        {"<UTF-8>\n[K]{v}", TextListReadStatus::Read, 1},
        {"garbage <UTF-8> more\r\n[K]{v}", TextListReadStatus::Read, 1},
        {"[K]{v}\n<UTF-8>\n[L]{w}", TextListReadStatus::NotATextList, 0},
        {"<UTF-8>[K]{v}", TextListReadStatus::NotATextList, 0}, // all first line
        {"", TextListReadStatus::NotATextList, 0},
        {std::string(1017, ' ') + "<UTF-8>\n[K]{v}", TextListReadStatus::Read, 1},
        {std::string(1018, ' ') + "<UTF-8>\n[K]{v}", TextListReadStatus::NotATextList, 0},
    };
    for (const Case& c : cases) {
        TextList l;
        EXPECT_EQ(l.ReadBytes(c.bytes.data(), static_cast<s32>(c.bytes.size())), c.status) << c.bytes.substr(0, 40);
        EXPECT_EQ(l.count(), c.count) << c.bytes.substr(0, 40);
    }
}

TEST(TextList, LongKeysAndTextsAreCutAtTheBuffers)
{
    TextList list;
    const std::string longKey(3000, 'K');
    const std::string longText(3000, 't');
    read(list, "<UTF-8>\n[" + longKey + "]{short}[NEXT]{" + longText + "}[AFTER]{fine}");
    ASSERT_EQ(list.count(), 3);
    const s32 k = list.FindIndex(view(std::string(2048, 'K')), list.count() - 1);
    ASSERT_GE(k, 0);
    EXPECT_EQ(list.entry(k).text.length, 5);
    EXPECT_EQ(list.GetText(text("NEXT")).length, TextList::kTextCapacity);
    EXPECT_EQ(lookup(list, "AFTER"), u"fine"); // nothing of the cut text spills over
}

TEST(TextList, ScannersRunSideBySide)
{
    TextList list;
    // "[" inside a text opens a key while none is pending; the key then takes "}".
    read(list, "<UTF-8>\n{a[b}c]  [Q]{r}");
    EXPECT_EQ(lookup(list, "b}c"), u"a[b");
    EXPECT_EQ(lookup(list, "Q"), u"r");
    // Keys keep line breaks; an empty key and an empty text are records.
    TextList other;
    read(other, "<UTF-8>\n[LINE\r\nBREAK]{x}[]{}");
    EXPECT_EQ(lookup(other, "LINE\r\nBREAK"), u"x");
    EXPECT_EQ(other.count(), 2);
    EXPECT_EQ(other.GetText(PureString("", 0)).length, 0);
}

TEST(TextList, MalformedUtf8)
{
    TextList list;
    // A stray continuation byte, an overlong NUL, a cut sequence, a 4-byte
    // character (its low 16 bits) and a key byte from U+FFFD.
    read(list, std::string("<UTF-8>\n[K\x80]{a\x80" "b\xC0\x80" "c\xE2\x82" "d\xF0\x9F\x98\x80}"));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.entry(0).key.length, 2);
    EXPECT_EQ(static_cast<u8>(list.entry(0).key.data[1]), 0xFD);
    EXPECT_EQ(units(list.entry(0).text), (std::u16string{u'a', 0xFFFD, u'b', 0xFFFD, u'c', 0xFFFD, u'd', 0xF600}));
}

TEST(TextList, OrderSearchAndStorage)
{
    TextList list;
    EXPECT_EQ(lookup(list, "ANY"), u"NOT_LOCALIZED_YET"); // empty list: no search
    EXPECT_EQ(list.FindIndex(text("ANY"), -1), -1);
    const char* keys[] = {"ABC", "AB", "b", "B", "A"};
    const u16 unit = 'x';
    s32 capacities[5];
    for (s32 i = 0; i < 5; ++i) {
        list.Insert(text(keys[i]), PureUcs2(&unit, 1));
        capacities[i] = list.capacity();
    }
    EXPECT_EQ(capacities[0], 1);
    EXPECT_EQ(capacities[1], 2);
    EXPECT_EQ(capacities[2], 4);
    EXPECT_EQ(capacities[4], 8);
    list.Sort();
    const char* sorted[] = {"A", "AB", "ABC", "B", "b"};
    for (s32 i = 0; i < 5; ++i) {
        EXPECT_TRUE(qdStringEqualsText(list.entry(i).key.view(), sorted[i]));
        EXPECT_EQ(list.FindIndex(text(sorted[i]), 4), i);
    }
    EXPECT_EQ(list.FindIndex(text("b"), 3), -1); // beyond the highest index given
    // Replacing after a sort finds the moved entry.
    const u16 other = 'y';
    list.Insert(text("ABC"), PureUcs2(&other, 1));
    EXPECT_EQ(list.count(), 5);
    EXPECT_EQ(lookup(list, "ABC"), u"y");
    list.Clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.capacity(), 8);
    list.Reset();
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.fallbackText().length, 0);
}
