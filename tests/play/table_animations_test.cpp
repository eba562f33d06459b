// The table's animation list: one record and one queued load per name.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "table/play/table_animations.h"
#include "table/play/table_load_list.h"

namespace {
struct AnimationLoads : TableLoadList {
    bool isSealed = false;
    std::vector<std::string> queued;
    bool sealed() const override { return isSealed; }
    void add(Qd::Fp::Loadable&, std::string_view) override {}
    void addAnimation(Qd::Fp::Animation&, std::string_view name) override { queued.emplace_back(name); }
};
} // namespace

TEST(TableAnimations, AskedTwiceLoadedOnce)
{
    AnimationLoads load;
    TableAnimations list;
    Qd::Fp::Animation& a = list.acquire(load, "anim/diverter.qda");
    EXPECT_EQ(&list.acquire(load, "anim/diverter.qda"), &a);
    Qd::Fp::Animation& unnamed = list.acquire(load, "");
    EXPECT_NE(&unnamed, &a);
    EXPECT_EQ(load.queued, (std::vector<std::string>{"anim/diverter.qda", ""}));
    EXPECT_EQ(list.find("anim/diverter.qda"), &a);
    EXPECT_EQ(list.find("anim/spinner.qda"), nullptr);
    std::vector<Qd::Fp::Animation*> kept{&a};
    for (int i = 0; i < 70; ++i)
        list.acquire(load, "a" + std::to_string(i));
    EXPECT_EQ(list.find("anim/diverter.qda"), kept[0]) << "records never move";
    load.isSealed = true;
    EXPECT_THROW(list.acquire(load, "late"), std::logic_error);
    EXPECT_EQ(list.count(), 72);
}
