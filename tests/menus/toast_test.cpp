// The live-info layer's toasts: one at a time, a new one making the shown
// one leave at once, the queue in order, a zero display time, and the
// basic toast's text with its arguments.
#include "game/menus/toast.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RecordingToast : cToastMsgInstance {
    RecordingToast(std::string n, std::string& l, int updates) : name(std::move(n)), log(l), left(updates) {}
    void Attach() override { log += name + ":attach "; }
    void OnShown() override { log += name + ":shown "; }
    bool Update(float) override { return --left < 0; }
    void OnHide() override { log += name + ":hide "; }
    void OnHidden() override { log += name + ":hidden "; }
    std::string name;
    std::string& log;
    int left;
};

void steps(cMETROLiveInfoLayer& layer, int n)
{
    for (int i = 0; i < n; ++i)
        layer.Update(1.0f / 60.0f);
}

} // namespace

TEST(Toasts, OneAtATimeInTheOrderAdded)
{
    std::string log;
    cMETROLiveInfoLayer layer;
    EXPECT_EQ(cMETROLiveInfoLayer::Instance(), &layer);
    EXPECT_FALSE(layer.IsActive());
    PlatformLib::RCOReference<cToastMsgInstance> a(new RecordingToast("a", log, 100));
    PlatformLib::RCOReference<cToastMsgInstance> b(new RecordingToast("b", log, 1));
    PlatformLib::RCOReference<cToastMsgInstance> c(new RecordingToast("c", log, 1));
    showToast(a.Get());
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Showing);
    steps(layer, 2);
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Shown);
    // A new toast makes the shown one leave at once; a third waits behind.
    showToast(b.Get());
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Hiding);
    showToast(c.Get());
    EXPECT_EQ(layer.QueueLength(), 2);
    steps(layer, 20);
    EXPECT_EQ(log, "a:attach a:shown a:hide a:hidden b:attach b:shown b:hide b:hidden c:attach c:shown c:hide "
                   "c:hidden ");
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Idle);
    EXPECT_EQ(layer.CurrentToast(), nullptr);
    // Only the test's references remain.
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(c->RefCount(), 1);
    layer.Shutdown();
    EXPECT_EQ(cMETROLiveInfoLayer::Instance(), nullptr);
    showToast(a.Get()); // no layer: nothing happens
    EXPECT_EQ(a->RefCount(), 1);
}

TEST(Toasts, ABasicToastWithNoTimeLeavesOnTheFirstUpdate)
{
    cMETROLiveInfoLayer layer;
    auto* toast = new cBasicToastMsg(Qd::PureString("NO_SUCH_TEXT_ID", 15), 0.0f);
    PlatformLib::RCOReference<cToastMsgInstance> ref(toast);
    const Qd::u16 one[] = {'1'};
    for (int i = 0; i < 4; ++i)
        toast->AddTextArgument(Qd::PureUcs2(one, 1));
    EXPECT_EQ(toast->ArgumentCount(), 3) << "a fourth argument is ignored";
    layer.AddToast(toast);
    layer.Update(0.01f); // shown
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Shown);
    layer.Update(0.01f);
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Hiding);
    layer.Update(0.01f);
    EXPECT_EQ(layer.state, cMETROLiveInfoLayer::Idle);
    layer.Shutdown();
}
