/*
 * Compiles shader text into a stage, keeps the stage's constant table, and remembers the
 * constants, matrices and sampler settings given by name. Values set on an unbound stage wait for
 * bind(), which sends them all; values set while it is bound are stored and sent at once. A
 * program joins a vertex and a pixel stage, forwards each setting to both, and puts their shader
 * objects on the device. A stage has to be created before its values are set, because names are
 * looked up in the table the compile produced and creating it again drops the stored values.
 */
#include "engine/shaders/shader_program.h"

#include "engine/core/hash.h"
#include "engine/shaders/shader_compile.h"

#include <cstring>

namespace Qd {

// ---- stage

bool ShaderStage::create(RenderDevice& device, const char* text, size_t length, bool vertex, std::string* messages)
{
    // Stored values refer to positions in the old table, so they must go before a new one is
    // built. It also means that a failed compile leaves the stage empty, not holding its former
    // shader.
    release();
    // Through the shader cache, keyed by the text's hash: a program built in
    // an earlier run comes from the cache file.
    const PureString source(text, s32(length));
    const PureString entry("main", 4);
    const PureString profile(vertex ? "vs_2_0" : "ps_2_0", 6);
    std::vector<u8> code;
    std::vector<ShaderConstantInfo> parameters;
    String compilerMessages;
    // No macros are passed and no defaults asked for. The cache compares the source as well as the
    // key, so two texts with the same hash do not share an entry.
    qdCompileProgramD3D9({}, code, D3D9CompileMode::Plain, qdHashStringLookup2(text, length), parameters, nullptr,
                         compilerMessages, source, entry, profile);
    if (code.empty()) {
        if (messages)
            messages->assign(compilerMessages.data ? compilerMessages.data : "", size_t(compilerMessages.length));
        return false;
    }
    if (messages)
        messages->clear(); // warnings of a success are dropped
    m_device = &device;
    m_vertex = vertex;
    m_table.clear();
    // The order is kept, because a constant's place in this table is what its handle stands for.
    for (const ShaderConstantInfo& p : parameters) {
        OsShaderConstant c;
        c.name.assign(p.name.data() ? p.name.data() : "", size_t(p.name.length()));
        c.type = p.type;
        c.parameterClass = p.parameterClass;
        c.registerIndex = p.registerIndex;
        c.registerCount = p.registerCount;
        c.rows = p.rows;
        c.columns = p.columns;
        m_table.push_back(std::move(c));
    }
    // A refused creation leaves the stage without a shader object; binding
    // then sets none of that kind.
    if (GpuDevice* d = device.direct()) {
        if (vertex)
            d->createVertexShader(code.data(), code.size(), m_vertexShader);
        else
            d->createPixelShader(code.data(), code.size(), m_pixelShader);
    }
    // True means that the text compiled. Without a direct device there is no shader object, but
    // the table is there and values can still be stored by name.
    return true;
}

bool ShaderStage::createVertexShader(RenderDevice& device, const char* text, size_t length, std::string* messages)
{
    return create(device, text, length, true, messages);
}

bool ShaderStage::createPixelShader(RenderDevice& device, const char* text, size_t length, std::string* messages)
{
    return create(device, text, length, false, messages);
}

// Also the reset that create() starts with. Dropping the device pointer turns later uploads into
// no-ops, and the emptied table makes every name lookup fail.
void ShaderStage::release()
{
    m_vertexShader.reset();
    m_pixelShader.reset();
    m_table.clear();
    m_vectorCount = m_matrixCount = m_samplerCount = 0;
    m_bound = false;
    m_device = nullptr;
}

// Null when the stage was never created or the device refused the shader.
GpuShader* ShaderStage::shader() const
{
    return m_vertex ? static_cast<GpuShader*>(m_vertexShader.get()) : static_cast<GpuShader*>(m_pixelShader.get());
}

// Handles count from 1, so that 0 can mean "not found": the third constant has handle 3. The first
// entry of that name wins.
u32 ShaderStage::constantByName(const char* name) const
{
    if (!name)
        return 0;
    for (size_t i = 0; i < m_table.size(); ++i)
        if (m_table[i].name == name)
            return static_cast<u32>(i + 1);
    return 0;
}

void ShaderStage::uploadRegisters(u32 first, const float* data, u32 count)
{
    // Without a device the values are not lost: they stay stored in the stage and go out at a
    // later bind().
    GpuDevice* d = m_device ? m_device->direct() : nullptr;
    if (!d || count == 0)
        return;
    if (m_vertex)
        d->setVertexShaderConstants(first, data, count);
    else
        d->setPixelShaderConstants(first, data, count);
}

// The values fill the constant's elements in order, as the constant table's
// array set does: a scalar or vector element takes `columns` values in its
// own register (float Weights[4] takes one value per register), the rest of
// each register zero. A matrix takes its first register.
void ShaderStage::uploadVector(const Vector& v)
{
    // The handle must be from 1 to the table's size; setConstant checks that before it stores one.
    const OsShaderConstant& c = m_table[v.handle - 1];
    if (c.parameterClass == OsShaderClass::Object || c.registerCount == 0)
        return;
    const bool vector = c.parameterClass == OsShaderClass::Scalar || c.parameterClass == OsShaderClass::Vector;
    // For float Weights[4], columns is 1, so four values need four registers and land in r[0],
    // r[4], r[8] and r[12]. For a float4 all four share one register.
    const u32 perRegister = vector && c.columns >= 1 && c.columns <= 4 ? c.columns : 4;
    const s32 count = v.count < 0 ? 0 : v.count > 4 ? 4 : v.count;
    // Rounds up to whole registers, with at least one, so a count of 0 writes a register of zeros.
    // The upper limit keeps the write off the registers of the next constant. Four values at one
    // per register make 16 floats at most, which is what `r` holds.
    u32 registers = (static_cast<u32>(count) + perRegister - 1) / perRegister;
    registers = registers < 1 ? 1 : registers > c.registerCount ? c.registerCount : registers;
    float r[16] = {};
    // Values beyond the clamped registers are dropped: a float2 in one register, given four
    // values, takes the first two.
    for (s32 k = 0; k < count && static_cast<u32>(k) < registers * perRegister; ++k)
        r[4 * (static_cast<u32>(k) / perRegister) + static_cast<u32>(k) % perRegister] = v.v[k];
    uploadRegisters(c.registerIndex, r, registers);
}

// A matrix of the column class is transposed on the way: register k takes m[k], m[4 + k], m[8 + k]
// and m[12 + k]; otherwise it takes row k as it stands. With three registers the fourth column or
// row is left out. A result of 0 means that `out` was not written.
u32 qdMatrixRegisters(const OsShaderConstant& c, const float m[16], float out[16])
{
    if (c.parameterClass == OsShaderClass::Object || c.registerCount == 0)
        return 0;
    const bool columns = c.parameterClass == OsShaderClass::MatrixColumns;
    const u32 count = c.registerCount < 4 ? c.registerCount : 4;
    std::memset(out, 0, 16 * sizeof(float));
    for (u32 k = 0; k < count; ++k)
        for (u32 i = 0; i < 4; ++i)
            out[4 * k + i] = columns ? m[4 * i + k] : m[4 * k + i];
    return count;
}

void ShaderStage::uploadMatrix(const Matrix& m)
{
    float r[16];
    const OsShaderConstant& c = m_table[m.handle - 1];
    // The registers are filled while the arguments are evaluated, before the upload starts. When
    // the result is 0, `r` is still unset, and uploadRegisters returns without reading it.
    uploadRegisters(c.registerIndex, r, qdMatrixRegisters(c, m.m, r));
}

// Keeps one entry per handle, so setting a constant again overwrites its entry instead of using up
// another. False means an unknown handle or a full list. The count is stored as given and limited
// to 0..4 only at upload.
bool ShaderStage::setConstant(s32 count, u32 handle, float x, float y, float z, float w)
{
    if (handle == 0 || handle > m_table.size())
        return false;
    Vector* e = nullptr;
    for (s32 i = 0; i < m_vectorCount; ++i)
        if (m_vectors[i].handle == handle)
            e = &m_vectors[i];
    if (!e) {
        if (m_vectorCount >= kEntries)
            return false;
        e = &m_vectors[m_vectorCount++];
        e->handle = handle;
    }
    e->v[0] = x;
    e->v[1] = y;
    e->v[2] = z;
    e->v[3] = w;
    e->count = count;
    if (m_bound)
        uploadVector(*e);
    return true;
}

bool ShaderStage::setMatrix(const char* name, const float m[16])
{
    const u32 handle = constantByName(name);
    if (handle == 0)
        return false;
    Matrix* e = nullptr;
    for (s32 i = 0; i < m_matrixCount; ++i)
        if (m_matrices[i].handle == handle)
            e = &m_matrices[i];
    if (!e) {
        if (m_matrixCount >= kEntries)
            return false;
        e = &m_matrices[m_matrixCount++];
        e->handle = handle;
    }
    // The values are copied, so the caller's array need not outlive the call.
    std::memcpy(e->m, m, sizeof e->m);
    if (m_bound)
        uploadMatrix(*e);
    return true;
}

// Sends one field of a sampler. Filter covers both minifying and magnifying, and addressing covers
// both U and V. Textures need the direct device, while sampler states go through the render
// device.
void ShaderStage::applySampler(const Sampler& s, Field field)
{
    if (!m_device)
        return;
    switch (field) {
    case Field::Texture:
        if (GpuDevice* d = m_device->direct())
            d->setTexture(s.sampler, s.texture);
        break;
    case Field::Filter:
        m_device->setSamplerState(s.sampler, GpuSamp::MinFilter, s.filter);
        m_device->setSamplerState(s.sampler, GpuSamp::MagFilter, s.filter);
        break;
    case Field::Addressing:
        m_device->setSamplerState(s.sampler, GpuSamp::AddressU, s.addressing);
        m_device->setSamplerState(s.sampler, GpuSamp::AddressV, s.addressing);
        break;
    }
}

bool ShaderStage::setSampler(const char* name, Field field, GpuTexture* texture, u32 value)
{
    const u32 handle = constantByName(name);
    if (handle == 0)
        return false;
    // Entries are kept by register, not by handle, so two names on the same register share one
    // entry.
    const u32 reg = m_table[handle - 1].registerIndex;
    Sampler* s = nullptr;
    for (s32 i = 0; i < m_samplerCount; ++i)
        if (m_samplers[i].sampler == reg)
            s = &m_samplers[i];
    if (!s) {
        if (m_samplerCount >= kEntries)
            return false;
        // The fields not being set start with no texture, point filtering and wrap addressing, and
        // the next bind() sends these as well.
        s = &m_samplers[m_samplerCount++];
        *s = {reg, nullptr, kFilterPoint, kAddressWrap};
    }
    if (field == Field::Texture)
        s->texture = texture;
    else if (field == Field::Filter)
        s->filter = value;
    else
        s->addressing = value;
    // Only the field that changed is sent.
    if (m_bound)
        applySampler(*s, field);
    return true;
}

bool ShaderStage::setTexture(const char* name, const Texture& texture)
{
    // The slot is turned into the device's texture now, not at bind(), so the texture has to be
    // set again when the slot's texture changes.
    return setSampler(name, Field::Texture, m_device ? m_device->deviceTexture(texture.slot) : nullptr, 0);
}
bool ShaderStage::setDeviceTexture(const char* name, GpuTexture* texture)
{
    return setSampler(name, Field::Texture, texture, 0);
}
bool ShaderStage::setPointFiltering(const char* name) { return setSampler(name, Field::Filter, nullptr, kFilterPoint); }
bool ShaderStage::setLinearFiltering(const char* name) { return setSampler(name, Field::Filter, nullptr, kFilterLinear); }
bool ShaderStage::setClampAddressing(const char* name) { return setSampler(name, Field::Addressing, nullptr, kAddressClamp); }
bool ShaderStage::setWrapAddressing(const char* name) { return setSampler(name, Field::Addressing, nullptr, kAddressWrap); }

// Sends the stored values only; the shader object itself is set by ShaderProgram::bind.
void ShaderStage::bind()
{
    m_bound = true;
    for (s32 i = 0; i < m_vectorCount; ++i)
        uploadVector(m_vectors[i]);
    for (s32 i = 0; i < m_matrixCount; ++i)
        uploadMatrix(m_matrices[i]);
    for (s32 i = 0; i < m_samplerCount; ++i) {
        applySampler(m_samplers[i], Field::Texture);
        applySampler(m_samplers[i], Field::Filter);
        applySampler(m_samplers[i], Field::Addressing);
    }
}

// Takes the textures off and puts addressing back to wrap; filters and constants stay as they are
// on the device. The stage's stored values are kept, so the next bind() sends them again.
void ShaderStage::unbind()
{
    m_bound = false;
    if (!m_device)
        return;
    GpuDevice* d = m_device->direct();
    for (s32 i = 0; i < m_samplerCount; ++i)
        if (d)
            d->setTexture(m_samplers[i].sampler, nullptr);
    for (s32 i = 0; i < m_samplerCount; ++i) {
        m_device->setSamplerState(m_samplers[i].sampler, GpuSamp::AddressU, kAddressWrap);
        m_device->setSamplerState(m_samplers[i].sampler, GpuSamp::AddressV, kAddressWrap);
    }
}

// ---- program

void ShaderProgram::setStages(ShaderStage* vertex, ShaderStage* pixel)
{
    // The stages are only pointed to and have to outlive their use here. The device is taken from
    // the vertex stage alone, so that stage must be created before this call; with no device,
    // bind() sets no shader objects.
    m_vertex = vertex;
    m_pixel = pixel;
    m_device = vertex ? vertex->device() : nullptr;
}

// Releases the stages without deleting them, then forgets them; a second call finds no device and
// does nothing.
void ShaderProgram::release()
{
    if (!m_device)
        return;
    if (m_vertex)
        m_vertex->release();
    if (m_pixel)
        m_pixel->release();
    m_device = nullptr;
    m_vertex = m_pixel = nullptr;
}

// Both calls are made before the results are joined. Written directly as `a() || b()`, a success
// in the vertex stage would skip the pixel stage. A missing stage counts as false, so the result
// is true when at least one stage took the value.
#define KV_BOTH(call)                                                                                                  \
    bool a = m_vertex && m_vertex->call;                                                                               \
    bool b = m_pixel && m_pixel->call;                                                                                 \
    return a || b

bool ShaderProgram::setFloat(const char* n, float x) { KV_BOTH(setFloat(n, x)); }
bool ShaderProgram::setFloat2(const char* n, float x, float y) { KV_BOTH(setFloat2(n, x, y)); }
bool ShaderProgram::setFloat3(const char* n, float x, float y, float z) { KV_BOTH(setFloat3(n, x, y, z)); }
bool ShaderProgram::setFloat4(const char* n, float x, float y, float z, float w) { KV_BOTH(setFloat4(n, x, y, z, w)); }
bool ShaderProgram::setMatrix(const char* n, const float m[16]) { KV_BOTH(setMatrix(n, m)); }
bool ShaderProgram::setTexture(const char* n, const Texture& t) { KV_BOTH(setTexture(n, t)); }
bool ShaderProgram::setDeviceTexture(const char* n, GpuTexture* t) { KV_BOTH(setDeviceTexture(n, t)); }
bool ShaderProgram::setPointFiltering(const char* n) { KV_BOTH(setPointFiltering(n)); }
bool ShaderProgram::setLinearFiltering(const char* n) { KV_BOTH(setLinearFiltering(n)); }
bool ShaderProgram::setClampAddressing(const char* n) { KV_BOTH(setClampAddressing(n)); }
bool ShaderProgram::setWrapAddressing(const char* n) { KV_BOTH(setWrapAddressing(n)); }

#undef KV_BOTH

// A missing stage sets a null shader, so the one of an earlier program does not stay in use.
void ShaderProgram::bind()
{
    GpuDevice* d = m_device ? m_device->direct() : nullptr;
    if (m_vertex)
        m_vertex->bind();
    if (d)
        d->setVertexShader(m_vertex ? m_vertex->vertexShader() : nullptr);
    if (m_pixel)
        m_pixel->bind();
    if (d)
        d->setPixelShader(m_pixel ? m_pixel->pixelShader() : nullptr);
}

// The shader objects stay set on the device; only the stages' textures and addressing are undone.
void ShaderProgram::unbind()
{
    if (m_vertex)
        m_vertex->unbind();
    if (m_pixel)
        m_pixel->unbind();
}

} // namespace Qd
