// The dot-matrix handler's display mode, size and position (also across a
// table snapshot and in hot-seat play) and the table settings' switches and
// language queries.
#include "tests/interfaces/interfaces_support.h"

#include "table/balls/ball_manager.h"
#include "table/dmd/dmd_display.h"
#include "table/interfaces/table_settings.h"

#include <gtest/gtest.h>

namespace {

// The language signals are connected to a counter so that the recorder sees them. The handler and
// the ball manager need no connections, as the tests read their fields directly.
std::string settingsLogic() {
    return interfaceLogic({"DotMatrixHandler", "TableSettingsInterface", "IntNumber", "BallManager"},
                          R"(    dmd = create(0, "dmd")
    settings = create(1, "settings")
    sink = create(2, "sink")
    bm = create(3, "bm")
    settings.connect(lang_ENG, sink, inc1)
    settings.connect(lang_FR, sink, inc1)
    settings.connect(lang_GER, sink, inc1)
    settings.connect(lang_JAP, sink, inc1)
)");
}

class TableSettings : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<InterfaceTable>(settingsLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        // Drops what the start sent, so a test can compare the whole trace with the exact text it
        // expects.
        t->takeTrace();
    }
    std::unique_ptr<InterfaceTable> t;
};

TEST_F(TableSettings, HandlerSizeAndPositionOnlyWhileOn) {
    GLPlayTable& play = t->play();
    auto* h = t->as<DotMatrixHandler>("dmd");
    // A value that "Small" would change to 1, so an ignored call can be told from one that took
    // effect.
    play.dotMatrixSize = 2;
    t->call("dmd", "DMD_size_Small");
    EXPECT_EQ(play.dotMatrixSize, 2);
    EXPECT_EQ(h->last_size, DotMatrixHandler::Unset);
    t->call("dmd", "On");
    EXPECT_EQ(play.menuInputMode, 3);
    // No size or position has been accepted yet, so On itself writes 3 and -1 to the play table.
    EXPECT_EQ(play.dotMatrixSize, 3);
    EXPECT_EQ(play.dotMatrixPosition, -1);
    t->call("dmd", "DMD_size_Small");
    t->call("dmd", "DMD_Position_bottomRight");
    EXPECT_EQ(play.dotMatrixSize, 1);
    EXPECT_EQ(h->last_size, 1);
    EXPECT_EQ(play.dotMatrixPosition, 4);
    EXPECT_EQ(h->last_pos, 4);
    t->call("dmd", "Off");
    EXPECT_EQ(play.menuInputMode, 0);
    t->call("dmd", "DMD_size_Large");
    // Still the 1 from "Small": after Off, the call for "Large" is ignored.
    EXPECT_EQ(play.dotMatrixSize, 1);
    // A reset switches it off and leaves the play table's fields.
    t->call("dmd", "On");
    t->call("dmd", "DMD_size_Medium");
    t->table().resetPass();
    EXPECT_FALSE(h->On);
    EXPECT_EQ(h->last_size, DotMatrixHandler::Unset);
    // The handler forgets its last size, but the play table keeps the 2 that "Medium" wrote.
    EXPECT_EQ(play.dotMatrixSize, 2);
}

TEST_F(TableSettings, HandlerIsNotSwitchedOnInAMetagameTurn) {
    StubMetagame meta;
    // Zero already counts as a turn; only a negative value means that none is running.
    meta.current = 0;
    t->play().meta = &meta;
    t->call("dmd", "On");
    EXPECT_FALSE(t->as<DotMatrixHandler>("dmd")->On);
    EXPECT_EQ(t->play().menuInputMode, 0);
    // Outside a turn (a negative value) or with the metagame inactive it is.
    meta.current = -1;
    t->call("dmd", "On");
    EXPECT_TRUE(t->as<DotMatrixHandler>("dmd")->On);
    // The metagame is a local and dies before the fixture's table, so the play table must not keep
    // its address.
    t->play().meta = nullptr;
}

