// The parameter holder's texts: the GUI's list searched by id, its
// missing-text marker for an unknown id and before any list is loaded.
#include "gui/framework/param_holder.h"
#include "table/util/text_list.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

namespace {

std::string holderText(const Qd::Ucs2& text)
{
    std::string out;
    for (Qd::s32 i = 0; i < text.length; ++i)
        out.push_back(static_cast<char>(text.data[i]));
    return out;
}

Qd::Ucs2 toHolderUcs2(const char* text)
{
    Qd::Ucs2 out;
    Qd::Ucs2::fromUtf8(out, text, static_cast<Qd::s32>(std::strlen(text)));
    return out;
}

TEST(GuiParamHolder, TextsComeFromTheGuiListByIdAndAnUnknownIdGivesTheMarker)
{
    guitest::useDefaultFiles();
    cTEVGUIParamHolder holder;
    Qd::TextList* loaded = Qd::guiTextList;
    Qd::guiTextList = nullptr;
    const std::string marker = holderText(holder.GetText(Qd::qdStringFromText("MENU_PLAY")));
    EXPECT_EQ(marker, "NOT_LOCALIZED_YET");
    EXPECT_EQ(holderText(holder.GetEmptyText()), marker);

    Qd::TextList list;
    // Inserted out of order: the search runs over the sorted list.
    for (const char* key : {"MENU_QUIT", "MENU_PLAY", "MENU_OPTIONS", "A_FIRST"})
        list.Insert(Qd::qdStringFromText(key), toHolderUcs2((std::string("text of ") + key).c_str()));
    list.Sort();
    Qd::guiTextList = &list;
    EXPECT_EQ(holderText(holder.GetText(Qd::qdStringFromText("MENU_PLAY"))), "text of MENU_PLAY");
    EXPECT_EQ(holderText(holder.GetText(Qd::qdStringFromText("A_FIRST"))), "text of A_FIRST");
    EXPECT_EQ(holderText(holder.GetText(Qd::qdStringFromText("MENU_QUIT"))), "text of MENU_QUIT");
    EXPECT_EQ(holderText(holder.GetText(Qd::qdStringFromText("MENU_PLA"))), marker);
    EXPECT_EQ(holderText(holder.GetText(Qd::PureString())), marker);
    EXPECT_EQ(holder.GetEmptyText().length, 0);
    Qd::guiTextList = loaded;
}

} // namespace
