// The renderer's own small programs: a stage is one compiled vertex or pixel
// shader with its constant table and a fixed cache of the constants and
// sampler settings its owner set, re-sent on every bind; a program pairs a
// vertex and a pixel stage and forwards named writes to both.
#pragma once
#include "engine/core/types.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "os/shader/shader_compiler.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {

// The registers a 4x4 matrix (row-major floats, point times matrix) fills
// for a constant: a column per register for a column-major constant, a row
// per register for a row-major one, at most the constant's register count.
u32 qdMatrixRegisters(const OsShaderConstant& constant, const float m[16], float out[16]);

class ShaderStage {
public:
    static constexpr s32 kEntries = 8;
    static constexpr u32 kFilterPoint = GpuFilter::Point;
    static constexpr u32 kFilterLinear = GpuFilter::Linear;
    static constexpr u32 kAddressWrap = GpuAddress::Wrap;
    static constexpr u32 kAddressClamp = GpuAddress::Clamp;

    // Compile with entry "main" for "vs_2_0" / "ps_2_0" and create the shader.
    // The renderer's sources are its own, so false (messages filled) is a
    // broken invariant for it; the stage is then left empty.
    bool createVertexShader(RenderDevice& device, const char* text, size_t length, std::string* messages = nullptr);
    bool createPixelShader(RenderDevice& device, const char* text, size_t length, std::string* messages = nullptr);
    // Releases the shader and the constant table and empties the caches.
    void release();

    bool empty() const { return m_device == nullptr; }
    RenderDevice* device() const { return m_device; }
    bool bound() const { return m_bound; }
    GpuShader* shader() const;
    GpuVertexShader* vertexShader() const { return m_vertexShader.get(); }
    GpuPixelShader* pixelShader() const { return m_pixelShader.get(); }
    const std::vector<OsShaderConstant>& constantTable() const { return m_table; }

    // Handle of a named constant: its position in the table plus one; 0 when absent.
    u32 constantByName(const char* name) const;

    // Named writes: false (nothing stored) when the table has no such name,
    // or when a ninth distinct entry would be needed.
    bool setConstant(s32 count, u32 handle, float x, float y, float z, float w);
    bool setFloat(const char* name, float x) { return setConstant(1, constantByName(name), x, 0, 0, 0); }
    bool setFloat2(const char* name, float x, float y) { return setConstant(2, constantByName(name), x, y, 0, 0); }
    bool setFloat3(const char* name, float x, float y, float z) { return setConstant(3, constantByName(name), x, y, z, 0); }
    bool setFloat4(const char* name, float x, float y, float z, float w) { return setConstant(4, constantByName(name), x, y, z, w); }
    bool setMatrix(const char* name, const float m[16]);
    // An engine texture: the device texture its cache slot holds on the
    // stage's device at this moment (none before it is created).
    bool setTexture(const char* name, const Texture& texture);
    bool setDeviceTexture(const char* name, GpuTexture* texture);
    bool setPointFiltering(const char* name);
    bool setLinearFiltering(const char* name);
    bool setClampAddressing(const char* name);
    bool setWrapAddressing(const char* name);

    void bind();
    void unbind();

private:
    struct Vector {
        u32 handle;
        float v[4];
        s32 count;
    };
    struct Matrix {
        u32 handle;
        float m[16];
    };
    struct Sampler {
        u32 sampler;
        GpuTexture* texture;
        u32 filter;
        u32 addressing;
    };
    enum class Field { Texture, Filter, Addressing };

    bool create(RenderDevice& device, const char* text, size_t length, bool vertex, std::string* messages);
    void uploadVector(const Vector& v);
    void uploadMatrix(const Matrix& m);
    void uploadRegisters(u32 first, const float* data, u32 count);
    bool setSampler(const char* name, Field field, GpuTexture* texture, u32 value);
    void applySampler(const Sampler& s, Field field);

    RenderDevice* m_device = nullptr;
    bool m_vertex = true;
    std::vector<OsShaderConstant> m_table;
    Vector m_vectors[kEntries] = {};
    s32 m_vectorCount = 0;
    Matrix m_matrices[kEntries] = {};
    s32 m_matrixCount = 0;
    Sampler m_samplers[kEntries] = {};
    s32 m_samplerCount = 0;
    bool m_bound = false;
    std::unique_ptr<GpuVertexShader> m_vertexShader;
    std::unique_ptr<GpuPixelShader> m_pixelShader;
};

class ShaderProgram {
public:
    // Puts the pair together; the device is the vertex stage's.
    void setStages(ShaderStage* vertex, ShaderStage* pixel);
    // Releases both stages when the program is set; an empty program stays as it is.
    void release();

    RenderDevice* device() const { return m_device; }
    ShaderStage* vertexStage() const { return m_vertex; }
    ShaderStage* pixelStage() const { return m_pixel; }

    // True when either stage knows the name.
    bool setFloat(const char* name, float x);
    bool setFloat2(const char* name, float x, float y);
    bool setFloat3(const char* name, float x, float y, float z);
    bool setFloat4(const char* name, float x, float y, float z, float w);
    bool setMatrix(const char* name, const float m[16]);
    bool setTexture(const char* name, const Texture& texture);
    bool setDeviceTexture(const char* name, GpuTexture* texture);
    bool setPointFiltering(const char* name);
    bool setLinearFiltering(const char* name);
    bool setClampAddressing(const char* name);
    bool setWrapAddressing(const char* name);

    void bind();
    void unbind();

private:
    RenderDevice* m_device = nullptr;
    ShaderStage* m_vertex = nullptr;
    ShaderStage* m_pixel = nullptr;
};

} // namespace Qd
