/*
 * Tests a game layer through a stub whose overrides do nothing except store the menu and count
 * refreshes. The first test registers the class information, then checks that the interface
 * pointer reaches the same layer object and that both refresh paths end in one counter. The second
 * swaps the global mouse cursor functions for counting ones and takes and releases requests from
 * two holders.
 */
#include "gui/framework/game_layer.h"

#include <gtest/gtest.h>

namespace {

class TestGameLayer : public cTEVGUILayer {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float) override {}
    bool IsActive() override { return false; }
    bool AcceptsInput() override { return false; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void SetMenuObject(cTEVMenuObject* m) override { menu = m; }
    void RefreshForMenu() override { ++refreshes; }
    cTEVMenuObject* menu = nullptr;
    int refreshes = 0;
};

void registerTest(tClassRTI& rti) { cTEVGUILayer::RegisterGameLayer(rti); }
GUI::tGUILayerClassRTI g_testRti("TestGameLayerForScreens", registerTest, rtiCreate<TestGameLayer>,
                                 rtiDestroy<TestGameLayer>);
cClassRTIBase* TestGameLayer::GetClassRTI() const { return &g_testRti; }
cClassRTIBase* TestGameLayer::GetStaticClassRTI() { return &g_testRti; }

} // namespace

TEST(GameLayer, InterfaceForwardsToTheLayerAndMenuRefreshRefreshes)
{
    cClassRTIBase::RegisterAll();
    TestGameLayer layer;
    EXPECT_TRUE(g_testRti.IsA(cTEVGUILayer::GetStaticClassRTI()));
    EXPECT_TRUE(g_testRti.IsA(GUI::cGUILayer::GetStaticClassRTI()));
    cTEVGUILayerInterface* i = guiGameLayerInterface(&layer);
    ASSERT_EQ(i, layer.Interface());
    // The address only serves as a recognisable non-null value: the stub stores it and never
    // dereferences it.
    auto* menu = reinterpret_cast<cTEVMenuObject*>(&layer);
    i->SetMenuObject(menu);
    EXPECT_EQ(layer.menu, menu);
    layer.OnMenuRefresh();
    i->RefreshForMenu();
    EXPECT_EQ(layer.refreshes, 2);
    EXPECT_EQ(guiFlaggedRenderable(&layer), nullptr);
}

TEST(GameLayer, CursorRequestsAreCountedOncePerHolder)
{
    // The lambdas capture nothing, so they can count only in variables with static storage.
    static int shows = 0, hides = 0;
    guiSetMouseCursorFunctions([] { return ++shows > 0; }, [] { return ++hides > 0; });
    {
        cGUIMouseCursorRequest a, b;
        a.Take();
        // A second Take by the same holder adds nothing: three calls leave two requests.
        a.Take();
        b.Take();
        EXPECT_EQ(guiMouseCursorRequests(), 2);
        a.Release();
        EXPECT_EQ(guiMouseCursorRequests(), 1);
    }
    // Leaving the scope releases b, while a was already released, so hides ends at 2 and not 3.
    EXPECT_EQ(guiMouseCursorRequests(), 0);
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(hides, 2);
    guiSetMouseCursorFunctions(nullptr, nullptr);
}
