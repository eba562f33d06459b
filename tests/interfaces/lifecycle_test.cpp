// Every table-interface type in one table: built, started, reset, written to
// and read from a snapshot, and torn down (run under the sanitizers, this
// shows construction and teardown release what they own).
#include "tests/interfaces/interfaces_support.h"

#include "logic/core/type_map.h"
#include "table/interfaces/interface_types.h"

#include <gtest/gtest.h>

namespace {

TEST(InterfaceLifecycle, EveryTypeBuildsRunsAndTearsDown) {
    registerInterfaceTestTypes();
    GLTypeRegistrar family;
    glRegisterInterfaceTypes(family);
    std::vector<std::string> types;
    std::string body;
    for (Qd::s32 i = 0; i < family.count(); ++i) {
        const GLTypeDescriptor* type = family.at(i)();
        if (type->abstract)
            continue;
        types.emplace_back(type->name.text, static_cast<size_t>(type->name.length));
        const std::string name = "o" + std::to_string(types.size() - 1);
        body += "    " + name + " = create(" + std::to_string(types.size() - 1) + ", \"" + name + "\")\n";
    }
    EXPECT_EQ(types.size(), 24u);
    for (int round = 0; round < 2; ++round) {
        InterfaceTable t(interfaceLogic(types, body));
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        t.frames(2);
        DataBufferRef buffer(new DataBuffer(GLTable::PlayTableStateCapacity));
        DataBufferStream out(buffer.get());
        ASSERT_TRUE(t.table().writeSnapshot(out));
        DataBufferStream in;
        in.openRaw(buffer->data, out.position);
        EXPECT_TRUE(t.table().readSnapshot(in)) << t.table().snapshotRefusal();
        t.table().resetPass();
        t.frames(1);
    }
}

} // namespace
