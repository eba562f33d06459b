// The GUI sound set over the real sound player on a memory audio engine,
// with the GUI samples of the built package.
#include "game/menus/sound_set.h"
#include "game/menus/title_screen.h"

#include "engine/io/file_system.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SoundSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool slots = (Qd::qdDefaultFileSystem->setStreamSlots(8), true);
        (void)slots;
        auto e = std::make_unique<Qd::OsMemoryAudioEngine>(2);
        engine = e.get();
        sndInit(std::move(e));
        sndRegisterPackage(KV_BINARY_DIR "/data_steam/gui_sfx.qdp|");
        set.Load();
    }
    void TearDown() override
    {
        set.StopAll();
        sndShutdown();
    }
    void step(float dt)
    {
        engine->advance(static_cast<Qd::u32>(dt * 48000.0f + 0.5f));
        sndUpdate(dt);
    }
    const Qd::OsMemoryVoiceView* view(const SoundInstanceRef& r)
    {
        if (!r || !r->voice.voice)
            return nullptr;
        int i = engine->indexOf(r->voice.voice);
        return i < 0 ? nullptr : &engine->voice(i);
    }

    Qd::OsMemoryAudioEngine* engine = nullptr;
    cGUISoundSet set;
};

TEST_F(SoundSetTest, NamesResolveWithTheirFallbacks)
{
    ASSERT_TRUE(set.Loaded());
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 18, 19, 20, 22, 23})
        EXPECT_GE(set.SampleId(i), 0) << cGUISoundSet::kEntries[i].name;
    // Copies of the press sound.
    EXPECT_EQ(set.SampleId(5), set.SampleId(4));
    EXPECT_EQ(set.SampleId(16), set.SampleId(4));
    // "lapozas04r" is not in the package: it takes "lapozas04"'s sample.
    EXPECT_EQ(set.SampleId(11), set.SampleId(10));
    EXPECT_NE(set.SampleId(10), set.SampleId(8));
    // No sample and no fallback.
    EXPECT_EQ(set.SampleId(17), -1);
    // The menu music is the GUI sounds' own; a bare "music" (a table's own
    // music) never finds it.
    EXPECT_GE(set.SampleId(cGUISoundSet::Music), 0);
    EXPECT_NE(sndSamplePath(set.SampleId(cGUISoundSet::Music)).find("gui_sfx.qdp|menu_music"), std::string::npos);
    EXPECT_EQ(sndFindOrLoadSample(false, -1, "music"), -1) << "no table music in the GUI sounds";
    EXPECT_EQ(set.SampleId(-1), -1);
    EXPECT_EQ(set.SampleId(24), -1);
}

TEST_F(SoundSetTest, ClicksRotateThroughFourVoices)
{
    const Qd::s32 press = set.SampleId(cGUISoundSet::ButtonPress);
    const Qd::s32 nav = set.SampleId(cGUISoundSet::Navigate);
    set.Play(press);
    set.Play(nav);
    set.Play(press);
    set.Play(press);
    const SoundInstance* records[4];
    for (int s = 0; s < 4; ++s) {
        ASSERT_TRUE(set.Voice(s)) << s;
        records[s] = set.Voice(s).get();
        const Qd::OsMemoryVoiceView* v = view(set.Voice(s));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->started);
    }
    EXPECT_EQ(set.NextVoice(), 0);
    EXPECT_TRUE(set.IsSamplePlaying(nav));
    // All four play: a fifth navigation sound replaces the voice playing it
    // (slot 1) and leaves the round robin where it is.
    set.Play(nav);
    EXPECT_EQ(set.NextVoice(), 0);
    EXPECT_EQ(set.Voice(0).get(), records[0]);
    EXPECT_EQ(set.Voice(1)->sampleId, nav);
    // A sample no voice plays takes the round-robin slot.
    const Qd::s32 popup = set.SampleId(cGUISoundSet::Popup);
    set.Play(popup);
    EXPECT_EQ(set.Voice(0)->sampleId, popup);
    EXPECT_EQ(set.NextVoice(), 1);
    // Once the voices end, the next click takes the round-robin slot again.
    for (int i = 0; i < 20; ++i)
        step(0.05f);
    EXPECT_FALSE(set.IsSamplePlaying(press));
    set.Play(press);
    EXPECT_EQ(set.NextVoice(), 2);
}

