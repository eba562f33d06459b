// The hash containers and the edge records of the mesh processing tools:
// a point-keyed map (welding vertices), a set of index triples (finding
// duplicate triangles), both chained with a fixed load factor of 0.75 and
// keeping equal keys twice; and the edge records of the strip builder with
// their sort by (first, second) vertex.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

#include <array>
#include <vector>

namespace Qd {

// Bucket sizing shared by both containers: the smallest power of two at
// least n / 0.75 (none for n <= 0); the growth threshold 0.75 x buckets.
struct MeshHashSizing {
    u32 mask = 0;
    s32 threshold = 0;
    bool hasBuckets = false;
    static MeshHashSizing forExpected(s32 n);
};

// The chains both containers keep: nodes linked through their `next`, at the
// head of the bucket of their hash, growing to twice the buckets at the
// threshold. hashOf gives a node's hash again when the buckets grow.
template <class Node> class MeshHashChains {
public:
    MeshHashChains(s32 expected, u32 (*hashOf)(const Node&));
    ~MeshHashChains();
    MeshHashChains(const MeshHashChains&) = delete;
    MeshHashChains& operator=(const MeshHashChains&) = delete;

    // Takes the node.
    Node* insert(Node* node, u32 hash);
    Node* bucket(u32 hash) const { return m_buckets.empty() ? nullptr : m_buckets[hash & m_mask]; }
    s32 count() const { return m_count; }
    u32 bucketCount() const { return m_buckets.empty() ? 0 : m_mask + 1; }
    s32 threshold() const { return m_threshold; }

private:
    void rehash(u32 mask);
    u32 (*m_hashOf)(const Node&);
    std::vector<Node*> m_buckets;
    u32 m_mask = 0;
    s32 m_threshold = 0;
    s32 m_count = 0;
};

class VertexHashMap {
public:
    struct Node {
        Point3_float key;
        s32 value;
        Node* next;
    };
    explicit VertexHashMap(s32 expected);

    Node* insert(const Point3_float& key, s32 value);
    // The chain of the key's bucket (every node whose key hashes there).
    Node* bucket(const Point3_float& key) const;
    s32 count() const { return m_chains.count(); }
    u32 bucketCount() const { return m_chains.bucketCount(); }
    s32 threshold() const { return m_chains.threshold(); }

private:
    MeshHashChains<Node> m_chains;
};

u32 qdHashTriangle(u32 a, u32 b, u32 c);

class TriangleHashSet {
public:
    struct Node {
        std::array<u32, 3> key;
        Node* next;
    };
    explicit TriangleHashSet(s32 expected);

    Node* insert(const std::array<u32, 3>& key);
    Node* bucket(const std::array<u32, 3>& key) const;
    s32 count() const { return m_chains.count(); }
    u32 bucketCount() const { return m_chains.bucketCount(); }

private:
    MeshHashChains<Node> m_chains;
};

struct EdgeRecord {
    s32 first = 0;
    s32 second = 0;
    std::vector<s32> triangles; // the triangles that share the edge
};

// Ascending by first vertex, ties by second.
void qdSortEdgeRecords(std::vector<EdgeRecord>& records);

} // namespace Qd
