/*
 * Builds a serialized body by hand, reads it into a collection, then adds programs to the same
 * object, so later counts include the one that was read. Refused and empty bodies come last
 * because they need a collection that already holds entries.
 */
#include "engine/shaders/shader_program_collection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Qd {
namespace {

// Appends the value as four bytes, low byte first: 5 becomes 5, 0, 0, 0.
void word(std::vector<u8>& b, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

ShaderConstantInfo constant(const char* name, u32 reg)
{
    ShaderConstantInfo c;
    c.name.assign(name, static_cast<s32>(std::strlen(name)));
    c.type = 3;
    c.parameterClass = 1;
    c.registerIndex = reg;
    c.registerCount = 1;
    c.rows = 1;
    c.columns = 4;
    return c;
}

TEST(ShaderProgramCollection, ReadsABodyAndShares)
{
    std::vector<u8> body;
    word(body, 1);  // programs
    word(body, 3);  // code size
    body.insert(body.end(), {1, 2, 3});
    word(body, 2);  // parameters
    body.push_back(1);
    body.push_back('a');
    for (u32 v : {3u, 1u, 5u, 1u, 1u, 4u, 0u, 0u})
        word(body, v);
    // No characters follow this length byte; the eight fields start at once, the first of them,
    // 12, being the type.
    body.push_back(255); // "no name"
    for (u32 v : {12u, 4u, 0u, 1u, 0u, 0u, 7u, 7u})
        word(body, v);
    word(body, 0); // reserved
    ModelComponentCollection_ShaderProgram c;
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(c.read(body.data(), body.size(), used, error)) << error;
    EXPECT_EQ(used, body.size());
    ASSERT_EQ(c.programs.size(), 1u);
    EXPECT_EQ(c.programs[0].code, (std::vector<u8>{1, 2, 3}));
    EXPECT_TRUE(c.programs[0].parameters[0].name.equals(PureString("a", 1)));
    EXPECT_EQ(c.programs[0].parameters[0].registerIndex, 5u);
    EXPECT_TRUE(c.programs[0].parameters[1].name.isNull());
    EXPECT_EQ(c.programs[0].parameters[1].type, 12u);

    // Same code, parameters differing only in register: one entry.
    c.addProgram({9}, {constant("x", 0)});
    c.addProgram({9}, {constant("x", 4)});
    EXPECT_EQ(c.programs.size(), 2u);
    EXPECT_EQ(c.indexOf({9}, {constant("x", 8)}), 1);
    EXPECT_EQ(c.indexOf({9}, {constant("y", 0)}), -1);

    // Each strict prefix must fail, from zero bytes up to a body one byte short.
    for (size_t cut = 0; cut < body.size(); ++cut)
        EXPECT_FALSE(c.read(body.data(), cut, used, error)) << cut;
    EXPECT_EQ(c.programs.size(), 2u); // a refused body changes nothing

    std::vector<u8> none;
    word(none, 0);
    // With a count of zero, four bytes are a complete body, and a successful read replaces the old
    // entries.
    ASSERT_TRUE(c.read(none.data(), none.size(), used, error));
    EXPECT_TRUE(c.programs.empty());
}

} // namespace
} // namespace Qd
