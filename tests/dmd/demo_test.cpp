// The demo table's display fragment: score, balls left and the bumper-hit
// message over them, as the runner's ASCII dump shows them.
#include "tests/dmd/dmd_scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

TEST(DmdDemo, ScoreBallsAndBumperHitFrames) {
    std::string path = KV_SOURCE_DIR;
    path.append("/data/tables/demo/fragments/dmd.py");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    DmScene s(text.str(), true);
    ASSERT_EQ(s.dm, nullptr);
    // As the table root does: the display object after the logic, then
    // every interface is given it.
    GLTarget* o = s.e.createObject(GLStr::fromText("DotMatrix"), GLStr::fromText("DotMatrix"),
                                   GLStr::fromText("DotMatrix"), true);
    s.dm = dynamic_cast<DotMatrix*>(o);
    ASSERT_NE(s.dm, nullptr);
    s.dm->bindResources();
    s.dm->setColorPreset(0);
    for (const char* name : {"StatusDMI", "HitDMI"})
        s.get<DMInterfaceBase>(name)->setDisplay(s.dm);
    Qd::s64 score = 12340, balls = 3;
    s.call("ScoreText", "cast", &score);
    s.call("BallText", "cast", &balls);
    s.frames(1);
    std::string frames = dmDisplayAscii(&s.e);
    s.call("HitEmit", "emit");
    s.frames(1);
    frames += dmDisplayAscii(&s.e);
    score = 12350;
    s.call("ScoreText", "cast", &score);
    s.frames(10);
    frames += dmDisplayAscii(&s.e);
    EXPECT_EQ(frames, dmGolden("golden_demo.txt", frames));
    EXPECT_EQ(dmDisplayAscii(nullptr), "");
}
