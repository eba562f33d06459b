// Scene nodes: every node of a model's tree is a Space. A node is not owned
// by its parent (the model keeps and deletes its nodes); its destructor only
// unhooks it. Change bits mark cached state stale down the tree and are
// cleared by the operations that recompute it.
#pragma once
#include "engine/core/interned_string.h"
#include "engine/core/matrix.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/scene/animatable.h"

namespace Qd {

class InputStream;
struct TypeInfo;

namespace Fp {

class ObjectTable;
class Renderable;
class Space;

// Change bits of a node.
inline constexpr u32 kChangedWorld = 0x1;
inline constexpr u32 kChangedConstraints = 0x2;
inline constexpr u32 kChangedLocal = 0xFFFF;
inline constexpr u32 kChangedVisibility = 0x10000;
inline constexpr u32 kChangedAll = 0xFFFFFFFFu;

// An object that watches a node and is told when the node goes away.
class SpaceDependent {
public:
    virtual ~SpaceDependent();
    // The watched node is being destroyed; the dependent is unlinked after.
    virtual void spaceDestroyed(Space& node) = 0;

private:
    friend class Space;
    SpaceDependent* m_prev = nullptr;
    SpaceDependent* m_next = nullptr;
    Space* m_watched = nullptr;
};

// An optional owned byte block: null when absent, else length bytes (an
// empty block is a non-null data pointer with length 0).
struct ByteBlock {
    u8* data = nullptr;
    u32 length = 0;

    ByteBlock() = default;
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;
    ~ByteBlock() { clear(); }
    void clear();
    void assign(const u8* bytes, u32 n);
    bool isNull() const { return data == nullptr; }
};

class Space : public Animatable {
public:
    // A plain node: no links, all change bits set, visible and enabled.
    explicit Space(Matrix_float* localMatrix = nullptr);
    // Plain construction, then the base record read (the node first enters
    // the table's node list). A short read is a load error.
    Space(InputStream& in, ObjectTable& table, Matrix_float* localMatrix);
    Space(InputStream& in, ObjectTable& table);
    ~Space() override;
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;

    // ---- Animatable.
    s32 animatableKind() const override { return kSceneNodeKind; }
    const char* animatableName() const override { return name.data(); }
    void setFloat(s32 handle, float value) override { setVisible(value > 0.5f); }
    void setBool(s32 handle, u8 value) override { setVisible(value); }
    // Visibility, at any handle.
    bool hasProperty(AnimatableSetter setter, s32) const override
    {
        return setter == AnimatableSetter::Float || setter == AnimatableSetter::Bool;
    }

    // ---- Node operations.
    // A copy of the node's own class; the tables map references between the
    // source model and the copy.
    virtual Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const = 0;
    // Enters the node into the table's node and animatable lists; returns
    // its position among the animatables.
    virtual s32 collect(ObjectTable& table);
    virtual void addToRenderList(void* list);
    virtual void nodeHook16(void* argument) {}
    // Grows a min/max box, a sphere's squared radius by the node's extent.
    virtual void accumulateBox(float min[3], float max[3]) {}
    virtual void accumulateSphere(const float centre[3], float& squaredRadius) {}
    virtual void removeFromRenderList(void* list);
    virtual void nodeHook20(void* argument) {}
    virtual void nodeHook21(void* argument) {}
    // A node's application data reaches its reader through the model
    // reader's ModelAppLoader; nodes keep no load or save visitor hooks.
    virtual void nodeHook25(void* a, void* b) {}
    // Once the whole file is read: turn stored positions into objects.
    virtual void resolveReferences(ObjectTable& table) {}
    // True at a root; false when the parent is hidden; else the parent's
    // answer. The node's own flag is not consulted.
    virtual bool ancestorsVisible(void* argument, Space* child);
    // ORs the bits into this node and every descendant, not descending below
    // a node that already holds them all.
    virtual void markChanged(u32 bits);
    virtual void applyConstraints() {}
    // Recomputes the world matrix from the local one and the parent's.
    virtual void updateWorldMatrix() = 0;

    // markChanged unless every bit is already set.
    void markChangedIfNeeded(u32 bits)
    {
        if ((changeFlags & bits) != bits)
            markChanged(bits);
    }
    void setVisible(bool value);
    void updateEffectiveVisibility();
    // Brought up to date first (change bit 0).
    const Matrix_float& getWorldMatrix();

    // The base part: name (bit 0 of flags), render flags, layer mask, blocks,
    // the four words, visible and enabled. The source is left fully marked.
    static void copyBase(Space& destination, const Space& source, u32 copyFlags);
    // The typed read of the scene-node family; a failed read leaves the
    // table's lists as they were and frees the partial node.
    static Space* readTyped(InputStream& in, ObjectTable& table);
    // The optional byte block of the record: uint32 length, all-ones for
    // none; the length is checked against the bytes left before allocating.
    static void readBlock(InputStream& in, ByteBlock& block);

    // ---- Tree.
    Space* parent() const { return m_parent; }
    Space* firstChild() const { return m_firstChild; }
    Space* lastChild() const { return m_lastChild; }
    Space* nextSibling() const { return m_nextSibling; }
    Space* prevSibling() const { return m_prevSibling; }
    // Appends the child at the end of this node's children (unlinking it from
    // a previous parent) and marks it fully changed.
    void addChild(Space& child);
    // Unlinks the node from its parent and marks it fully changed.
    void detach();

    void addDependent(SpaceDependent& d);
    void removeDependent(SpaceDependent& d);
    // Attaches a renderable (one reference taken; the previous one released).
    void setRenderable(Renderable* r);
    Renderable* renderable() const { return m_renderable; }

    const TypeInfo* typeInfo() const { return m_typeInfo; }
    bool isKindOf(const TypeInfo& type) const;
    Matrix_float* localMatrixPointer() const { return m_localMatrix; }

    Matrix_float worldMatrix;
    InternedString name;
    u32 renderFlags = 0;
    u32 layerMask = 0;
    ByteBlock userBlock;
    ByteBlock extraBlock;
    u32 words[4] = {0, 0, 0, 0};
    u32 changeFlags = kChangedAll;
    u8 visible = 1;
    u8 enabled = 1;
    u8 effectiveVisible = 1;

protected:
    void readBase(InputStream& in, ObjectTable& table);
    [[noreturn]] static void shortRead(const char* what);

    const TypeInfo* m_typeInfo;
    Matrix_float* m_localMatrix;

private:
    void unlinkFromParent();

    Space* m_prevSibling = nullptr;
    Space* m_nextSibling = nullptr;
    Space* m_parent = nullptr;
    Space* m_firstChild = nullptr;
    Space* m_lastChild = nullptr;
    SpaceDependent* m_dependentsHead = nullptr;
    SpaceDependent* m_dependentsTail = nullptr;
    Renderable* m_renderable = nullptr;
};

} // namespace Fp
} // namespace Qd
