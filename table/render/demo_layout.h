// Where the demo table puts its models (metres, the playfield's frame):
// the model file, its place, and the node that moves it (none: fixed;
// "#ball": the first ball). Copies of one model share its meshes.
#pragma once

struct DemoPlacement {
    const char* model;
    float x, y, z;
    const char* node;
};

inline constexpr DemoPlacement kDemoLayout[] = {
    {"playfield", 0, 0, 0, nullptr},
    {"flipper", -0.085f, 0, 0.45f, "LeftFlipper"},
    {"flipper", 0.055f, 0, 0.45f, "RightFlipper"},
    {"bumper", -0.08f, 0, -0.25f, "BumperLeft"},
    {"bumper", 0.06f, 0, -0.25f, "BumperRight"},
    {"bumper", -0.01f, 0, -0.14f, "BumperBottom"},
    {"slingcap", -0.12f, 0, 0.29f, nullptr},
    {"slingcap", 0.09f, 0, 0.29f, nullptr},
    {"post", -0.215f, 0, 0.20f, nullptr},
    {"post", 0.185f, 0, 0.20f, nullptr},
    {"post", -0.175f, 0, 0.24f, nullptr},
    {"post", 0.145f, 0, 0.24f, nullptr},
    {"post", -0.10f, 0, -0.42f, nullptr},
    {"post", -0.03f, 0, -0.44f, nullptr},
    {"post", 0.04f, 0, -0.44f, nullptr},
    {"post", 0.11f, 0, -0.42f, nullptr},
    {"post", -0.21f, 0, -0.05f, nullptr},
    {"post", -0.21f, 0, 0.08f, nullptr},
    {"post", 0.20f, 0, -0.12f, nullptr},
    {"ramp", -0.01f, 0, -0.30f, nullptr},
    {"ramp", -0.16f, 0, 0.02f, nullptr},
    {"ramp", 0.13f, 0, -0.02f, nullptr},
    {"spinner", -0.16f, 0, -0.1f, nullptr},
    {"diverter", 0.13f, 0, -0.1f, nullptr},
    {"ball", 0.24f, 0, 0.40f, "#ball"},
    {"display", 0.0f, 0.045f, -0.6f, nullptr},
};

// The display model's panel (the dot frame covers it, a little in front).
inline constexpr float kDemoPanelWidth = 0.256f;
inline constexpr float kDemoPanelHeight = 0.064f;
