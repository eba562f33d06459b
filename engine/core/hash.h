// Non-cryptographic hashes: an incremental lookup2 hash (shader and effect
// keys, profile and save code), a lookup3-style word hash (dot-matrix data),
// a shift-add byte hash (vertex positions and strings) and a multiply-by-31
// string hash.
#pragma once
#include "engine/core/types.h"
#include <cstddef>

namespace Qd {

struct Point3_float;

// ---- Lookup2, incremental: the message fills 12-byte blocks of the lanes
// a, b, c, each byte at its little-endian position.
struct qdHashState {
    u32 a;
    u32 b;
    u32 c;
    u32 pending; // bytes of the current block already in the lanes, 0-11
    u32 total;   // bytes so far
};

constexpr u32 kHashGolden = 0x9E3779B9u;

void qdHashInit(qdHashState& state);
void qdHashUpdate(const void* bytes, qdHashState& state, std::size_t length);
// Adds the four bytes of the value, lowest first.
void qdHashUpdateUInt32(qdHashState& state, u32 value);
// The lookup2 mix of (a, b, c) in place; returns a.
u32 qdHashMix(u32& c, u32& b, u32& a);
// The hash of the bytes so far; the state is not changed.
u32 qdHashFinish(const qdHashState& state);
u32 qdHashStringLookup2(const char* bytes, std::size_t length);
u32 qdHashThreeWords(u32 w0, u32 w1, u32 w2);

// ---- Lookup3-style hash of 4-byte aligned data of n bytes.
u32 qdHashWords(const void* data, std::size_t n);

// h = 5381, then h = h * 31 + byte.
u32 qdHashBytes31(const void* bytes, std::size_t length);

// ---- Shift-add byte hash.
struct qdByteHashState {
    u32 value;
    u32 count;
};

void qdByteHashInit(qdByteHashState& state);
void qdByteHashAdd(qdByteHashState& state, u8 byte);
void qdByteHashAddBytes(qdByteHashState& state, const void* bytes, std::size_t length);
// The four bytes of the float's bit pattern, lowest first.
void qdHashAddFloat(qdByteHashState& state, float value);
u32 qdByteHashFinish(const qdByteHashState& state);
u32 qdHashStringBytes(const char* bytes, std::size_t length);
// Equal bit patterns hash equal: 0.0 and -0.0 differ.
u32 qdHashPoint3(float x, float y, float z);
u32 qdHashPoint3(const Point3_float& p);

} // namespace Qd
