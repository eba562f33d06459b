/*
 * Exercises shader stages and the program that joins them against a recording GPU device. Shaders
 * are compiled from source, constants and samplers are set by name, and the tests then look at the
 * recorded calls and the register contents. Values set before a bind are held by the stage and
 * sent when it is bound, while a bound stage sends them at once, so the order of set and bind
 * decides the expected call counts.
 */
#include "engine/core/display.h"
#include "engine/shaders/shader_program.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace Qd {
namespace {

const char* const kVertex = "float4 Offset;\n"
                            "float4 main(float2 p : POSITION, inout float2 uv : TEXCOORD0) : POSITION\n"
                            "{ return float4(p, 0, 1) + Offset; }\n";
// Only this stage has threshold, while Offset is in both, which lets a test tell a write to one
// stage from a write to two.
const char* const kPixel = "sampler2D TextureSampler;\nsampler2D Other;\nfloat threshold;\nfloat4 Offset;\n"
                           "float4 main(float2 uv : TEXCOORD0) : COLOR\n"
                           "{ return tex2D(TextureSampler, uv) * threshold + tex2D(Other, uv) + Offset; }\n";

// Member order matters: members are destroyed in reverse, so the program and stages go before the
// device, and the device before the display and system it was built from.
struct Fixture {
    Fixture()
    {
        device = std::make_unique<RenderDevice>(system, display, RenderDeviceSettings{});
        EXPECT_TRUE(vs.createVertexShader(*device, kVertex, std::strlen(kVertex)));
        EXPECT_TRUE(ps.createPixelShader(*device, kPixel, std::strlen(kPixel)));
        program.setStages(&vs, &ps);
        // Drops the calls made while the shaders were created, so each test counts from zero.
        rec().clearLog();
    }
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
    // Compares all four floats of a register exactly, so the padding after a short value is
    // checked too.
    void expectRegister(bool vertex, u32 reg, std::array<float, 4> want)
    {
        const float* got = rec().shaderConstant(vertex, reg);
        ASSERT_NE(got, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], want[k]) << (vertex ? "c" : "pixel c") << reg << "." << k;
    }
    size_t count(const std::string& call) { return rec().count(call); }

    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    std::unique_ptr<RenderDevice> device;
    ShaderStage vs, ps;
    ShaderProgram program;
};

TEST(ShaderProgram, WritesGoToTheStagesThatKnowTheName)
{
    Fixture f;
    EXPECT_TRUE(f.program.setFloat("threshold", 0.5f)); // the pixel stage only
    EXPECT_TRUE(f.program.setFloat4("Offset", 1, 2, 3, 4)); // both
    EXPECT_FALSE(f.program.setFloat("missing", 1));
    EXPECT_FALSE(f.vs.setFloat("threshold", 1));
    f.program.bind();
    // Offset is the vertex stage's one constant; the pixel stage sends two, threshold and Offset.
    EXPECT_EQ(f.count("setVertexShaderConstants"), 1u);
    EXPECT_EQ(f.count("setPixelShaderConstants"), 2u);
    EXPECT_EQ(f.count("setVertexShader 1"), 1u);
    EXPECT_EQ(f.count("setPixelShader 1"), 1u);
    // The handle from constantByName is one-based, hence the subtraction before indexing the
    // table. Registers are looked up in each stage because the compiler may place Offset
    // differently in the two.
    const auto reg = [](const ShaderStage& s, const char* name) {
        return s.constantTable()[s.constantByName(name) - 1].registerIndex;
    };
    f.expectRegister(false, reg(f.ps, "threshold"), {0.5f, 0, 0, 0});
    f.expectRegister(false, reg(f.ps, "Offset"), {1, 2, 3, 4});
    f.expectRegister(true, reg(f.vs, "Offset"), {1, 2, 3, 4});
}

TEST(ShaderProgram, ANamedWriteFillsTheElementsOfAnArray)
{
    Fixture f;
    const char* src = "float Weights[4];\nfloat4 Pairs[2];\nfloat2 Halves[3];\n"
                      "float4 main() : COLOR { return Weights[0] + Weights[1] + Weights[2] + Weights[3] + Pairs[1] "
                      "+ Halves[0].xyxy + Halves[1].xyxy + Halves[2].xyxy; }\n";
    ShaderStage s;
    ASSERT_TRUE(s.createPixelShader(*f.device, src, std::strlen(src)));
    const auto first = [&](const char* name) { return s.constantTable()[s.constantByName(name) - 1].registerIndex; };
    // Binding first makes the writes below reach the registers at once, with no later bind needed.
    s.bind();
    ASSERT_TRUE(s.setFloat4("Weights", 1, 2, 3, 4));
    ASSERT_TRUE(s.setFloat4("Pairs", 5, 6, 7, 8));
    // Each float2 element takes a register of its own, so three values fill the first element with
    // 9 and 10 and start the second with 11; the rest of each register is zero.
    ASSERT_TRUE(s.setFloat3("Halves", 9, 10, 11));
    for (u32 k = 0; k < 4; ++k)
        f.expectRegister(false, first("Weights") + k, {float(k + 1), 0, 0, 0});
    f.expectRegister(false, first("Pairs"), {5, 6, 7, 8});
    f.expectRegister(false, first("Halves"), {9, 10, 0, 0});
    f.expectRegister(false, first("Halves") + 1, {11, 0, 0, 0});
    // Only elements 0 and 1 are rewritten, so element 2 must still hold the 3 from the earlier
    // write.
    ASSERT_TRUE(s.setFloat2("Weights", -1, -2)); // fewer values fill fewer elements
    f.expectRegister(false, first("Weights") + 1, {-2, 0, 0, 0});
    f.expectRegister(false, first("Weights") + 2, {3, 0, 0, 0});
}

