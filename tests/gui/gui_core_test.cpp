/*
 * Drives the GUI singleton through updates and compares the journal the test layers write, the
 * layer lists and the reference counts with what each step should leave. CoreFixture starts the
 * GUI on a holder without files, so its tests add their own layers; GuiStart instead goes through
 * the demo's start-up file. Component groups and the parameter holder are tested without a running
 * GUI. The singleton and the journal outlive a test, so each test that uses them has to clear the
 * journal and shut the GUI down.
 */
#include "engine/io/file_system.h"
#include "engine/scene/model/model.h"
#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/overlay_opmenu.h"
#include "gui/framework/snap_layer.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "gui/framework/texture.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

using guitest::LogLayer;

namespace {

// A holder with no files: the GUI starts with no configured layers.
struct BareHolder : GUI::cGUIParamHolder {
    void RemoveDefaultLayers() override {}
    Qd::s32 GetDisplayWidth() override { return 640; }
    Qd::s32 GetDisplayHeight() override { return 480; }
    GUI::cGUIOrientation GetOrientation() override { return orientation; }
    Qd::RenderDevice* GetDisplay() override { return nullptr; }
    bool GetFirstPlatformFlag() override { return false; }
    bool GetSecondPlatformFlag() override { return false; }
    float GetScale() override { return 1.0f; }
    Qd::PureString GetConfigFolder() override { return {}; }
    Qd::PureString GetFontFolder() override { return {}; }
    Qd::PureString GetResourceFolder() override { return {}; }
    Qd::PureString GetPreinitPath() override { return {}; }
    Qd::PureString GetLanguage() override { return Qd::qdStringFromText("en-us"); }
    Qd::TextureLoadEvents* GetLoadEvents() override { return nullptr; }
    GUI::cGUIUploadContext* GetUploadContext() override { return nullptr; }
    bool IsConfirmSwapped() override { return false; }
    bool IsMirrored() override { return false; }
    // Tests write this field to ask for a turn; the GUI sees it through GetOrientation during its
    // next update.
    GUI::cGUIOrientation orientation;
};

// Records the order in which input would reach the active layers: from the
// end of the active list, highest priority first.
struct InputOrder : GUI::cGUIInputTranslator {
    // Clearing first means the list describes the latest step alone. Active layers of priority -5
    // and 3 are recorded as 3, -5.
    void Translate(float, const std::vector<GUI::cGUILayer*>& active, GUI::cGUIOrientation) override
    {
        order.clear();
        for (auto it = active.rbegin(); it != active.rend(); ++it)
            order.push_back((*it)->Priority);
    }
    std::vector<Qd::s32> order;
};

// Returns a layer that the test hands to AddLayer. A test that still reads the layer after its
// removal must take a reference of its own first.
LogLayer* coreLayer(const char* name, Qd::s16 priority)
{
    auto* l = new guitest::SnapLayer();
    l->SetLayerName(Qd::qdStringFromText(name));
    l->Priority = priority;
    return l;
}

// Names are copied by pointer and length, so nothing here relies on a terminating zero.
std::vector<std::string> layerNames(const std::vector<GUI::cGUILayer*>& layers)
{
    std::vector<std::string> out;
    for (GUI::cGUILayer* l : layers)
        out.emplace_back(l->Name().data, static_cast<size_t>(l->Name().length));
    return out;
}

struct CoreFixture : ::testing::Test {
    void SetUp() override
    {
        cClassRTIBase::RegisterAll();
        // The journal is a static shared by all log layers, so entries of an earlier test would
        // otherwise show up in this one.
        LogLayer::journal().clear();
        holder = new BareHolder();
        gui.Init(holder);
        gui.SetInputTranslator(&input);
    }
    void TearDown() override
    {
        // The translator is a member of the fixture while the GUI is a singleton that outlives it,
        // so the pointer is taken back before the fixture goes.
        gui.SetInputTranslator(nullptr);
        gui.Shutdown();
    }
    GUI::cGUI& gui = GUI::guiInstance();
    BareHolder* holder = nullptr;
    InputOrder input;
};

TEST_F(CoreFixture, LayersRunInPriorityOrderWhicheverWayTheyAreAdded)
{
    for (bool lowFirst : {true, false}) {
        // Each round starts from an empty list; otherwise the second round would find the first
        // round's Low and High as well.
        gui.ReleaseLayers();
        LogLayer* low = coreLayer("Low", -5);
        LogLayer* high = coreLayer("High", 3);
        gui.AddLayer(lowFirst ? low : high);
        gui.AddLayer(lowFirst ? high : low);
        EXPECT_EQ(layerNames(gui.Layers()), (std::vector<std::string>{"Low", "High"}));
        gui.Update(0.01f); // builds the active list
        LogLayer::journal().clear();
        gui.Update(0.01f);
        EXPECT_EQ(LogLayer::journal(), (std::vector<std::string>{"Low update", "High update"}));
        // Updates run from low to high priority, input from high to low: the same active list read
        // from its two ends.
        EXPECT_EQ(input.order, (std::vector<Qd::s32>{3, -5}));
    }
}

TEST_F(CoreFixture, ChangesDuringAStepShowInTheNextStep)
{
    LogLayer* a = coreLayer("A", 1);
    gui.AddLayer(a);
    // Makes A active, so that its removal below happens while the GUI is stepping through the
    // active list.
    gui.Update(0.01f);
    // A layer removed during its own update stays active for that step.
    a->onUpdate = [](LogLayer& self) { GUI::guiInstance().RemoveLayer(self.Name()); };
    a->AddRef(); // the test's own hold, to look at it afterwards
    gui.AddLayer(coreLayer("B", 2)); // added now: first update next step
    LogLayer::journal().clear();
    gui.Update(0.01f);
    EXPECT_EQ(LogLayer::journal(), (std::vector<std::string>{"A update"}));
    // The active list is rebuilt at the end of the step: A has gone and B is in, though B has not
    // been updated yet.
    EXPECT_EQ(layerNames(gui.ActiveLayers()), (std::vector<std::string>{"B"}));
    // Both the layer list and the active list have given their references back; the remaining one
    // is the test's.
    EXPECT_EQ(a->referenceCount, 1u);
    a->Release();

    // A layer whose IsActive turns true is picked up at the rebuild.
    LogLayer* c = coreLayer("C", 0);
    c->active = false;
    gui.AddLayer(c);
    gui.Update(0.01f);
    EXPECT_EQ(layerNames(gui.ActiveLayers()), (std::vector<std::string>{"B"}));
    c->active = true;
    gui.Update(0.01f);
    EXPECT_EQ(layerNames(gui.ActiveLayers()), (std::vector<std::string>{"C", "B"}));

    GUI::cGUILayer* found = gui.FindLayer(Qd::qdStringFromText("C"));
    EXPECT_EQ(found, c);
    EXPECT_EQ(c->referenceCount, 3u); // list, active list, this lookup
    // FindLayer hands out a counted reference, so the caller has to give it back or the layer
    // would never be freed.
    found->Release();
    EXPECT_EQ(gui.FindLayer(Qd::qdStringFromText("Nobody")), nullptr);
    gui.RemoveLayer(Qd::qdStringFromText("Nobody")); // nothing to remove
    // B and C remain; the lookup and the removal of an unknown name changed nothing.
    EXPECT_EQ(gui.Layers().size(), 2u);
}

TEST_F(CoreFixture, UserRotationWaitsUpToASecondDisplayTurnsAtOnce)
{
    LogLayer* slow = coreLayer("Slow", 0);
    LogLayer* quick = coreLayer("Quick", 1);
    gui.AddLayer(slow);
    gui.AddLayer(quick);
    gui.Update(0.1f);
    // Slow now holds the turn back, while Quick stays ready throughout and so must never be
    // forced.
    slow->ready = false;
    holder->orientation.user = 1;
    LogLayer::journal().clear();
    int steps = 0;
    // The bound of 20 steps ends the loop with a failed check, not a hang, if the turn never
    // comes.
    while (gui.Orientation().user != 1 && steps < 20) {
        gui.Update(0.25f);
        ++steps;
    }
    EXPECT_EQ(steps, 4); // 1.0 s of steps: the fourth forces and applies
    std::vector<std::string>& j = LogLayer::journal();
    EXPECT_EQ(std::count(j.begin(), j.end(), "Slow begin"), 1);
    EXPECT_EQ(std::count(j.begin(), j.end(), "Slow force"), 1);
    EXPECT_EQ(std::count(j.begin(), j.end(), "Quick force"), 0);
    // The numbers are display, then user: the display is still at 0 and the user orientation has
    // become 1.
    EXPECT_EQ(j.back(), "Quick apply 0 1");

    // Being forced made Slow ready again, so it has to be reset for the second turn.
    slow->ready = false;
    holder->orientation.display = 1;
    j.clear();
    gui.Update(0.01f);
    // One step of 0.01 s holds the whole protocol. Begin goes to both layers, the normal updates
    // still run, Slow is forced without any waiting time, and then both apply display 1 together
    // with the user turn 1 from before.
    EXPECT_EQ(j, (std::vector<std::string>{"Slow begin", "Quick begin", "Slow update", "Quick update", "Slow force",
                                           "Slow apply 1 1", "Quick apply 1 1"}));
}

TEST_F(CoreFixture, ReleasingTheLayersShutsThemDownAndFreesThem)
{
    LogLayer* a = coreLayer("A", 0);
    // Without this hold the layer would be freed by ReleaseLayers and the count below could not be
    // read.
    a->AddRef();
    gui.AddLayer(a);
    gui.Update(0.01f);
    LogLayer::journal().clear();
    gui.ReleaseLayers();
    EXPECT_EQ(LogLayer::journal(), (std::vector<std::string>{"A shutdown"}));
    EXPECT_TRUE(gui.Layers().empty());
    EXPECT_TRUE(gui.ActiveLayers().empty());
    EXPECT_EQ(a->referenceCount, 1u);
    a->Release();
}

// A component that logs its calls with its id. With lingers set it answers Deactivate by staying
// Busy, as a child that still has something to finish, until the flag is cleared from outside or
// by Stop.
struct LogComponent : GUI::cGUIComponent {
    LogComponent(GUI::cGUIComponentGroup* g, Qd::s32 id, std::vector<std::string>& log) : cGUIComponent(g, id), log(log) {}
    void Activate() override
    {
        flags |= Active;
        log.push_back("activate " + std::to_string(id));
    }
    void Deactivate() override
    {
        flags &= ~Active;
        if (lingers)
            flags |= Busy;
        log.push_back("deactivate " + std::to_string(id));
    }
    void Stop() override { flags &= ~(Active | Busy); }
    void Update(float) override { log.push_back("update " + std::to_string(id)); }
    std::vector<std::string>& log;
    bool lingers = false;
};

TEST(ComponentGroup, DeactivationWaitsForBusyChildren)
{
    std::vector<std::string> log;
    GUI::cGUIComponentGroup group;
    auto* a = new LogComponent(&group, 1, log);
    auto* b = new LogComponent(&group, 2, log);
    // Takes component 2 out of the group's own activation, so Activate reaches component 1 alone
    // and 2 has to be started by id.
    b->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    EXPECT_EQ(a->group, &group);
    EXPECT_EQ(a->flags, GUI::cGUIComponent::ActivateWithGroup);
    group.Activate();
    group.Activate();
    // One entry after two calls: activating a group that is already active does not activate its
    // children again.
    EXPECT_EQ(log, (std::vector<std::string>{"activate 1"}));
    group.ActivateComponent(2);
    EXPECT_TRUE(group.IsComponentActive(2));
    EXPECT_FALSE(group.IsComponentActive(9));
    EXPECT_EQ(group.FindComponent(9), nullptr);

    a->lingers = true;
    log.clear();
    group.Deactivate();
    EXPECT_FALSE(group.IsActive());
    EXPECT_TRUE(group.IsActiveOrBusy());
    group.Update(0.1f);
    // Both children are told to stop, but 1 lingers as Busy and still gets its update, while 2 has
    // neither flag left and is skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"deactivate 1", "deactivate 2", "update 1"}));
    EXPECT_TRUE(group.IsActiveOrBusy());
    a->flags &= ~GUI::cGUIComponent::Busy;
    group.Update(0.1f); // the child has finished: the group's busy drops
    EXPECT_FALSE(group.IsActiveOrBusy());
    group.Update(0.1f);
    // Still the three entries from before: neither of the last two updates reached a child, as
    // none was active or busy.
    EXPECT_EQ(log.size(), 3u);

    // Events go to the target; without one nothing happens.
    group.Notify(0, 1);
    std::vector<std::pair<Qd::s32, Qd::s32>> events;
    // The target travels as an untyped pointer, so the callback must cast it back to exactly the
    // type passed in. It receives the kind first and the id second.
    group.SetEventTarget(&events, [](void* t, Qd::s32 kind, Qd::s32 id) {
        static_cast<std::vector<std::pair<Qd::s32, Qd::s32>>*>(t)->push_back({kind, id});
    });
    group.Notify(3, 2);
    EXPECT_EQ(events, (std::vector<std::pair<Qd::s32, Qd::s32>>{{3, 2}}));
}

// The demo's start-up file: two layers read through a template, loaded and
// started in file order, sorted by the first AddLayer; the resources it
// declares; the palette; the mirrored variant.
TEST(GuiStart, StartsFromTheDemosStartUpFile)
{
    cClassRTIBase::RegisterAll();
    guitest::useDefaultFiles();
    ASSERT_TRUE(Qd::qdDefaultFileSystem->exists(Qd::qdStringFromText("data_steam/gui_cfg.qdp|preinit.cfg")));
    LogLayer::journal().clear();
    auto* holder = new cTEVGUIParamHolder();
    // Constructing the holder is enough to publish its loader as the global one, and its palette
    // is already there before Init. After Shutdown the global loader is null again.
    EXPECT_EQ(guiGlobalConfigLoader(), &holder->Loader());
    EXPECT_EQ(holder->Palette(), (std::vector<Qd::u32>{0xF2F2F2, 0xFFB020, 0x7A7A7A, 0x202838, 0xE03030}));
    GUI::cGUI& gui = GUI::guiInstance();
    gui.Init(holder);
    // This is still file order, with priority 50 in front; the AddLayer further down sorts the
    // list and moves OpMenuLayer to the end.
    EXPECT_EQ(layerNames(gui.Layers()), (std::vector<std::string>{"OpMenuLayer", "SnapLayer"}));
    EXPECT_EQ(gui.Layers()[0]->Priority, 50);
    // The file's classes are the game's own overlay and snap layers.
    EXPECT_EQ(gui.Layers()[0]->GetClassRTI(), cOpMenuModeLayer::GetStaticClassRTI());
    EXPECT_EQ(gui.Layers()[1]->GetClassRTI(), cWIN8SnapLayer::GetStaticClassRTI());
    cGUIResourceSet& res = gui.Resources();
    // The cursor, the table GUI, the collection's and the tournament
    // carousel's tiles (each copy with materials of its own) and the text
    // material library.
    ASSERT_EQ(res.Models().size(), 5u);
    EXPECT_EQ(res.Models()[0].name, "mouse.qdm");
    EXPECT_EQ(res.Models()[2].name, "collection_icon.qdm");
    EXPECT_EQ(res.Models()[3].name, "tournament_icon.qdm");
    EXPECT_TRUE(res.Models()[2].copyMaterial && res.Models()[3].copyMaterial);
    EXPECT_EQ(res.Models()[0].freeInstances.size(), 2u);
    EXPECT_TRUE(res.Models()[0].model->root != nullptr); // loaded from data_steam/gui.qdp
    EXPECT_EQ(res.Textures().size(), 3u);
    EXPECT_NE(res.FindTexture(Qd::qdStringFromText("gui_counter_2.qdt")), nullptr);

    // Both stay hidden until the table's operator menu or a snapped window
    // shows them.
    gui.Update(0.01f);
    EXPECT_TRUE(gui.ActiveLayers().empty());
    gui.AddLayer(coreLayer("Menu", 3));
    EXPECT_EQ(layerNames(gui.Layers()), (std::vector<std::string>{"SnapLayer", "Menu", "OpMenuLayer"}));
    gui.Update(0.01f);
    EXPECT_EQ(layerNames(gui.ActiveLayers()), (std::vector<std::string>{"Menu"}));

    // The orientation protocol reaches the configured layers.
    holder->orientation.display = 1;
    LogLayer::journal().clear();
    gui.Update(0.01f);
    // Menu is the one journalling layer here, and its entry shows display 1 with the user
    // orientation left at 0.
    EXPECT_EQ(LogLayer::journal().back(), "Menu apply 1 0");
    gui.Shutdown();
    EXPECT_EQ(guiGlobalConfigLoader(), nullptr);
    EXPECT_TRUE(gui.Layers().empty());

    // This holder lives on the stack and is never given to the GUI; only its start-up path and
    // palette are looked at.
    cTEVGUIParamHolder mirrored(true);
    EXPECT_EQ(std::string(mirrored.GetPreinitPath().data, static_cast<size_t>(mirrored.GetPreinitPath().length)),
              "data_steam/gui_cfg.qdp|mirrored/preinit.cfg");
    EXPECT_TRUE(Qd::qdDefaultFileSystem->exists(mirrored.GetPreinitPath()));
    EXPECT_EQ(mirrored.Palette().size(), 5u);
}

TEST(ParamHolder, ScaleIsClampedAndDefaultLayersAreOptional)
{
    cTEVGUIParamHolder holder;
    struct Case {
        float in, out;
    } cases[] = {{3.0f, 2.0f}, {0.25f, 0.5f}, {1.0f, 1.0f}, {2.0f, 2.0f}};
    // Values outside 0.5 to 2.0 are pulled to the nearer end: 3.0 gives 2.0 and 0.25 gives 0.5.
    // The values have exact float forms, so plain equality is enough.
    for (const Case& c : cases) {
        holder.displayScale = c.in;
        EXPECT_EQ(holder.GetScale(), c.out) << c.in;
    }
    // The demo's default layer file holds no layers yet.
    holder.defaultLayers.Load(holder.GetConfigFolder(), nullptr);
    EXPECT_TRUE(holder.defaultLayers.layers.empty());
    EXPECT_EQ(holder.defaultLayers.FindLayer(Qd::qdStringFromText("OpMenuLayer")), nullptr);
}

} // namespace
