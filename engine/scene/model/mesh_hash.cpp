/*
 * Builds chained hash tables for points and index triples, and sorts edge records. Both containers
 * hand a new node and its key's hash to the shared chains, which grow if needed and link the node
 * at the head of its bucket. A lookup returns the whole bucket chain, so the caller compares the
 * keys. The hash passed on insert and the one recomputed while growing must agree, or nodes move
 * to buckets where lookups miss them.
 */
#include "engine/scene/model/mesh_hash.h"

#include <algorithm>
#include <memory>

#include "engine/core/hash.h"

namespace Qd {

namespace {
constexpr u32 kLoadFactor = 0xC00000; // 0.75 in 24-bit fixed point

// The u64 product keeps large bucket counts from overflowing, and the shift rounds down: 4 buckets
// give 3, 2 give 1 and 1 gives 0.
s32 thresholdOf(u32 buckets) { return static_cast<s32>((static_cast<u64>(buckets) * kLoadFactor) >> 24); }
} // namespace

MeshHashSizing MeshHashSizing::forExpected(s32 n)
{
    MeshHashSizing s;
    if (n <= 0)
        return s;
    // Adding the divisor less one makes this division round up. For n = 3, v is 4, giving mask 3
    // and threshold 3; for n = 4, v is 6, giving 8 buckets and threshold 6.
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

// ---- Chains.

template <class Node>
MeshHashChains<Node>::MeshHashChains(s32 expected, u32 (*hashOf)(const Node&)) : m_hashOf(hashOf)
{
    const MeshHashSizing s = MeshHashSizing::forExpected(expected);
    if (s.hasBuckets) {
        m_buckets.assign(static_cast<size_t>(s.mask) + 1, nullptr);
        m_mask = s.mask;
        m_threshold = s.threshold;
    }
}

template <class Node> MeshHashChains<Node>::~MeshHashChains()
{
    for (Node* n : m_buckets)
        while (n != nullptr) {
            Node* next = n->next;
            delete n;
            n = next;
        }
}

template <class Node> void MeshHashChains<Node>::rehash(u32 mask)
{
    // The new array is allocated before any node moves, so a failed allocation leaves the old
    // chains intact.
    std::vector<Node*> next(static_cast<size_t>(mask) + 1, nullptr);
    for (Node* n : m_buckets)
        while (n != nullptr) {
            // The successor is saved first because relinking overwrites next. Nodes that stay
            // together in a bucket come out in reverse order.
            Node* after = n->next;
            Node*& head = next[m_hashOf(*n) & mask];
            n->next = head;
            head = n;
            n = after;
        }
    m_buckets.swap(next);
    m_mask = mask;
    m_threshold = thresholdOf(mask + 1);
}

template <class Node> Node* MeshHashChains<Node>::insert(Node* node, u32 hash)
{
    std::unique_ptr<Node> owned(node); // freed if growing fails
    // Growth comes before linking, so the node goes straight into its final bucket. From an empty
    // table the bucket counts run 2, 4, 8, as inserts find counts 0, 1 and 3 at the threshold.
    if (m_count >= m_threshold)
        rehash(m_buckets.empty() ? 1 : m_mask * 2 + 1);
    owned.release();
    ++m_count;
    Node*& head = m_buckets[hash & m_mask];
    node->next = head;
    head = node;
    return head;
}

template class MeshHashChains<VertexHashMap::Node>;
template class MeshHashChains<TriangleHashSet::Node>;

// ---- Point-keyed map.

namespace {
u32 hashOfVertex(const VertexHashMap::Node& n) { return qdHashPoint3(n.key); }
} // namespace

VertexHashMap::VertexHashMap(s32 expected) : m_chains(expected, hashOfVertex) {}

VertexHashMap::Node* VertexHashMap::insert(const Point3_float& key, s32 value)
{
    return m_chains.insert(new Node{key, value, nullptr}, qdHashPoint3(key));
}

VertexHashMap::Node* VertexHashMap::bucket(const Point3_float& key) const { return m_chains.bucket(qdHashPoint3(key)); }

// ---- Triple-keyed set.

u32 qdHashTriangle(u32 a, u32 b, u32 c)
{
    // XOR ignores the order of the corners, so (1, 2, 3) and (3, 1, 2) land in the same bucket.
    // Different triples can also give the same x, so a match still needs a key comparison.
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

namespace {
u32 hashOfTriangle(const std::array<u32, 3>& k) { return qdHashTriangle(k[0], k[1], k[2]); }
u32 hashOfTriangleNode(const TriangleHashSet::Node& n) { return hashOfTriangle(n.key); }
} // namespace

TriangleHashSet::TriangleHashSet(s32 expected) : m_chains(expected, hashOfTriangleNode) {}

TriangleHashSet::Node* TriangleHashSet::insert(const std::array<u32, 3>& key)
{
    return m_chains.insert(new Node{key, nullptr}, hashOfTriangle(key));
}

TriangleHashSet::Node* TriangleHashSet::bucket(const std::array<u32, 3>& key) const
{
    return m_chains.bucket(hashOfTriangle(key));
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
