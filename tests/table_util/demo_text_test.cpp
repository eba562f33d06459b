// The demo's text package: the game's lists read through the package path.
#include "engine/io/file_system_general.h"
#include "table/util/text_format.h"
#include "table/util/text_list.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qd;

namespace {

struct Files : FileSystem_General {
    Files() { setStreamSlots(4); }
};

// The part before the bar is the package file and the part after it is the path inside, so "gui"
// is appended directly.
const std::string kPackage = std::string(KV_BINARY_DIR) + "/data_steam/txt.qdp|";

PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }
// A length of 0 or less gives an empty string without reading the data pointer. The cast to
// char16_t allows comparison with u"" literals.
std::u16string str(PureUcs2 t) { return t.length > 0 ? std::u16string(reinterpret_cast<const char16_t*>(t.data), static_cast<size_t>(t.length)) : std::u16string(); }

} // namespace

TEST(DemoText, GuiListsByLanguage)
{
    Files fs;
    const LanguageCode saved = currentLanguageCode;
    // Brazilian Portuguese expects the same texts as US English, while German has its own.
    struct Case {
        const char* language;
        const char16_t* date;
        const char16_t* limit;
    } cases[] = {{"en-us", u"2013-07-05", u"5 minutes"}, {"de-de", u"05.07.2013", u"5 Minuten"},
                 {"pt-br", u"2013-07-05", u"5 minutes"}};
    for (const Case& c : cases) {
        // The language is set before the lists are loaded, and they are unloaded at the end of
        // each round, so no case sees the previous one's texts.
        currentLanguageCode.set(qdStringFromText(c.language));
        textListsLoad(fs, view(kPackage + "gui"));
        ASSERT_NE(guiTextList, nullptr);
        TournamentTimeText t;
        textFormatTournamentTime(2013, 7, 5, t);
        EXPECT_EQ(str(t.view()), c.date) << c.language;
        // -300 gives five minutes: 300 seconds divided by 60.
        EXPECT_EQ(str(textGetMultiplayerLimitName(-300)), c.limit) << c.language;
        textListsUnload();
    }
    currentLanguageCode = saved;
}

TEST(DemoText, CommonListInBothTableLists)
{
    Files fs;
    const LanguageCode saved = currentLanguageCode;
    currentLanguageCode.set(qdStringFromText("de-de"));
    // The demo table brings no list of its own: the common one stands alone.
    tableTextListsLoad(fs, view(kPackage + "Common/common_txt"), view(kPackage + "none/"));
    EXPECT_EQ(str(tableTextList.GetText(qdStringFromText("GAME_OVER")).view()), u"SPIELENDE");
    // The English list stays English although the current language is German.
    EXPECT_EQ(str(tableEnglishTextList.GetText(qdStringFromText("GAME_OVER")).view()), u"GAME OVER");
    tableTextListsUnload();
    currentLanguageCode = saved;
}
