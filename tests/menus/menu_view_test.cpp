// The quick settings screen of the game's main menu ("main_menu.cfg"), whose
// entries are the menu options of its configured set shown on the real menu
// buttons, choosers and sliders of its movie: the layout on the movie's
// places, the profile's values shown, pad keys and keyboard arrows that
// change a slider and a chooser (the profile and the sound categories
// follow, the handlers run), the pointer's hover and wheel, geometric focus
// moves between the entries, and buttons that restore defaults and change
// screens.
#include "game/menus/main_menu.h"
#include "game/menus/menu_set_screen.h"
#include "game/menus/menu_views.h"
#include "game/menus/sound_set.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/components/menu_button.h"
#include "gui/components/slider.h"
#include "tests/menus/menu_screen_fixture.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/message_box.h"
#include "os/gpu/gpu_recording.h"
#include "os/online/scripted/online_scripted.h"
#include "os/window/headless_window.h"
#include "os/window/key_codes.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "table/sound/sound_player.h"
#include "tests/gui/movie_fixture.h"
#include "tests/menus/menu_screen_fixture.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using Qd::qdStringFromText;

namespace menuviewtest {

constexpr Qd::u32 kPadA = 0x1, kPadDown = 0x10, kPadRight = 0x20;

std::vector<Qd::s32> g_sounds;

// Pad 0's buttons, one engine key and the mouse (away from the screen
// unless placed) as the GUI's input translator reads them.
struct Input : menutest::ScriptedInput {
    Input() { mouseX = mouseY = -5000; }
};

// The game's main menu, loaded from its own layer file as the main-menu
// flow loads it, on the recording device, with scripted pad and keys
// reaching the GUI through its input translator.
// The scripted online layer, before the menus start.
struct ScriptedOnline {
    ScriptedOnline() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~ScriptedOnline() { Qd::osOnlineInstall(nullptr); }
};

struct QuickSettings : ScriptedOnline, guitest::DemoMovieFixture {
    QuickSettings()
    {
        EXPECT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(640, 360), 640, 360));
        auto* holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
        holder->displayWidth = 640;
        holder->displayHeight = 360;
        GUI::guiInstance().Input().Init(holder);
        GUI::guiInstance().Input().SetSource(&input);
        userProfileRegisterSections();
        g_sounds.clear();
        menuScreenServices().soundPlayed = [](Qd::s32 entry) { g_sounds.push_back(entry); };
        menu = new cGUIMainMenuObject(true);
        menu->LoadLayers(qdStringFromText("main_menu.cfg"));
        flow = std::make_unique<cGUIMainMenuGameFlowObject>(menu, nullptr, true);
        EXPECT_EQ(menu->Load(nullptr), 0);
        menu->FinishLoad(nullptr);
        flow->start();
        layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
    }
    ~QuickSettings()
    {
        if (flow)
            flow->unload();
        flow.reset();
        GUI::guiInstance().Input().SetSource(nullptr);
        menuScreenServices() = cMenuScreenServices();
        userProfileRegisterSections();
        for (Qd::s32 c = 0; c < 3; ++c)
            sndSetCategoryVolume(c, 1.0f);
    }
    void step()
    {
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        pm.TakeInPending();
        pm.StepProcesses(menutest::kStep);
        flow->update(menutest::kStep);
        flow->preRender();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }
    void pressPad(Qd::u32 bits)
    {
        input.buttons = bits;
        step();
        input.buttons = 0;
        steps(3);
    }
    void pressKey(Qd::s32 key)
    {
        input.keyDown = key;
        step();
        input.keyDown = -1;
        steps(3);
    }
    GUI::cGUIScreen* screen(const char* name) { return layer ? layer->ScreenNamed(qdStringFromText(name)) : nullptr; }
    // Shows the quick settings; false when it does not become active.
    bool open()
    {
        GUI::cGUIScreen* s = screen("QuickSettingsScreen");
        if (!s)
            return false;
        layer->ShowScreenReset(qdStringFromText("QuickSettingsScreen"), 0);
        for (int i = 0; i < 600 && !s->IsActivePhase(); ++i)
            step();
        steps(60); // the entries appear
        quick = dynamic_cast<cMenuSetScreen*>(s->handler);
        return s->IsActivePhase() && quick;
    }
    GUI::cGUIComponent* pooled(Qd::s32 id) const
    {
        for (GUI::cGUIComponent* c : quick->pool)
            if (c->id == id)
                return c;
        return nullptr;
    }
    cGUISliderBase* slider(Qd::s32 i) const { return dynamic_cast<cGUISliderBase*>(pooled(cMenuSetScreen::kFirstSliderId + i)); }
    cGUIChooserBase* chooser(Qd::s32 i) const
    {
        return dynamic_cast<cGUIChooserBase*>(pooled(cMenuSetScreen::kFirstChooserId + i));
    }
    cMenuButtonComponent* button(Qd::s32 i) const
    {
        return dynamic_cast<cMenuButtonComponent*>(pooled(cMenuSetScreen::kFirstButtonId + i));
    }
    GUI::cGUINavigationNode* focused() const { return quick->navigation.focusedNode; }
    // The place a pooled component's row model sits on.
    static std::string placeOf(GUI::cGUIComponent* c)
    {
        auto* b = dynamic_cast<cBasicGUIComponent*>(c);
        auto* m = b ? dynamic_cast<cGUIQDModelNode*>(b->Node()) : nullptr;
        return m && m->dummy ? std::string(m->posDummy.getPureString().data, static_cast<size_t>(m->posDummy.length()))
                             : std::string("none");
    }

    Qd::GpuRecordingSystem system;
    Input input;
    cGUIMainMenuObject* menu = nullptr;
    std::unique_ptr<cGUIMainMenuGameFlowObject> flow;
    cTEVScreenLayer* layer = nullptr;
    cMenuSetScreen* quick = nullptr;
};