TEST_F(SoundSetTest, BusyRoundRobinSlotGivesWayToAFreeOne)
{
    const Qd::s32 press = set.SampleId(cGUISoundSet::Press);
    const Qd::s32 trophy = set.SampleId(14);
    set.Play(trophy); // slot 0, long
    set.Play(press);  // slot 1
    for (int i = 0; i < 6; ++i)
        step(0.05f); // the press sound has ended; the trophy plays on
    set.Play(press); // slot 2
    set.Play(press); // slot 3
    set.Play(trophy); // next is 0 and plays: slot 1 is free
    EXPECT_EQ(set.Voice(1)->sampleId, trophy);
    EXPECT_EQ(set.NextVoice(), 0);
}

TEST_F(SoundSetTest, TheMenuMusicFollowsTheMusicVolume)
{
    sndSetCategoryVolume(2, 1.0f);
    set.PlayMusic();
    ASSERT_TRUE(sndIsPlaying(set.MusicVoice()));
    EXPECT_EQ(set.MusicVoice()->category, 2);
    const Qd::OsMemoryVoiceView* v = view(set.MusicVoice());
    ASSERT_NE(v, nullptr);
    step(0.05f);
    const float loud = v->volume;
    sndSetCategoryVolume(2, 0.25f);
    step(0.05f);
    EXPECT_NEAR(v->volume, loud * 0.25f, loud * 0.01f);
    sndSetCategoryVolume(2, 1.0f);
}

TEST_F(SoundSetTest, MusicStartsOnceAndRestartsAfterItsEnd)
{
    // A short GUI sample stands in for the music, so that it ends soon.
    set.sampleIds[cGUISoundSet::Music] = set.SampleId(12);
    set.PlayMusic();
    ASSERT_TRUE(set.MusicVoice());
    const SoundInstance* first = set.MusicVoice().get();
    const Qd::OsMemoryVoiceView* v = view(set.MusicVoice());
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 5; ++i) {
        step(0.1f);
        set.PlayMusic();
        EXPECT_EQ(set.MusicVoice().get(), first);
    }
    // The mixer moved through the music's frames.
    EXPECT_GT(v->position, 0u);
    // Once it has ended, the next call starts it again.
    step(0.3f);
    EXPECT_FALSE(sndIsPlaying(set.MusicVoice()));
    set.PlayMusic();
    EXPECT_TRUE(sndIsPlaying(set.MusicVoice()));
    set.StopMusic();
    EXPECT_FALSE(sndIsPlaying(set.MusicVoice()));
    EXPECT_EQ(set.musicWanted, 0);
    set.PlayMusic();
    EXPECT_TRUE(sndIsPlaying(set.MusicVoice()));
    set.StopAll();
    EXPECT_FALSE(set.MusicVoice());
    EXPECT_FALSE(set.Loaded());
}

} // namespace

namespace {

// The components' sound interface reaches the set once it is loaded.
TEST_F(SoundSetTest, ComponentSoundsPlayThroughTheSet)
{
    ASSERT_EQ(GUI::guiComponentSoundPlayer(), &set);
    GUI::guiPlayComponentSound(GUI::kSoundPress);
    ASSERT_TRUE(set.Voice(0));
    EXPECT_EQ(set.Voice(0)->sampleId, set.SampleId(cGUISoundSet::Press));
    // An unknown name plays nothing.
    GUI::guiPlayComponentSound("no_such_sound");
    EXPECT_FALSE(set.Voice(1));
    EXPECT_EQ(cGUISoundSet::EntryNamed(Qd::PureString("lapozas04r", 10)), 11);
    set.StopAll();
    EXPECT_EQ(GUI::guiComponentSoundPlayer(), nullptr);
}

} // namespace

namespace {

// The title's logo sequence plays its voices through the program's sound
// set; the title leaving stops the logo that still plays.
TEST_F(SoundSetTest, TheTitlesLogoVoiceStopsWhenTheTitleLeaves)
{
    cGUISoundSet& program = guiSoundSet();
    program.Load();
    cTitleScreen::IntroPending() = true;
    {
        cTitleScreen title;
        title.OnActivated();
        for (int i = 0; i < 4 && !(title.stage == 2 && title.logoVoice >= 0); ++i)
            title.UpdateActive(1.0f / 60.0f);
        ASSERT_EQ(title.stage, 2);
        ASSERT_GE(title.logoSlot, 0);
        const SoundInstanceRef& logo = program.Voice(title.logoSlot);
        ASSERT_TRUE(logo);
        const Qd::s32 sample = logo->sampleId;
        step(0.05f);
        ASSERT_TRUE(program.IsSamplePlaying(sample)) << "the logo plays";
        title.OnLeave(0);
        step(0.05f);
        EXPECT_FALSE(program.IsSamplePlaying(sample)) << "the logo stops when the title leaves";
    }
    program.StopAll();
    cTitleScreen::IntroPending() = true;
}

} // namespace