TEST_F(TableSettings, HandlerStateComesBackWithASnapshot) {
    GLPlayTable& play = t->play();
    // The first round saves the handler while on, the second after Off, with the same size and
    // position chosen in both.
    for (bool on : {true, false}) {
        t->call("dmd", "On");
        t->call("dmd", "DMD_size_Medium");
        t->call("dmd", "DMD_Position_bottomRight");
        if (!on)
            t->call("dmd", "Off");
        DataBufferRef buffer(new DataBuffer(GLTable::PlayTableStateCapacity));
        DataBufferStream out(buffer.get());
        ASSERT_TRUE(t->table().writeSnapshot(out));
        // Zeros differ from the saved 2 and 4, so any value found after the read must come from
        // the snapshot.
        play.dotMatrixSize = 0;
        play.dotMatrixPosition = 0;
        DataBufferStream in;
        // The reader gets only the bytes actually written, not the buffer's full capacity.
        in.openRaw(buffer->data, out.position);
        ASSERT_TRUE(t->table().readSnapshot(in)) << t->table().snapshotRefusal();
        // A handler saved while on writes its size and position back to the play table. One saved
        // while off leaves the zeros set above, even though it had been given a size and position
        // before.
        EXPECT_EQ(play.dotMatrixSize, on ? 2 : 0) << on;
        EXPECT_EQ(play.dotMatrixPosition, on ? 4 : 0) << on;
        EXPECT_EQ(t->as<DotMatrixHandler>("dmd")->On, on);
    }
}

TEST_F(TableSettings, SwitchesReachTheTable) {
    GLTable& table = t->table();
    // The table holds its display through a more general pointer, and the subtitles switch is
    // reached through DotMatrix.
    auto* display = dynamic_cast<DotMatrix*>(table.display);
    ASSERT_NE(display, nullptr);
    bool on = true;
    // The argument is passed by address, so the variable has to live until the call returns.
    t->call("settings", "setDotmatrixSubtitles", &on);
    EXPECT_TRUE(display->subtitles);
    bool off = false;
    t->call("settings", "setDotmatrixLocalisation", &off);
    EXPECT_EQ(table.translate, 0);
    t->call("settings", "setDetailedScoreFeedback", &on);
    // The logic connects nothing between the settings object and the ball manager, so the switch
    // finds the manager through the table.
    EXPECT_TRUE(t->as<BallManager>("bm")->Spec);
    t->call("settings", "setDetailedScoreFeedback", &off);
    EXPECT_FALSE(t->as<BallManager>("bm")->Spec);
    t->callFloat("settings", "setBallCollisionNudgeLimit", 2.5f);
    EXPECT_EQ(table.ballCollisionRumbleLimit, 2.5f);
}

TEST_F(TableSettings, LanguageQueries) {
    LanguageHost host;
    GLInterface* old = glHost();
    glSetHost(&host);
    // The language key must match exactly: "lang_ger" is not taken for "lang_GER" and falls back
    // to lang_ENG, as does an unknown name.
    struct Case {
        const char* language;
        const char* signal;
    } cases[] = {{"lang_GER", "lang_GER"}, {"lang_FR", "lang_FR"}, {"lang_JAP", "lang_JAP"},
                 {"lang_ger", "lang_ENG"}, {"klingon", "lang_ENG"}, {"", "lang_ENG"}};
    for (const Case& c : cases) {
        host.language = c.language;
        t->call("settings", "getSystemLanguage");
        t->call("settings", "getDotmatrixLanguage");
        // While localisation is on, both queries follow the host's language, so each case expects
        // the same signal twice.
        EXPECT_EQ(t->takeTrace(), "settings " + std::string(c.signal) + " void\nsettings " + c.signal + " void\n")
            << c.language;
    }
    // With localisation off the display's language is the key itself.
    host.language = "lang_GER";
    bool off = false;
    t->call("settings", "setDotmatrixLocalisation", &off);
    t->call("settings", "getDotmatrixLanguage");
    t->call("settings", "getSystemLanguage");
    // The display query comes first and now gives lang_ENG, while the system query still reports
    // the host's lang_GER. Turning localisation off affects the display alone.
    EXPECT_EQ(t->takeTrace(), "settings lang_ENG void\nsettings lang_GER void\n");
    // The fixture does not restore the host, and this one is a local. The checks after the swap
    // are all EXPECTs, so a failed one does not skip this line.
    glSetHost(old);
}

} // namespace
