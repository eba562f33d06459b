// The menu object's layer lifecycle: its layers join the GUI when it starts
// and leave it (shut down, released) when it stops.
#include "game/menus/menu_object.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A layer that does no work but counts its lifecycle calls, so a test can tell that a step
// happened and how often. Layers are reference counted, so it is created with new and freed
// through Release.
struct CountingLayer : GUI::cGUILayer {
    explicit CountingLayer(const char* name, Qd::s16 priority)
    {
        SetLayerName(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))));
        Priority = priority;
    }
    void Shutdown() override { ++shutdowns; }
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override { ++loads; }
    void FinishLoad(GUI::cGUIUploadContext*) override { ++finishes; }
    void Start() override { ++starts; }
    void Update(float) override { ++updates; }
    // Reports itself active and refuses input, so the layer can be updated without taking part in
    // input handling.
    bool IsActive() override { return true; }
    bool AcceptsInput() override { return false; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override { ++refreshes; }
    int shutdowns = 0, loads = 0, finishes = 0, starts = 0, updates = 0, refreshes = 0;
};

// The smallest menu object a test can create: it adds nothing to the base but a null camera.
struct PlainMenu : cTEVMenuObject {
    Qd::Fp::Space* GetGUICamera() override { return nullptr; }
};

} // namespace

TEST(MenuObject, LayersJoinTheGuiWhileStarted)
{
    GUI::cGUI& gui = GUI::guiInstance();
    // The layers are pushed as 10, then 1, the reverse of the priority order expected later, so
    // the check on the first entry shows that the GUI sorts them.
    auto* front = new CountingLayer("Front", 10);
    auto* back = new CountingLayer("Back", 1);
    // A new layer starts with no references. The test takes one on each, so the counters can still
    // be read after the menu has let go.
    front->AddRef();
    back->AddRef();
    {
        PlainMenu menu;
        GUI::guiPushLayerRef(menu.layers, front);
        GUI::guiPushLayerRef(menu.layers, back);
        EXPECT_EQ(menu.Load(nullptr), 0);
        menu.FinishLoad(nullptr);
        EXPECT_EQ(front->loads, 1);
        EXPECT_EQ(back->finishes, 1);

        menu.Start();
        EXPECT_EQ(front->starts, 1);
        // Stops the test here if the size is wrong, since the next check indexes the list. It also
        // needs a GUI that holds no layers from elsewhere.
        ASSERT_EQ(gui.Layers().size(), 2u);
        // Priority order, lowest first.
        EXPECT_EQ(gui.Layers()[0], back);
        // The GUI's active list takes the new layers after a step.
        menu.Update(0.016f);
        EXPECT_EQ(gui.ActiveLayers().size(), 2u);
        // The first update takes the layers into the active list without updating them, so two
        // calls leave the counter at 1.
        menu.Update(0.016f);
        EXPECT_EQ(front->updates, 1);
        EXPECT_EQ(menu.IsBusy(), 0);

        menu.Stop();
        // Stop empties the GUI's list and the menu's own, and shuts each layer down once. This is
        // checked before the menu's destructor runs.
        EXPECT_TRUE(gui.Layers().empty());
        EXPECT_TRUE(menu.layers.empty());
        EXPECT_EQ(front->shutdowns, 1);
        EXPECT_EQ(back->shutdowns, 1);
    }
    // Only the test's own references remain.
    EXPECT_EQ(front->referenceCount, 1u);
    EXPECT_EQ(back->referenceCount, 1u);
    front->Release();
    back->Release();
}

TEST(MenuObject, DestructorReleasesLayersNeverStarted)
{
    // Follows the count: 1 from the test, 2 after the push, and 1 again once the menu is destroyed
    // without ever having been started.
    auto* layer = new CountingLayer("Loose", 0);
    layer->AddRef();
    {
        PlainMenu menu;
        GUI::guiPushLayerRef(menu.layers, layer);
        EXPECT_EQ(layer->referenceCount, 2u);
    }
    EXPECT_EQ(layer->referenceCount, 1u);
    layer->Release();
}

TEST(MenuObject, NoScreenLayerAmongPlainLayers)
{
    // With no screen layer in the GUI the search gives null, and the camera lookup accepts that
    // null and passes it on.
    EXPECT_EQ(menuFindScreenLayer(), nullptr);
    EXPECT_EQ(menuScreenLayerCamera(nullptr), nullptr);
}