TEST(ShaderProgram, UnboundWritesWaitAndTheLastValueIsSentOnce)
{
    Fixture f;
    EXPECT_TRUE(f.ps.setFloat("threshold", 0.25f));
    EXPECT_TRUE(f.ps.setFloat("threshold", 0.75f));
    EXPECT_EQ(f.count("setPixelShaderConstants"), 0u);
    f.ps.bind();
    EXPECT_EQ(f.count("setPixelShaderConstants"), 1u);
    f.ps.setFloat("threshold", 0.5f); // bound: sent at once
    EXPECT_EQ(f.count("setPixelShaderConstants"), 2u);
    f.ps.unbind();
    // The new bind sends the stored value again, raising the count from 2 to 3 without another set
    // call.
    f.ps.bind(); // the cache survives an unbind
    EXPECT_EQ(f.count("setPixelShaderConstants"), 3u);
}

TEST(ShaderProgram, SamplerSettingsShareOneBindingAndUnbindRestoresWrap)
{
    Fixture f;
    const u32 reg = f.ps.constantTable()[f.ps.constantByName("TextureSampler") - 1].registerIndex;
    PlaneTexture notUploaded; // in no cache slot: no device copy
    // The texture, addressing and filter calls name the same sampler and collect in one entry, so
    // the bind below makes a single setTexture call.
    EXPECT_TRUE(f.ps.setTexture("TextureSampler", notUploaded));
    EXPECT_TRUE(f.ps.setClampAddressing("TextureSampler"));
    EXPECT_TRUE(f.ps.setLinearFiltering("TextureSampler"));
    f.ps.bind();
    EXPECT_EQ(f.count("setTexture"), 1u); // one binding; no device copy, so no texture
    EXPECT_EQ(f.count("setTexture " + std::to_string(reg) + " 0"), 1u);
    GpuDevice& d = *f.device->direct();
    EXPECT_EQ(d.samplerState(reg, GpuSamp::AddressU), GpuAddress::Clamp);
    EXPECT_EQ(d.samplerState(reg, GpuSamp::MinFilter), GpuFilter::Linear);
    f.ps.unbind();
    // Unbinding resets the addressing only; the linear filter set earlier stays on the device.
    EXPECT_EQ(d.samplerState(reg, GpuSamp::AddressU), GpuAddress::Wrap);
    EXPECT_EQ(d.samplerState(reg, GpuSamp::AddressV), GpuAddress::Wrap);
    EXPECT_EQ(d.samplerState(reg, GpuSamp::MagFilter), GpuFilter::Linear);
}

TEST(ShaderProgram, TablesHoldEightEntries)
{
    Fixture f;
    std::string src, sum = "0";
    // Adding each constant to the returned sum keeps the compiler from dropping it. Otherwise a
    // false result for c8 could mean an unknown name instead of a full table.
    for (int i = 0; i < 9; ++i) {
        src += "float c" + std::to_string(i) + ";\n";
        sum += " + c" + std::to_string(i);
    }
    src += "float4 main() : COLOR { return " + sum + "; }\n";
    ShaderStage many;
    ASSERT_TRUE(many.createPixelShader(*f.device, src.data(), src.size()));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(many.setFloat(("c" + std::to_string(i)).c_str(), 1));
    EXPECT_FALSE(many.setFloat("c8", 1)); // a ninth entry is not stored
    EXPECT_TRUE(many.setFloat("c0", 2)); // known entries still change
}

TEST(ShaderProgram, ReleaseEmptiesBothStagesOnce)
{
    Fixture f;
    // The stages belong to the fixture, yet releasing the program empties them as well and clears
    // its pointers to them, which is why the second call finds nothing.
    f.program.release();
    EXPECT_TRUE(f.vs.empty());
    EXPECT_TRUE(f.ps.empty());
    EXPECT_EQ(f.program.device(), nullptr);
    f.program.release(); // nothing left to do
    EXPECT_EQ(f.program.vertexStage(), nullptr);
}

TEST(ShaderProgram, MatrixRegistersFollowTheConstantsLayout)
{
    // Each element holds its own index, so an output value shows which position it came from.
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    OsShaderConstant columns;
    columns.parameterClass = OsShaderClass::MatrixColumns;
    // Three registers take the first three columns: register 0 gets elements 0, 4, 8 and 12, and
    // the last column (3, 7, 11, 15) is left out. The return value is the number of registers
    // filled.
    columns.registerCount = 3;
    float r[16];
    ASSERT_EQ(qdMatrixRegisters(columns, m, r), 3u);
    const float wantColumns[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    EXPECT_EQ(std::memcmp(r, wantColumns, sizeof wantColumns), 0);
    OsShaderConstant rows = columns;
    // With the row layout and four registers, the sixteen floats come out in their original order.
    rows.parameterClass = OsShaderClass::MatrixRows;
    rows.registerCount = 4;
    ASSERT_EQ(qdMatrixRegisters(rows, m, r), 4u);
    EXPECT_EQ(std::memcmp(r, m, sizeof m), 0);
}

} // namespace
} // namespace Qd
