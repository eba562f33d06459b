// Maths values in streams: text forms for "%n" arguments (logs and
// diagnostics) and binary forms for model, animation and scene files.
//
// Text styles of the matrices, each group being one row of the matrix as a
// mathematician writes it (one column of the stored row-vector form; one
// stored row of a Matrix3x4Rows_float):
//   0      one line per group: "[a, b, c, d]\n", values as "%f"
//   1      the same lines with each value's bit pattern in lower-case hex,
//          for an exact round trip
//   other  one line, no line feed: "[a, b, c, d; e, f, g, h; ...]"
#pragma once
#include "engine/core/geometry.h"
#include "engine/core/matrix.h"
#include "engine/core/matrix3.h"
#include "engine/core/matrix3x4.h"
#include "engine/core/matrix3x4_rows.h"
#include "engine/core/quaternion.h"
#include "engine/core/types.h"
#include "engine/io/format.h"
#include "engine/io/input_stream.h"
#include "engine/io/output_stream.h"

namespace Qd {

// ---- Text argument records: the value (kept alive by the caller) and a style.
struct FormatMatrix { const Matrix_float* value; s32 style; };
struct FormatMatrix3 { const Matrix3_float* value; s32 style; };
struct FormatMatrix3x4 { const Matrix3x4_float* value; s32 style; };
struct FormatMatrix3x4Rows { const Matrix3x4Rows_float* value; s32 style; };
// Style 0 "(x, y, z, w)"; others "[(ax, ay, az), angle]" with the unit axis
// and the angle in radians within -pi .. pi.
struct FormatQuaternion { const Quaternion_float* value; s32 style; };
// Style 0 "(a, b)", 1 "{a, b}", others "a, b".
struct FormatFloat2 { float a; float b; s32 style; };

void qdWriteFormatMatrix(OutputStream& stream, const FormatMatrix& spec);
void qdWriteFormatMatrix3(OutputStream& stream, const FormatMatrix3& spec);
void qdWriteFormatMatrix3x4(OutputStream& stream, const FormatMatrix3x4& spec);
void qdWriteFormatMatrix3x4Rows(OutputStream& stream, const FormatMatrix3x4Rows& spec);
void qdWriteFormatQuaternion(OutputStream& stream, const FormatQuaternion& spec);
void qdFormatFloat2(OutputStream& stream, const FormatFloat2& spec);

// "%n" records for 8-bit, buffered, 16-bit and 32-bit formats.
#define KV_MATH_FORMAT_ARGS(Type)                 \
    FormatArg qdArg(const Type& spec);            \
    BufferedFormatArg qdArgBuffered(const Type& spec); \
    FormatArg16 qdArg16(const Type& spec);        \
    FormatArg32 qdArg32(const Type& spec);
KV_MATH_FORMAT_ARGS(FormatMatrix)
KV_MATH_FORMAT_ARGS(FormatMatrix3)
KV_MATH_FORMAT_ARGS(FormatMatrix3x4)
KV_MATH_FORMAT_ARGS(FormatMatrix3x4Rows)
KV_MATH_FORMAT_ARGS(FormatQuaternion)
KV_MATH_FORMAT_ARGS(FormatFloat2)
#undef KV_MATH_FORMAT_ARGS

// ---- Binary readers: must forms (a short read calls the stream's error
// handler and stops; no partial value is returned). Little-endian unless BE.
Matrix_float readMatrix(InputStream& stream);
Matrix_float readMatrixBE(InputStream& stream);
void readVector4BE(InputStream& stream, float out[4]);
Point3_float readPoint3BE(InputStream& stream);

// ---- Binary writers.
// Sixteen floats in storage order, one stream write per float.
void writeMatrix(OutputStream& stream, const Matrix_float& m);
void writeMatrixBuffered(BufferedOutputStream& stream, const Matrix_float& m);
void writeMatrixBE(BufferedOutputStream& stream, const Matrix_float& m);
void writePoint3(BufferedOutputStream& stream, const Point3_float& p);
void writePoint3BE(BufferedOutputStream& stream, const Point3_float& p);
// Centre then radius; an empty sphere goes out as centre 0 with its
// negative radius.
void writeSphere(BufferedOutputStream& stream, const BoundingSphere& s);
void writeSphereBE(BufferedOutputStream& stream, const BoundingSphere& s);
void writeFloatBE(BufferedOutputStream& stream, float f);
// Machine order.
void writeUInt32(BufferedOutputStream& stream, u32 v);
// Counted arrays as raw bytes: count, 2, 4 or 16 bytes per element.
void writeBytes(BufferedOutputStream& stream, const void* items, s32 count);
void writeArray16(BufferedOutputStream& stream, const void* items, s32 count);
void writeArray32(BufferedOutputStream& stream, const void* items, s32 count);
void writeArray128(BufferedOutputStream& stream, const void* items, s32 count);

} // namespace Qd
