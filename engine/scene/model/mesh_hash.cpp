#include "engine/scene/model/mesh_hash.h"

#include <algorithm>

#include "engine/core/hash.h"

namespace Qd {

namespace {
constexpr u32 kLoadFactor = 0xC00000; // 0.75 in 24-bit fixed point

s32 thresholdOf(u32 buckets) { return static_cast<s32>((static_cast<u64>(buckets) * kLoadFactor) >> 24); }
} // namespace

MeshHashSizing MeshHashSizing::forExpected(s32 n)
{
    MeshHashSizing s;
    if (n <= 0)
        return s;
    u64 v = (static_cast<u64>(n) * (1u << 24) + 0xBFFFFF) / kLoadFactor;
    // Round up to a power of two.
    u64 p = 1;
    while (p < v)
        p <<= 1;
    s.mask = static_cast<u32>(p - 1);
    s.threshold = thresholdOf(static_cast<u32>(p));
    s.hasBuckets = true;
    return s;
}

// ---- Point-keyed map.

VertexHashMap::VertexHashMap(s32 expected)
{
    const MeshHashSizing s = MeshHashSizing::forExpected(expected);
    if (s.hasBuckets) {
        m_buckets.assign(static_cast<size_t>(s.mask) + 1, nullptr);
        m_mask = s.mask;
        m_threshold = s.threshold;
    }
}

VertexHashMap::~VertexHashMap()
{
    for (Node* n : m_buckets)
        while (n != nullptr) {
            Node* next = n->next;
            delete n;
            n = next;
        }
}

void VertexHashMap::rehash(u32 mask)
{
    std::vector<Node*> next(static_cast<size_t>(mask) + 1, nullptr);
    for (Node* n : m_buckets)
        while (n != nullptr) {
            Node* after = n->next;
            Node*& head = next[qdHashPoint3(n->key) & mask];
            n->next = head;
            head = n;
            n = after;
        }
    m_buckets.swap(next);
    m_mask = mask;
    m_threshold = thresholdOf(mask + 1);
}

VertexHashMap::Node* VertexHashMap::insert(const Point3_float& key, s32 value)
{
    if (m_count >= m_threshold)
        rehash(m_buckets.empty() ? 1 : m_mask * 2 + 1);
    ++m_count;
    Node*& head = m_buckets[qdHashPoint3(key) & m_mask];
    head = new Node{key, value, head};
    return head;
}

VertexHashMap::Node* VertexHashMap::bucket(const Point3_float& key) const
{
    return m_buckets.empty() ? nullptr : m_buckets[qdHashPoint3(key) & m_mask];
}

// ---- Triple-keyed set.

u32 qdHashTriangle(u32 a, u32 b, u32 c)
{
    const u32 x = a ^ b ^ c;
    u32 h = 0x7F45A324u + (x & 0xFFu);
    for (int k = 1; k < 4; ++k) {
        h ^= h << 13;
        h += (h >> 2) + ((x >> (8 * k)) & 0xFFu);
    }
    h ^= h << 13;
    h += (h >> 2) + 4;
    h ^= h << 3;
    h += h >> 7;
    h ^= h << 2;
    h += h >> 17;
    h ^= h << 23;
    return h + (h >> 4);
}

TriangleHashSet::TriangleHashSet(s32 expected)
{
    const MeshHashSizing s = MeshHashSizing::forExpected(expected);
    if (s.hasBuckets) {
        m_buckets.assign(static_cast<size_t>(s.mask) + 1, nullptr);
        m_mask = s.mask;
        m_threshold = s.threshold;
    }
}

TriangleHashSet::~TriangleHashSet()
{
    for (Node* n : m_buckets)
        while (n != nullptr) {
            Node* next = n->next;
            delete n;
            n = next;
        }
}

void TriangleHashSet::rehash(u32 mask)
{
    std::vector<Node*> next(static_cast<size_t>(mask) + 1, nullptr);
    for (Node* n : m_buckets)
        while (n != nullptr) {
            Node* after = n->next;
            Node*& head = next[qdHashTriangle(n->key[0], n->key[1], n->key[2]) & mask];
            n->next = head;
            head = n;
            n = after;
        }
    m_buckets.swap(next);
    m_mask = mask;
    m_threshold = thresholdOf(mask + 1);
}

TriangleHashSet::Node* TriangleHashSet::insert(const std::array<u32, 3>& key)
{
    if (m_count >= m_threshold)
        rehash(m_buckets.empty() ? 1 : m_mask * 2 + 1);
    ++m_count;
    Node*& head = m_buckets[qdHashTriangle(key[0], key[1], key[2]) & m_mask];
    head = new Node{key, head};
    return head;
}

TriangleHashSet::Node* TriangleHashSet::bucket(const std::array<u32, 3>& key) const
{
    return m_buckets.empty() ? nullptr : m_buckets[qdHashTriangle(key[0], key[1], key[2]) & m_mask];
}

// ---- Edge records.

void qdSortEdgeRecords(std::vector<EdgeRecord>& records)
{
    // Stable: records of one edge keep their triangles in order.
    std::stable_sort(records.begin(), records.end(), [](const EdgeRecord& a, const EdgeRecord& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
}

} // namespace Qd
