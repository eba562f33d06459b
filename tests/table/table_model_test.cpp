// The demo's table model against the node text it is written from: every
// node at its place with the very collision description the text builds,
// and the animations the text no longer names found as files.
#include <gtest/gtest.h>

#include "engine/anim/animation_channel.h"
#include "engine/io/file_system_general.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "physics/collision_record.h"
#include "table/nodes/scene_nodes.h"
#include "table/scene/table.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string DemoGame = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/game";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(DemoTableModel, HoldsEveryNodeOfTheNodeTextWithItsCollisionRecord) {
    if (!std::filesystem::exists(DemoGame + "/table.qdm"))
        GTEST_SKIP() << "the demo table is not built (target demo_table)";
    static const Qd::s32 types = (Qd::qdRegisterAnimationCreators(), Qd::qdAttachModelTypes(), Qd::qdSceneEngineStart());
    (void)types;
    Qd::FileSystem_General files;
    files.setStreamSlots(2);
    Table table(DemoGame + "/");
    table.setFiles(&files);
    std::string error;
    ASSERT_TRUE(table.loadGuiModels("table.qdm", "score.qdm", error)) << error;

    SceneNodeSet text;
    ASSERT_TRUE(text.parse(readText(std::string(KV_SOURCE_DIR) + "/data/tables/demo/game/nodes.txt"), error)) << error;
    ASSERT_GT(text.count(), 0u);
    for (std::size_t i = 0; i < text.count(); ++i) {
        const SceneTableNode& n = text.at(i);
        const GLStr name = GLStr::fromTextRange(n.name.data(), static_cast<Qd::s32>(n.name.size()));
        Qd::Matrix_float m;
        ASSERT_TRUE(table.nodeMatrix(name, m)) << n.name;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(m.m[r][c], n.world.m[r][c]) << n.name << " " << r << c;
        Physics::RigidBody body;
        const bool bound = table.attachBodyToNode(static_cast<Physics::RigidBodyBase*>(&body), name);
        EXPECT_EQ(bound, n.shape != nullptr) << n.name;
        if (!bound)
            continue;
        auto* mesh = dynamic_cast<Physics::Mesh*>(body.shape);
        ASSERT_NE(mesh, nullptr) << n.name;
        std::vector<Physics::u8> bytes;
        Physics::writeCollisionRecord(*mesh, bytes);
        EXPECT_EQ(bytes, n.record) << n.name;
        body.shape = nullptr;
    }
    // The clips the logic plays come from the table's animation files.
    for (const char* name : {"bumperCapLeft", "bumperCapRight", "bumperCapBottom", "popupButton"})
        EXPECT_NE(table.addAnimation(GLStr::fromText(name)), nullptr) << name;
}
