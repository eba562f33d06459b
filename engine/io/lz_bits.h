// Most-significant-bit-first bit reader and writer of the Huffman payloads
// (chunk kinds 2, 3 and 4).
#pragma once
#include "engine/core/types.h"
#include <cstddef>
#include <cstring>
#include <vector>

namespace Qd {

// Keeps up to 64 bits left-aligned in an accumulator. refill() tops it up to
// at least 56 bits; past the payload's end it feeds zero bytes and counts
// them, so a reader that ran off the end is detected by overrun() without
// ever reading outside the payload.
class LzBitReader {
public:
    LzBitReader(const u8* data, size_t size) : m_start(data), m_cursor(data), m_end(data + size) {}

    void refill() {
        if (m_end - m_cursor >= 8)
            refillFast();
        else
            refillSlow();
    }
    // refill() for a caller that has seen canRefillFast().
    void refillFast() {
        u64 v;
        std::memcpy(&v, m_cursor, 8);
        m_bits |= __builtin_bswap64(v) >> m_count;
        m_cursor += (63 - m_count) >> 3;
        m_count |= 56;
    }
    // The next refill reads whole words inside the payload.
    bool canRefillFast() const { return m_end - m_cursor >= 8; }
    // The next n bits (1-32) as a number; at least n bits must be held.
    u32 peek(int n) const { return static_cast<u32>(m_bits >> (64 - n)); }
    u64 bits() const { return m_bits; }
    void drop(int n) {
        m_bits <<= n;
        m_count -= n;
    }
    // Reads n bits (0-32); at least n bits must be held. No branch for
    // n == 0: the shift in two steps stays below 64.
    u32 get(int n) {
        u32 v = static_cast<u32>((m_bits >> 1) >> (63 - n));
        drop(n);
        return v;
    }
    int held() const { return m_count; }
    // More bits were consumed than the payload holds.
    bool overrun() const { return m_count < m_padBytes * 8; }
    // Offset of the first payload byte not yet touched by a consumed bit.
    size_t bytePosition() const {
        size_t consumedBits = static_cast<size_t>(m_cursor - m_start) * 8 + m_padBytes * 8 - m_count;
        return (consumedBits + 7) / 8;
    }
    // Aligns to the next byte boundary and returns the payload there with n
    // bytes available, or null when the payload holds fewer.
    const u8* takeBytes(size_t n) {
        if (overrun())
            return nullptr;
        size_t pos = bytePosition();
        size_t size = static_cast<size_t>(m_end - m_start);
        if (pos > size || size - pos < n)
            return nullptr;
        const u8* p = m_start + pos;
        m_cursor = p + n;
        m_bits = 0;
        m_count = 0;
        m_padBytes = 0;
        return p;
    }

private:
    void refillSlow() {
        while (m_count <= 56) {
            u64 b = 0;
            if (m_cursor < m_end)
                b = *m_cursor++;
            else
                ++m_padBytes;
            m_bits |= b << (56 - m_count);
            m_count += 8;
        }
    }

    const u8* m_start;
    const u8* m_cursor;
    const u8* m_end;
    u64 m_bits = 0;
    int m_count = 0;
    int m_padBytes = 0;
};

class LzBitWriter {
public:
    explicit LzBitWriter(std::vector<u8>& out) : m_out(out) {}
    // Writes the low n bits of v (n 0-32), most significant first.
    void put(u32 v, int n) {
        if (n == 0)
            return;
        m_acc = (m_acc << n) | (static_cast<u64>(v) & ((u64(1) << n) - 1));
        m_count += n;
        while (m_count >= 8) {
            m_count -= 8;
            m_out.push_back(static_cast<u8>(m_acc >> m_count));
        }
    }
    // Pads with zero bits to the next byte boundary.
    void align() {
        if (m_count > 0)
            put(0, 8 - m_count);
    }
    void putBytes(const u8* p, size_t n) { m_out.insert(m_out.end(), p, p + n); }

private:
    std::vector<u8>& m_out;
    u64 m_acc = 0;
    int m_count = 0;
};

} // namespace Qd