bool haveData() { return std::ifstream("data_steam/gui_cfg.qdp").good(); }


TEST(MenuViews, TheQuickSettingsShowTheirOptionsOnTheMoviesComponentsWithTheProfilesValues)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    SFXValues& sfx = userProfileSections().sfx.values();
    sfx = SFXValues();
    QuickSettings q;
    userProfileSections().sfx.values().musicVolume = 0.8f;
    userProfileSections().arcadeFX.values().ballTrails = false;
    ASSERT_TRUE(q.open());
    ASSERT_TRUE(q.quick->menus);
    ASSERT_EQ(q.quick->menus->Menu.size(), 1u);
    ASSERT_EQ(q.quick->pool.size(), 9u) << "three buttons, choosers and sliders in the movie";

    // Eight options of size 1 on eight places: dummy_01 to dummy_08 in order,
    // each on the first free component of its kind.
    const struct {
        GUI::cGUIComponent* component;
        const char* place;
    } rows[] = {{q.slider(0), "dummy_01"},  {q.slider(1), "dummy_02"},  {q.slider(2), "dummy_03"},
                {q.chooser(0), "dummy_04"}, {q.chooser(1), "dummy_05"}, {q.button(0), "dummy_06"},
                {q.button(1), "dummy_07"},  {q.button(2), "dummy_08"}};
    for (const auto& r : rows) {
        ASSERT_TRUE(r.component);
        EXPECT_TRUE(r.component->IsActive()) << r.place;
        EXPECT_EQ(QuickSettings::placeOf(r.component), r.place);
    }
    EXPECT_FALSE(q.chooser(2)->IsActive()) << "a pool component no option takes stays off";

    // What the options handed over and read from the profile.
    EXPECT_EQ(std::string(q.button(2)->captionId), "GUI_BACK");
    EXPECT_FLOAT_EQ(q.slider(0)->value, 0.5f);
    EXPECT_FLOAT_EQ(q.slider(2)->value, 0.8f);
    EXPECT_FLOAT_EQ(q.slider(0)->settings.margin, cGUIMenuSlider::kTrackMargin);
    ASSERT_EQ(q.chooser(0)->Count(), 2);
    EXPECT_EQ(q.chooser(0)->CurrentValue(), 0) << "ball trails off";
    EXPECT_EQ(q.chooser(1)->CurrentValue(), 1);
    EXPECT_EQ(q.focused(), q.slider(0)->NavigationNode()) << "the focus starts on the first entry";
}

