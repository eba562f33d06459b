// The menu description the logic-state fuzz target loads: it converts, loads
// into a plain engine, starts, and its logic state saves, restores and saves
// the same record; damaged records are read without harm.
#include "tests/service/service_support.h"

#include "logic/core/binary_loader.h"
#include "logic/core/data_buffer.h"
#include "logic/core/logic_convert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {
// Saves into a 1 MiB buffer and cuts it to the bytes written, so two records can be compared
// whole, without unused space at the end.
std::vector<Qd::u8> save(GLEngine& engine) {
    std::vector<Qd::u8> scratch(1u << 20);
    DataBufferStream s;
    s.openRaw(scratch.data(), static_cast<Qd::u32>(scratch.size()));
    EXPECT_TRUE(engine.saveLogicState(s));
    scratch.resize(s.position);
    return scratch;
}

// Expects nothing of the outcome, because the damage rounds pass in broken records as well as
// whole ones.
void restore(GLEngine& engine, std::vector<Qd::u8>& bytes) {
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    engine.restoreLogicState(s);
}


// The engine belongs to the caller's unique_ptr; the returned pointer is for use only and is null
// if the binary doesn't load. Conversion is checked with EXPECT because ASSERT can't be used in a
// function that returns a value.
GLEngine* loadFixture(const char* name, std::unique_ptr<GLEngine>& engine) {
    registerServiceTestTypes();
    std::string path = KV_SOURCE_DIR;
    path += "/tests/service/fixtures/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Qd::u8> binary;
    EXPECT_TRUE(glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary));
    engine = std::make_unique<GLEngine>(64, 0);
    engine->snapshotFormat = 12;
    if (!glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(binary.size()), *engine))
        return nullptr;
    engine->setSeed(1);
    // The passes run in this order before a test touches the engine, so that the menu is built and
    // its children are linked.
    engine->createPass();
    engine->startPass();
    engine->activatePass();
    engine->resetPass();
    return engine.get();
}

// Feeds 64 broken copies of a good record to the same engine, with a menu step after each so that
// logic runs on whatever was restored. The engine isn't reset between rounds, so call this last.
void damage(GLEngine& engine, const std::vector<Qd::u8>& first, OperatorMenu* menu) {
    Qd::u32 seed = 7;
    for (int round = 0; round < 64; ++round) {
        std::vector<Qd::u8> bad = first;
        // The length cycles from one eighth to the whole: 800 bytes become 100 in round 0 and 800
        // in round 7. The check for an empty copy below keeps the modulo from dividing by zero.
        bad.resize(bad.size() * static_cast<size_t>(round % 8 + 1) / 8);
        for (int k = 0; k < 8 && !bad.empty(); ++k) {
            // A generator with a fixed start gives the same damage on each run, so a failure can
            // be repeated. The low bits choose the byte and the top eight are the flip mask.
            seed = seed * 1664525u + 1013904223u;
            bad[seed % bad.size()] ^= static_cast<Qd::u8>(seed >> 24);
        }
        restore(engine, bad);
        menu->step();
    }
}
} // namespace

TEST(MenuState, TheTesterDescriptionLoadsRunsItsTestersAndItsStateRoundTrips) {
    std::unique_ptr<GLEngine> owner;
    GLEngine* engine = loadFixture("tester_state.py", owner);
    ASSERT_TRUE(engine);
    auto* menu = dynamic_cast<OperatorMenu*>(engine->findObject("menu"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->children.count(), 1);
    // The single child of the menu is the root page, and its children are the testers.
    GUIParent* root = menu->children[0];
    EXPECT_EQ(root->children.count(), 4) << "sounds, animations, this edition's flashers, lamps";
    // Without a table there is no lamp index: the lamp testers list nothing
    // and every key is answered without harm.
    for (GUIParent* tester : root->children) {
        tester->setFocus();
        tester->onEnter();
        tester->onLeft();
        tester->onRight();
        tester->onBack();
    }
    std::vector<Qd::u8> first = save(*engine);
    restore(*engine, first);
    // The record goes back into the engine that wrote it, and saving again must give identical
    // bytes.
    EXPECT_EQ(save(*engine), first);
    damage(*engine, first, menu);
}

TEST(MenuState, TheFuzzDescriptionLoadsAndItsStateRoundTrips) {
    registerServiceTestTypes();
    std::string path = KV_SOURCE_DIR;
    path += "/tests/service/fixtures/menu_state.py";
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Qd::u8> binary;
    ASSERT_TRUE(glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary));
    // The setup is written out here instead of using loadFixture, so that a failed conversion or
    // load ends the test at once through ASSERT.
    GLEngine engine(64, 0);
    engine.snapshotFormat = 12;
    ASSERT_TRUE(glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(binary.size()), engine));
    engine.setSeed(1);
    engine.createPass();
    engine.startPass();
    engine.activatePass();
    engine.resetPass();
    auto* menu = dynamic_cast<OperatorMenu*>(engine.findObject("menu"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->children.count(), 1);
    EXPECT_EQ(menu->children[0]->children.count(), 3) << "audits, adjustments, message";
    std::vector<Qd::u8> first = save(engine);
    restore(engine, first);
    EXPECT_EQ(save(engine), first);
    // Damaged records: cut short and with bytes flipped.
    Qd::u32 seed = 7;
    for (int round = 0; round < 64; ++round) {
        std::vector<Qd::u8> bad = first;
        bad.resize(bad.size() * static_cast<size_t>(round % 8 + 1) / 8);
        for (int k = 0; k < 8 && !bad.empty(); ++k) {
            seed = seed * 1664525u + 1013904223u;
            bad[seed % bad.size()] ^= static_cast<Qd::u8>(seed >> 24);
        }
        // The whole-length rounds, 7, 15 and so on, have flipped bytes alone; the others are cut
        // short as well.
        restore(engine, bad);
        menu->step();
    }
}
