/*
 * Prepares skin matrices for the GPU in two layouts and applies them to vertex positions on the
 * CPU. Both packers clamp the joint count to their staging array and leave the input unchanged.
 * The CPU path first picks the vertex elements and checks that they fit the stride, then walks the
 * indices, blending each position by four weights. It checks vertex and joint indices as it goes
 * and takes back its own output on failure.
 */
#include "engine/scene/model/skin_constants.h"

#include <cmath>
#include <cstring>

#include "engine/core/quaternion.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/texel.h"

namespace Qd::Fp {

// Each row is the dot-product form of one output coordinate, with the translation in its fourth
// float. Column 1 of joint 2 lands in register 2 * 3 + 1 = 7 as m[0][1], m[1][1], m[2][1],
// m[3][1]. A negative count writes nothing and returns 0.
s32 qdPackJointMatrices(const Matrix_float* skin, s32 count, JointConstants& out)
{
    const s32 n = count < kMaxMatrixJoints ? count : kMaxMatrixJoints;
    for (s32 j = 0; j < n; ++j)
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 4; ++r)
                out.matrices[j * 3 + c][r] = skin[j].m[r][c];
    return n < 0 ? 0 : n;
}

s32 qdPackJointQuaternions(const Matrix_float* skin, s32 count, JointConstants& out)
{
    const s32 n = count < kMaxQuaternionJoints ? count : kMaxQuaternionJoints;
    for (s32 j = 0; j < n; ++j) {
        Matrix_float m = skin[j];
        const Point3_float r0 = m.getRow(0), r1 = m.getRow(1), r2 = m.getRow(2);
        float s = std::sqrt(r0.x * r0.x + r0.y * r0.y + r0.z * r0.z);
        // This is the determinant of the upper 3x3; below zero, the matrix mirrors, which no
        // quaternion can express.
        const float triple = r0.x * (r1.y * r2.z - r1.z * r2.y) - r0.y * (r1.x * r2.z - r1.z * r2.x) +
                             r0.z * (r1.x * r2.y - r1.y * r2.x);
        if (triple < 0) {
            // Negating all nine values flips the determinant's sign, and the negative s restores
            // the mirroring. For diag(-2, 2, 2) the determinant is -8, s becomes -2 and the
            // rotation diag(1, -1, -1); multiplied by s that is the original again. One s serves
            // all axes, so an uneven scale is not kept.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m.m[r][c] = -m.m[r][c];
            s = -s;
        }
        m.removeScale();
        m.orthonormalize();
        const Quaternion_float q = Quaternion_float::fromMatrix(m);
        out.quaternions[j][0] = q.x, out.quaternions[j][1] = q.y, out.quaternions[j][2] = q.z, out.quaternions[j][3] = q.w;
        // The translation comes from the untouched skin matrix, as the negation must not reach it.
        out.translations[j][0] = skin[j].m[3][0];
        out.translations[j][1] = skin[j].m[3][1];
        out.translations[j][2] = skin[j].m[3][2];
        out.translations[j][3] = s;
    }
    return n < 0 ? 0 : n;
}

namespace {

// Copied byte by byte because an element may start at an address not aligned for a float.
float floatAt(const u8* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

bool isBlendIndexFormat(u32 f) { return f == 0x688023 || f == 0x053023 || f == 0x68804B; }

} // namespace

bool qdSkinPositions(const u8* data, s32 dataSize, s32 stride, const VertexElement* elements, s32 elementCount,
                     const u8* indices, s32 indexCount, const Matrix_float* skin, s32 skinCount,
                     std::vector<Point3_float>& out)
{
    const VertexElement* position = nullptr;
    const VertexElement* weights = nullptr;
    for (s32 e = 0; e < elementCount; ++e) {
        if (elements[e].usage == 1 && position == nullptr)
            position = &elements[e];
        else if (elements[e].usage == 2 && weights == nullptr)
            weights = &elements[e];
    }
    if (position == nullptr || weights == nullptr || stride <= 0)
        return false;
    if (position->format != 0xA88046 && position->format != 0xA8804A)
        return false;
    if (weights->format != 0x688033 && weights->format != 0x68804B)
        return false;
    // Every element read must lie inside the vertex.
    for (s32 e = 0; e < elementCount; ++e) {
        // Only elements that are read later are checked; one of another usage or format may lie
        // anywhere.
        const VertexElement& el = elements[e];
        const bool used = &el == position || &el == weights || (el.usage == 3 && isBlendIndexFormat(el.format));
        if (used && (el.offset < 0 || el.offset + qdVertexFormatSize(el.format) > stride))
            return false;
    }
    // A partial vertex at the end does not count: 70 bytes at stride 32 give 2 vertices, so index
    // 2 fails.
    const s32 vertexCount = dataSize / stride;
    // The caller's earlier points end here, and each failure in the loop cuts the vector back to
    // this length.
    const size_t start = out.size();
    for (s32 k = 0; k < indexCount; ++k) {
        u16 index;
        std::memcpy(&index, indices + 2 * k, 2);
        if (index >= vertexCount) {
            out.resize(start);
            return false;
        }
        const u8* v = data + static_cast<size_t>(index) * static_cast<size_t>(stride);
        float p[3];
        if (position->format == 0xA8804A) {
            for (int c = 0; c < 3; ++c)
                p[c] = floatAt(v + position->offset + 4 * c);
        } else {
            for (int c = 0; c < 3; ++c) {
                u16 h;
                std::memcpy(&h, v + position->offset + 2 * c, 2);
                p[c] = qdHalfToFloat(h);
            }
        }
        float w[4];
        // Byte weights map 0 to 255 onto 0 to 1, so 51 becomes 0.2. The weights are used as stored
        // and not scaled to a sum of 1.
        for (int c = 0; c < 4; ++c)
            w[c] = weights->format == 0x688033 ? v[weights->offset + c] / 255.0f : floatAt(v + weights->offset + 4 * c);
        for (s32 e = 0; e < elementCount; ++e) {
            const VertexElement& el = elements[e];
            if (el.usage != 3 || !isBlendIndexFormat(el.format))
                continue;
            s32 joint[4];
            for (int c = 0; c < 4; ++c) {
                if (el.format == 0x688023)
                    joint[c] = v[el.offset + c];
                else if (el.format == 0x053023)
                    joint[c] = v[el.offset + 3 - c];
                else
                    joint[c] = static_cast<s32>(std::floor(floatAt(v + el.offset + 4 * c) + 0.5f));
            }
            Point3_float sum{0, 0, 0};
            for (int c = 0; c < 4; ++c) {
                // The test also covers influences of weight 0, so an unused slot still has to hold
                // a valid joint index.
                if (joint[c] < 0 || joint[c] >= skinCount) {
                    out.resize(start);
                    return false;
                }
                const Matrix_float& s = skin[joint[c]];
                sum.x += w[c] * (p[0] * s.m[0][0] + p[1] * s.m[1][0] + p[2] * s.m[2][0] + s.m[3][0]);
                sum.y += w[c] * (p[0] * s.m[0][1] + p[1] * s.m[1][1] + p[2] * s.m[2][1] + s.m[3][1]);
                sum.z += w[c] * (p[0] * s.m[0][2] + p[1] * s.m[1][2] + p[2] * s.m[2][2] + s.m[3][2]);
            }
            out.push_back(sum);
        }
    }
    return true;
}

} // namespace Qd::Fp
