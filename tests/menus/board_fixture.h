// What the result, leaderboard and trophy screen tests share: the GUI's
// English texts from the built package (loaded once the fixture's file
// system is up), for the screens' labels.
#pragma once
#include "engine/io/file_system.h"
#include "table/util/text_list.h"
#include "tests/menus/menu_screen_fixture.h"

namespace menutest {

// The GUI's English texts from the built package, for the screens' labels.
struct EnglishTexts {
    EnglishTexts()
    {
        if (Qd::guiTextList)
            Qd::textListsUnload();
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
    }
    ~EnglishTexts() { Qd::textListsUnload(); }
};

} // namespace menutest