TEST(MenuViews, PadAndKeysChangeASliderAndAChooserAndTheProfileFollows)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    userProfileSections().sfx.values() = SFXValues();
    userProfileSections().arcadeFX.values() = ArcadeFXValues();
    QuickSettings q;
    ASSERT_TRUE(q.open());

    // The pad's right held on the effects volume: the slider steps each frame.
    ASSERT_FALSE(cGUIMsgBoxLayer::BoxShown());
    q.input.buttons = kPadRight;
    q.steps(20);
    q.input.buttons = 0;
    q.steps(40);
    const float level = userProfileSections().sfx.values().sfxVolume;
    EXPECT_GT(level, 0.6f);
    EXPECT_FLOAT_EQ(level, q.slider(0)->value);
    EXPECT_FLOAT_EQ(sndCategoryVolume(0), level) << "the category takes the new level at once";
    EXPECT_NE(std::find(g_sounds.begin(), g_sounds.end(), static_cast<Qd::s32>(cGUISoundSet::Press)), g_sounds.end())
        << "the handler of the ended change plays the press sample";

    // Down by geometry over the other sliders to the ball-trails chooser, then
    // the keyboard's right arrow steps it.
    for (int i = 0; i < 3; ++i)
        q.pressPad(kPadDown);
    ASSERT_EQ(q.focused(), q.chooser(0)->NavigationNode());
    EXPECT_TRUE(userProfileSections().arcadeFX.values().ballTrails);
    q.pressKey(Qd::KeyRight);
    q.steps(20);
    EXPECT_EQ(q.chooser(0)->CurrentValue(), 0);
    EXPECT_FALSE(userProfileSections().arcadeFX.values().ballTrails) << "the chooser wrote the profile";
    EXPECT_FLOAT_EQ(userProfileSections().sfx.values().sfxVolume, level) << "nothing else changed";

    // The mouse over the in-game challenge's caption, then a wheel notch.
    auto* row = dynamic_cast<cGUIDefaultChooser*>(q.chooser(1));
    Qd::Fp::Transformable_MaxRectangle* caption = row ? row->AutoNavRectangle() : nullptr;
    ASSERT_TRUE(caption && q.layer->scene && q.layer->scene->camera);
    const Qd::Point3_float p = caption->getWorldMatrix().getTranslation();
    const Qd::Point3_float ndc = q.layer->scene->camera->projectWorldPoint(p.x, p.y, p.z);
    q.input.mouseX = static_cast<Qd::s32>((ndc.x + 1.0f) * 0.5f * 640.0f);
    q.input.mouseY = static_cast<Qd::s32>((1.0f - ndc.y) * 0.5f * 360.0f);
    q.steps(5);
    EXPECT_EQ(q.focused(), q.chooser(1)->NavigationNode()) << "the hovering pointer focuses the row";
    EXPECT_TRUE(userProfileSections().arcadeFX.values().inGameChallenge);
    q.input.wheel = 1;
    q.steps(20);
    EXPECT_EQ(q.chooser(1)->CurrentValue(), 0);
    EXPECT_FALSE(userProfileSections().arcadeFX.values().inGameChallenge) << "the wheel stepped the chooser";
}

TEST(MenuViews, TheButtonsRestoreTheSoundDefaultsAndChangeScreens)
{
    if (!haveData())
        KV_NO_GAME_DATA();
    userProfileSections().sfx.values() = SFXValues();
    QuickSettings q;
    userProfileSections().sfx.values().physicsVolume = 0.9f;
    ASSERT_TRUE(q.open());
    EXPECT_FLOAT_EQ(q.slider(1)->value, 0.9f);
    // The sixth entry, "Defaults": a function handler on the profile target.
    for (int i = 0; i < 5; ++i)
        q.pressPad(kPadDown);
    ASSERT_EQ(q.focused(), q.button(0)->NavigationNode());
    q.pressPad(kPadA);
    q.steps(10);
    EXPECT_FLOAT_EQ(userProfileSections().sfx.values().physicsVolume, 0.5f);
    EXPECT_FLOAT_EQ(sndCategoryVolume(1), 0.5f);
    EXPECT_FLOAT_EQ(q.slider(1)->value, 0.5f) << "the sliders show the defaults";
    // "Controls": command 0 opens its target screen.
    q.pressPad(kPadDown);
    ASSERT_EQ(q.focused(), q.button(1)->NavigationNode());
    q.pressPad(kPadA);
    GUI::cGUIScreen* controls = q.screen("ControlsScreen");
    ASSERT_TRUE(controls);
    for (int i = 0; i < 600 && q.layer->CurrentScreen() != controls; ++i)
        q.step();
    EXPECT_EQ(q.layer->CurrentScreen(), controls);
}

} // namespace menuviewtest
