// The demo table's sensor fragment: it loads with the program's types and
// its sensors, ramp and spinner fire.
#include "tests/sensors/sensor_test_support.h"

#include "logic/core/text_loader.h"
#include "table/sensors/spinner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// The demo table's fragment loads with the program's types and gives its
// scores: an inlane entry, a ramp shot and two spinner turns.
TEST(DemoFragment, InlaneRampAndSpinnerFire) {
    SensorTestEngine e;
    e.nodes = {"inlane_left", "inlane_right", "ramp_head", "ramp_tail", "lane_rest", "spinner_flap"};
    e.addBalls(1);
    std::string text;
    {
        std::string path = KV_SOURCE_DIR;
        path.append("/data/tables/demo/fragments/sensors.py");
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e));
    e.snapshotFormat = 12;
    e.bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass();
    // Objects are found by the description's variable names.
    for (const char* o : {"inlaneScore", "rampScore", "inlaneBall", "spinTurns"})
        e.traceAll(o);
    SensorTrace::instance().take();
    e.call("sensorMode", "activate");
    e.stepSensor("inlane_left", 1);
    e.run(1);
    e.stepSensor("inlane_left", 0);
    e.stepSensor("ramp_head", 1);
    e.run(1);
    e.stepSensor("ramp_head", 0);
    e.stepSensor("ramp_tail", 1);
    e.run(60);
    auto* spin = dynamic_cast<GLSpinner*>(e.object("spin"));
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(spin->body, nullptr);
    spin->body->passCounter = 2;
    e.run(1);
    EXPECT_EQ(SensorTrace::instance().take(),
              "1 inlaneScore.signal 100\n1 inlaneBall.old -1\n1 inlaneBall.setted 0\n1 inlaneBall.changed 0\n"
              "3 rampScore.signal 1000\n63 spinTurns.rotate 2\n");
}
