// Mode format encoder (kinds 13 and 14): each 4096-byte block is parsed
// greedily under each candidate mode's distance and length limits and
// written in the cheapest mode, or stored when no mode pays.
#include "engine/io/lz_encode.h"
#include "engine/io/lz_match_finder.h"

#include <algorithm>

namespace Qd {

namespace {

constexpr size_t BlockSize = 4096;
constexpr u32 MinMatch = 3;
constexpr u32 MaxItems = 4095;
constexpr int ModeOrder[15] = {10, 1, 13, 7, 4, 2, 5, 8, 11, 14, 3, 6, 9, 12, 15};

struct Level {
    size_t window;
    int modes;
    int depth; // chain links followed per position
};
// Window searched back, candidate modes per block and match finder effort.
constexpr Level Levels[9] = {
    {2048, 1, 4},   {4096, 1, 8},   {4096, 1, 12},  {4096, 1, 16},  {8192, 3, 24},
    {16384, 5, 32}, {65536, 10, 48}, {65536, 15, 64}, {65536, 15, 128},
};

struct Item {
    u16 value; // literal byte or match word
    bool match;
};

struct ModeLimits {
    u32 k;
    u32 scaleShift;
    u32 maxDistance;
    u32 maxLength;
};

ModeLimits limitsOf(int mode) {
    ModeLimits l;
    l.k = static_cast<u32>((mode - 1) / 3 + 1);
    l.scaleShift = static_cast<u32>((mode - 1) % 3);
    l.maxDistance = (1u << (8 + l.k)) << l.scaleShift;
    l.maxLength = (1u << (8 - l.k)) + 2;
    return l;
}

// Greedy parse of one block under one mode; returns the coded bits of its
// items (flag bytes included), or SIZE_MAX when it needs too many items.
size_t parseBlock(const u8* data, size_t begin, size_t end, const std::vector<LzMatch>& cands,
                  const std::vector<u16>& candCount, int depth, int mode, std::vector<Item>& items) {
    ModeLimits lim = limitsOf(mode);
    items.clear();
    size_t pos = begin;
    size_t bits = 0;
    while (pos < end) {
        size_t i = pos - begin;
        u32 bestLen = 0, bestDist = 0;
        for (int c = 0; c < candCount[i]; ++c) {
            const LzMatch& m = cands[i * static_cast<size_t>(depth) + c];
            if (m.distance > lim.maxDistance || (m.distance & ((1u << lim.scaleShift) - 1)))
                continue;
            u32 len = std::min(m.length, lim.maxLength);
            if (len > bestLen) {
                bestLen = len;
                bestDist = m.distance;
            }
        }
        if (bestLen >= MinMatch) {
            u32 w = ((bestLen - 3) << (8 + lim.k)) | ((bestDist >> lim.scaleShift) - 1);
            items.push_back({static_cast<u16>(w), true});
            bits += 17;
            pos += bestLen;
        } else {
            items.push_back({data[pos], false});
            bits += 9;
            ++pos;
        }
        if (items.size() > MaxItems)
            return SIZE_MAX;
    }
    // Whole flag bytes: round the flag bits up to the group.
    size_t groups = (items.size() + 7) / 8;
    return bits - items.size() + groups * 8;
}

void writeHeader(std::vector<u8>& out, u32 count, u32 mode) {
    u32 h = (mode << 12) | count;
    out.push_back(static_cast<u8>(h));
    out.push_back(static_cast<u8>(h >> 8));
}

} // namespace

void qdzEncodeModes(const u8* data, size_t size, int level, std::vector<u8>& out) {
    const Level& lv = Levels[std::clamp(level, 1, 9) - 1];
    LzMatchFinder finder(data, size, lv.window, lv.depth);
    std::vector<LzMatch> cands(BlockSize * static_cast<size_t>(lv.depth));
    std::vector<u16> candCount(BlockSize);
    std::vector<Item> items, bestItems;
    for (size_t begin = 0; begin < size; begin += BlockSize) {
        size_t end = std::min(size, begin + BlockSize);
        for (size_t pos = begin; pos < end; ++pos)
            candCount[pos - begin] = static_cast<u16>(
                finder.find(pos, end, MinMatch, 130, false, &cands[(pos - begin) * lv.depth], lv.depth));
        size_t bestBits = SIZE_MAX;
        int bestMode = 0;
        for (int t = 0; t < lv.modes; ++t) {
            size_t bits = parseBlock(data, begin, end, cands, candCount, lv.depth, ModeOrder[t], items);
            if (bits < bestBits) {
                bestBits = bits;
                bestMode = ModeOrder[t];
                bestItems.swap(items);
            }
        }
        size_t len = end - begin;
        if (bestBits == SIZE_MAX || bestBits >= 8 * len - 7) {
            writeHeader(out, static_cast<u32>(len - 1), 0);
            out.insert(out.end(), data + begin, data + end);
            continue;
        }
        writeHeader(out, static_cast<u32>(bestItems.size()), static_cast<u32>(bestMode));
        for (size_t g = 0; g < bestItems.size(); g += 8) {
            size_t flagAt = out.size();
            out.push_back(0);
            for (size_t i = g; i < std::min(bestItems.size(), g + 8); ++i) {
                if (bestItems[i].match) {
                    out[flagAt] |= static_cast<u8>(1u << (i - g));
                    out.push_back(static_cast<u8>(bestItems[i].value));
                    out.push_back(static_cast<u8>(bestItems[i].value >> 8));
                } else {
                    out.push_back(static_cast<u8>(bestItems[i].value));
                }
            }
        }
    }
}

} // namespace Qd
