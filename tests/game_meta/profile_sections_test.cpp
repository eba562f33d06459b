// The settings sections' records byte for byte, their older layouts, the
// fallbacks to defaults, the change tracking and the start tip rule.
#include "game/meta/profile_sections.h"
#include "tests/game_meta/profile_bytes.h"

#include <gtest/gtest.h>

#include <limits>

using Bytes = std::vector<Qd::u8>;

TEST(ProfileSections, DefaultRecordsByteForByte)
{
    UserProfileFlagsSection<1> flags;
    UserProfileArcadeFXSection arcade;
    UserProfileSFXSection sfx;
    UserProfile3DSettingsSection stereo;
    UserProfileGraphicsSettingsSection graphics;
    UserProfileTableHUDSection hud;
    UserProfileControlSection control;
    UserProfileKBControlSection keys;
    UserProfileSteamSection steam;
    UserProfileKVLCamControlSection cam(21, 3);
    const std::vector<std::pair<UserProfileSection*, Bytes>> cases = {
        {&flags, {0x02, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
        {&arcade, {0x03, 0, 12, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0x40, 0x42, 0x0F, 0}},
        {&sfx, {0x04, 0, 14, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F}},
        {&stereo, {0x05, 0, 7, 0, 0, 0, 1, 0, 1, 0, 0, 0x80, 0x3F}},
        {&graphics, {0x06, 0, 19, 0, 0, 0, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x3F, 0x00, 0x05, 0, 0, 0xD0, 0x02, 0, 0}},
        {&hud, {0x07, 0, 7, 0, 0, 0, 2, 0, 10, 10, 2, 0x10, 0x60}},
        {&control, {0x08, 0, 16, 0, 0, 0, 2, 0, 10, 11, 12, 0, 2, 15, 15, 0, 0x9A, 0x99, 0x19, 0x3F, 1, 0}},
        {&keys, {0x09, 0, 11, 0, 0, 0, 1, 0, 0x10, 0x12, 0x2D, 0x17, 0x15, 0x16, 0x26, 0x0F, 0x32}},
        {&steam, {0x0F, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {&cam, {21, 0, 28, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 1, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [section, record] : cases) {
        EXPECT_EQ(section->GetDataSize() + 6, record.size()) << section->Id();
        EXPECT_EQ(writeRecord(*section), record) << section->Id();
        EXPECT_FALSE(section->IsChanged()) << section->Id();
        // Read back whole, the section takes it and stands behind it.
        section->SetDefaults();
        EXPECT_TRUE(readRecord(*section, record)) << section->Id();
        EXPECT_EQ(writeRecord(*section), record) << section->Id();
    }
}

TEST(ProfileSections, ValuesRoundTripLittleEndian)
{
    UserProfileSteamSection steam;
    steam->tournamentBest = 0x0102030405060708LL;
    steam->startTipStamp = 0xA0B0C0D0u;
    steam->startTipShown = 3;
    steam->orientation = 2;
    steam->steamFlag = false;
    EXPECT_TRUE(steam.IsChanged());
    const Bytes r = writeRecord(steam);
    EXPECT_EQ(r, (Bytes{0x0F, 0, 20, 0, 0, 0, 1, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0, 3, 0, 0, 0, 2, 0}));
    EXPECT_FALSE(steam.IsChanged());
    UserProfileSteamSection other;
    EXPECT_TRUE(readRecord(other, r));
    EXPECT_EQ(other.values(), steam.values());
}

TEST(ProfileSections, OlderLayoutsAreStillRead)
{
    // Graphics version 1: five bytes and the float; the mode stays and the
    // section counts as changed, so the next save writes version 2.
    UserProfileGraphicsSettingsSection g;
    g->width = 1920;
    g->height = 1080;
    writeRecord(g);
    EXPECT_TRUE(readRecord(g, {0x06, 0, 11, 0, 0, 0, 1, 0, 0, 1, 4, 7, 8, 0, 0, 0x80, 0x3F}));
    EXPECT_EQ(g->highQuality, 0);
    EXPECT_EQ(g->reflections, 1);
    EXPECT_EQ(g->antialiasing, 4);
    EXPECT_EQ(g->spareFloat, 1.0f);
    EXPECT_EQ(g->width, 1920);
    EXPECT_EQ(g->height, 1080);
    EXPECT_TRUE(g.IsChanged());
    const Bytes rewritten = writeRecord(g);
    EXPECT_EQ(rewritten.size(), 25u);
    EXPECT_EQ(rewritten[6], 2);

    // Table HUD version 1: margins and layout; touch control stays; no change.
    UserProfileTableHUDSection hud;
    hud->touchControl = 1;
    writeRecord(hud);
    EXPECT_TRUE(readRecord(hud, {0x07, 0, 6, 0, 0, 0, 1, 0, 20, 30, 0x03, 0x40}));
    EXPECT_EQ(hud->dmdMarginX, 20);
    EXPECT_EQ(hud->dmdMarginY, 30);
    EXPECT_EQ(hud->dmdLayout, 0x4003);
    EXPECT_EQ(hud->touchControl, 1);
    EXPECT_FALSE(hud.IsChanged());
}

TEST(ProfileSections, AnUnusableRecordFallsBackToTheDefaultsAndIsSkipped)
{
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"sound version 2", {0x04, 0, 14, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sound size 10", {0x04, 0, 10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"size 2", {0x04, 0, 2, 0, 0, 0, 9, 0}},
        {"size 0", {0x04, 0, 0, 0, 0, 0, 9, 0}},
        {"size beyond the data", {0x04, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        UserProfileSFXSection sfx;
        sfx->sfxVolume = sfx->physicsVolume = sfx->musicVolume = 0.25f;
        Bytes data = c.record;
        data.push_back(0xEE); // what follows the record
        DataBufferStream s;
        s.openRaw(data.data(), static_cast<Qd::u32>(data.size()));
        s.position = 2;
        EXPECT_FALSE(sfx.Read(s)) << c.what;
        EXPECT_EQ(sfx.values(), SFXValues{}) << c.what;
        const Qd::u32 size = Qd::u32(c.record[2]) | Qd::u32(c.record[3]) << 8 | Qd::u32(c.record[4]) << 16 |
                             Qd::u32(c.record[5]) << 24;
        const Qd::u32 behind = size > 2 ? std::min<Qd::u32>(8 + size - 2, Qd::u32(data.size())) : 8;
        EXPECT_EQ(s.position, behind) << c.what;
    }
}

// A pad-controls or keyboard record whose container ends inside it (the
// size and version right, fields missing) is refused: the defaults stand,
// not the old bindings with zeros where the fields are missing.
TEST(ProfileSections, ARecordCutShortKeepsTheDefaults)
{
    UserProfileControlSection control;
    UserProfileKBControlSection keys;
    const Bytes pad = {0x08, 0, 16, 0, 0, 0, 2, 0, 3, 4, 5, 6, 7, 8, 9, 1, 0, 0, 0, 0x3F, 0, 0};
    const Bytes kb = {0x09, 0, 11, 0, 0, 0, 1, 0, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    for (const auto& entry : std::vector<std::pair<UserProfileSection*, Bytes>>{{&control, pad}, {&keys, kb}}) {
        UserProfileSection* const section = entry.first;
        const Bytes& record = entry.second;
        ASSERT_TRUE(readRecord(*section, record)) << section->Id();
        const Bytes defaults = [&] {
            section->SetDefaults();
            return writeRecord(*section);
        }();
        for (size_t cut : {size_t(9), size_t(12), record.size() - 1}) {
            ASSERT_TRUE(readRecord(*section, record));
            Bytes data(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
            DataBufferStream s;
            s.openRaw(data.data(), static_cast<Qd::u32>(data.size()));
            s.position = 2;
            EXPECT_FALSE(section->Read(s)) << section->Id() << " cut at " << cut;
            EXPECT_EQ(s.position, data.size());
            EXPECT_EQ(writeRecord(*section), defaults) << section->Id() << " cut at " << cut;
        }
    }
}

TEST(ProfileSections, ReadSideRules)
{
    // popupScoreMajor 0 reads as never major and is written back so.
    UserProfileArcadeFXSection arcade;
    EXPECT_TRUE(readRecord(arcade, {0x03, 0, 12, 0, 0, 0, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(arcade->popupScoreMajor, std::numeric_limits<Qd::s32>::max());
    EXPECT_FALSE(arcade->ballTrails); // a boolean stored as 2
    EXPECT_EQ(arcade.EffectsMask(), 0u);
    EXPECT_EQ(writeRecord(arcade), (Bytes{0x03, 0, 12, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    arcade->ballTrails = true;
    arcade->popupScore = 5;
    EXPECT_EQ(arcade.EffectsMask(), 7u);

    // A raw byte stored as 2 stays 2.
    UserProfileGraphicsSettingsSection g;
    EXPECT_TRUE(readRecord(g, {0x06, 0, 19, 0, 0, 0, 2, 0, 2, 2, 2, 2, 2, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(g->highQuality, 2);
    EXPECT_EQ(g->width, 1);

    // A record cut short, its header matched: refused, the defaults stand
    // (not zeros for the missing fields).
    UserProfileSFXSection sfx;
    EXPECT_FALSE(readRecord(sfx, {0x04, 0, 14, 0, 0, 0, 1, 0, 0, 0, 0x80, 0x3F}));
    EXPECT_EQ(sfx->sfxVolume, 0.5f);
    EXPECT_EQ(sfx->physicsVolume, 0.5f);

    // A volume that is not a number reads as its default.
    EXPECT_TRUE(readRecord(sfx, {0x04, 0, 14, 0, 0, 0, 1, 0, 0, 0, 0xC0, 0x7F, 0, 0, 0x80, 0x7F, 0, 0, 0, 0}));
    EXPECT_EQ(sfx->sfxVolume, 0.5f);
    EXPECT_EQ(sfx->physicsVolume, 0.5f);
    EXPECT_EQ(sfx->musicVolume, 0.0f);

    // Flags: no version; a data size of 0 sets the word to 0 and reads
    // nothing; any size of 1 or more reads one word.
    UserProfileFlagsSection<1> flags;
    flags.words[0] = 9;
    DataBufferStream s;
    Bytes zero = {0x02, 0, 0, 0, 0, 0, 0xAA};
    s.openRaw(zero.data(), Qd::u32(zero.size()));
    s.position = 2;
    EXPECT_TRUE(flags.Read(s));
    EXPECT_EQ(flags.words[0], 0u);
    EXPECT_EQ(s.position, 6u);
    EXPECT_TRUE(readRecord(flags, {0x02, 0, 1, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(flags.words[0], 5u);
}

TEST(ProfileSections, ChangesAndDefaults)
{
    UserProfileControlSection c;
    EXPECT_TRUE(c.matchesFactoryControls());
    c->bindings[1] = 3; // binding 1 is not compared
    EXPECT_TRUE(c.matchesFactoryControls());
    EXPECT_TRUE(c.IsChanged());
    writeRecord(c);
    EXPECT_FALSE(c.IsChanged());
    c->controlFlag = 1; // not compared for changes, but not factory
    EXPECT_FALSE(c.IsChanged());
    EXPECT_FALSE(c.matchesFactoryControls());
    c.SetDefaults();
    EXPECT_TRUE(c.IsChanged());

    UserProfileKBControlSection k;
    EXPECT_FALSE(k.matchesFactoryKeys()); // the defaults hold 0x15 and 0x16
    k->keys[4] = 0x11;
    k->keys[5] = 0x13;
    EXPECT_TRUE(k.matchesFactoryKeys());

    UserProfileSFXSection sfx;
    EXPECT_EQ(sfx.SoundState(), 1);
    sfx.values() = {0.01f, 0.0f, 0.01f};
    EXPECT_EQ(sfx.SoundState(), 0);
    sfx.values() = {0.2f, 0.495f, 0.9f};
    EXPECT_EQ(sfx.SoundState(), 1);
    sfx.values() = {0.2f, 0.48f, 0.9f};
    EXPECT_EQ(sfx.SoundState(), 2);

    // The graphics defaults take the default mode; the float is not compared.
    UserProfileGraphicsSettingsSection g;
    g.SetDefaultMode(2560, 1440);
    g.SetDefaults();
    EXPECT_EQ(g->width, 2560);
    writeRecord(g);
    g->spareFloat = 0.7f;
    EXPECT_FALSE(g.IsChanged());
}

TEST(ProfileSections, StartTipRule)
{
    UserProfileSteamSection s;
    EXPECT_TRUE(s.startTipShouldShow(5, 2)); // a newer stamp
    EXPECT_EQ(s->startTipStamp, 5u);
    EXPECT_EQ(s->startTipShown, 1u);
    EXPECT_TRUE(s.startTipShouldShow(5, 2)); // shown once of two
    EXPECT_EQ(s->startTipShown, 2u);
    EXPECT_FALSE(s.startTipShouldShow(5, 2));
    EXPECT_TRUE(s.startTipShouldShow(5, -1)); // always, not counted
    EXPECT_EQ(s->startTipShown, 2u);
    EXPECT_FALSE(s.startTipShouldShow(4, 9)); // an older stamp
}
