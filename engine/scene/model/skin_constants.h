// The skinning work of skinned meshes that does not touch the device: the
// joint constants a skinned draw uploads, in the matrix form (three
// registers per joint) and in the quaternion form (a rotation register and
// a translation register per joint), and the CPU skinning of positions that
// picking uses. The staging buffers are fixed: the matrix form holds at most
// kMaxMatrixJoints joints, the quaternion form kMaxQuaternionJoints; a
// skeleton with more joints has only those uploaded.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include <vector>

namespace Qd::Fp {

struct VertexElement;

inline constexpr s32 kMaxMatrixJoints = 77;
inline constexpr s32 kMaxQuaternionJoints = 128;

struct JointConstants {
    // Registers of four floats.
    float matrices[kMaxMatrixJoints * 3][4];
    float quaternions[kMaxQuaternionJoints][4];
    float translations[kMaxQuaternionJoints][4];
};

// Fills 3 registers per joint: the first three columns of each skin matrix
// as rows. Returns the joints written (at most kMaxMatrixJoints).
s32 qdPackJointMatrices(const Matrix_float* skin, s32 count, JointConstants& out);
// Fills per joint the unit rotation quaternion (x, y, z, w) and
// (translation, s), s the length of the first row, negative for a mirrored
// matrix. Returns the joints written (at most kMaxQuaternionJoints).
s32 qdPackJointQuaternions(const Matrix_float* skin, s32 count, JointConstants& out);

// Skinned positions of an indexed triangle list with 16-bit indices, three
// per triangle, appended to out: for each index, the position, weights and
// each blend-index element of the vertex it names give sum w_k (p x
// skin[i_k]). False, with out as it was, when the data cannot be skinned: a
// position or weight format not handled, an index past the vertices, or a
// joint index past the skin matrices.
bool qdSkinPositions(const u8* data, s32 dataSize, s32 stride, const VertexElement* elements, s32 elementCount,
                     const u8* indices, s32 indexCount, const Matrix_float* skin, s32 skinCount,
                     std::vector<Point3_float>& out);

} // namespace Qd::Fp
