/*
 * Keeps the scene tree, its change bits and the stored base part of each node. Children and
 * dependents hang in doubly linked lists threaded through the objects themselves, so linking
 * allocates nothing. Changes to links or visibility push stale bits down the tree, and the world
 * matrix and effective visibility are recomputed when asked for. Loading enters a node into the
 * object table before its fields are read, and readTyped takes the entries back if the read fails.
 */
#include "engine/scene/space.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/renderable.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

SpaceDependent::~SpaceDependent()
{
    if (m_watched != nullptr)
        m_watched->removeDependent(*this);
}

void ByteBlock::clear()
{
    delete[] data;
    data = nullptr;
    length = 0;
}

// A null pointer makes the block absent, while a non-null one with n 0 makes it present but empty.
void ByteBlock::assign(const u8* bytes, u32 n)
{
    if (bytes == nullptr) {
        clear();
        return;
    }
    // The null test matters for n 0: an absent block also has length 0 but still needs a pointer.
    // With equal lengths the storage is reused, so assigning a block to itself is harmless.
    if (data == nullptr || length != n) {
        u8* fresh = new u8[n == 0 ? 1 : n];
        delete[] data;
        data = fresh;
        length = n;
    }
    if (n != 0)
        std::memmove(data, bytes, n);
}

Space::Space(Matrix_float* localMatrix) : m_typeInfo(&qdSceneType(SceneType::Space)), m_localMatrix(localMatrix) {}

// Once the delegated constructor has finished, an exception from readBase runs ~Space, which frees
// the blocks read so far.
Space::Space(InputStream& in, ObjectTable& table, Matrix_float* localMatrix) : Space(localMatrix)
{
    readBase(in, table);
}

Space::Space(InputStream& in, ObjectTable& table) : Space(nullptr) { readBase(in, table); }

void Space::shortRead(const char* what)
{
    throw SceneLoadError(std::string("short read in the ") + what + " of a scene node");
}

void Space::readBlock(InputStream& in, ByteBlock& block)
{
    u32 n;
    if (!in.tryReadUInt32(n))
        shortRead("block length");
    if (n == 0xFFFFFFFFu) {
        block.clear();
        return;
    }
    // The old block is deleted only after the read has succeeded, so a throw leaves it intact.
    u8* fresh = qdReadNewBytes(in, n, "scene node block");
    delete[] block.data;
    block.data = fresh;
    block.length = n;
}

void Space::readBase(InputStream& in, ObjectTable& table)
{
    table.addSpace(this);
    u32 flags, reserved;
    if (!in.tryReadUInt32(flags) || !in.tryReadUInt32(reserved))
        shortRead("flags");
    u8 n;
    if (!in.readByte(n))
        shortRead("name length");
    // Length 255 stands for no name, so a stored name has at most 254 bytes and fits the buffer.
    if (n == 255) {
        name.release();
    } else {
        char text[255];
        if (in.read(text, n) != n)
            shortRead("name");
        name.assign(text, n);
    }
    if (!in.tryReadUInt32(renderFlags) || !in.tryReadUInt32(layerMask))
        shortRead("render flags");
    readBlock(in, userBlock);
    u32 extra;
    if (!in.tryReadUInt32(extra))
        shortRead("extra block length");
    // Here 0 means no block, unlike readBlock, where 0 gives an empty block and all-ones gives
    // none.
    if (extra != 0) {
        u8* fresh = qdReadNewBytes(in, extra, "scene node block");
        delete[] extraBlock.data;
        extraBlock.data = fresh;
        extraBlock.length = extra;
    }
    // Bit 0 of the stored flags means hidden, so it is inverted.
    visible = (flags & 1u) ? 0 : 1;
}

Space::~Space()
{
    if (m_parent != nullptr) {
        unlinkFromParent();
        markChangedIfNeeded(kChangedAll);
    }
    // Children are not deleted; each becomes a root, and its world matrix and visibility go stale
    // because they depended on this node.
    while (m_firstChild != nullptr) {
        Space* c = m_firstChild;
        c->unlinkFromParent();
        c->markChangedIfNeeded(kChangedAll);
    }
    while (m_dependentsHead != nullptr) {
        SpaceDependent* d = m_dependentsHead;
        d->spaceDestroyed(*this);
        // The dependent may have unlinked itself already.
        if (m_dependentsHead == d)
            removeDependent(*d);
    }
    if (m_renderable != nullptr)
        m_renderable->release();
}

void Space::unlinkFromParent()
{
    Space* p = m_parent;
    if (p == nullptr)
        return;
    if (m_prevSibling != nullptr)
        m_prevSibling->m_nextSibling = m_nextSibling;
    else
        p->m_firstChild = m_nextSibling;
    if (m_nextSibling != nullptr)
        m_nextSibling->m_prevSibling = m_prevSibling;
    else
        p->m_lastChild = m_prevSibling;
    m_prevSibling = m_nextSibling = m_parent = nullptr;
}

// Silently does nothing if the child is this node or one of its ancestors. A child already under
// this node moves to the end.
void Space::addChild(Space& child)
{
    // A node never becomes its own ancestor.
    for (const Space* a = this; a != nullptr; a = a->m_parent) {
        if (a == &child)
            return;
    }
    child.unlinkFromParent();
    child.m_parent = this;
    child.m_prevSibling = m_lastChild;
    child.m_nextSibling = nullptr;
    if (m_lastChild != nullptr)
        m_lastChild->m_nextSibling = &child;
    else
        m_firstChild = &child;
    m_lastChild = &child;
    child.markChangedIfNeeded(kChangedAll);
}

void Space::detach()
{
    if (m_parent == nullptr)
        return;
    unlinkFromParent();
    markChangedIfNeeded(kChangedAll);
}

// A dependent watches one node at a time, so it leaves its previous list first; adding it again to
// the same node moves it to the tail.
void Space::addDependent(SpaceDependent& d)
{
    if (d.m_watched != nullptr)
        d.m_watched->removeDependent(d);
    d.m_watched = this;
    d.m_prev = m_dependentsTail;
    d.m_next = nullptr;
    if (m_dependentsTail != nullptr)
        m_dependentsTail->m_next = &d;
    else
        m_dependentsHead = &d;
    m_dependentsTail = &d;
}

void Space::removeDependent(SpaceDependent& d)
{
    if (d.m_watched != this)
        return;
    if (d.m_prev != nullptr)
        d.m_prev->m_next = d.m_next;
    else
        m_dependentsHead = d.m_next;
    if (d.m_next != nullptr)
        d.m_next->m_prev = d.m_prev;
    else
        m_dependentsTail = d.m_prev;
    d.m_prev = d.m_next = nullptr;
    d.m_watched = nullptr;
}

void Space::setRenderable(Renderable* r)
{
    // The new reference is taken before the old one is released, so setting the same renderable
    // again cannot drop its last reference.
    if (r != nullptr)
        r->addReference();
    if (m_renderable != nullptr)
        m_renderable->release();
    m_renderable = r;
}

bool Space::isKindOf(const TypeInfo& type) const { return m_typeInfo->isKindOf(type); }

s32 Space::collect(ObjectTable& table)
{
    table.addSpace(this);
    return table.addAnimatable(this);
}

void Space::addToRenderList(void* list)
{
    if (m_renderable != nullptr)
        m_renderable->addToRenderList(*this, list);
}

void Space::removeFromRenderList(void* list)
{
    if (m_renderable != nullptr)
        m_renderable->removeFromRenderList(*this, list);
}

// Reads the visible flags themselves, not the cached effectiveVisible, so the answer is right even
// while change bits are pending.
bool Space::ancestorsVisible(void* argument, Space* child)
{
    if (m_parent == nullptr)
        return true;
    if (!m_parent->visible)
        return false;
    return m_parent->ancestorsVisible(argument, this);
}

void Space::markChanged(u32 bits)
{
    // Pre-order walk without recursion: deep trees cost no stack.
    changeFlags |= bits;
    Space* n = m_firstChild;
    while (n != nullptr) {
        // A node that holds all the bits is skipped with its subtree. This relies on its
        // descendants being marked as well, so a recompute must bring the parent up to date before
        // it clears a child's bit.
        if ((n->changeFlags & bits) != bits) {
            n->changeFlags |= bits;
            if (n->m_firstChild != nullptr) {
                n = n->m_firstChild;
                continue;
            }
        }
        // Climbs until a node has a next sibling. Stopping at this node keeps the walk from
        // running into its own siblings.
        while (n != this && n->m_nextSibling == nullptr)
            n = n->m_parent;
        if (n == this)
            break;
        n = n->m_nextSibling;
    }
}

void Space::setVisible(bool value)
{
    const u8 v = value ? 1 : 0;
    if (v == visible)
        return;
    visible = v;
    markChangedIfNeeded(kChangedVisibility);
}

void Space::updateEffectiveVisibility()
{
    changeFlags &= ~kChangedVisibility;
    if (m_parent == nullptr) {
        effectiveVisible = visible;
        return;
    }
    // A stale parent is refreshed first, which recurses up to the nearest ancestor with a valid
    // value. If a hidden grandparent gives the parent 0, this node gets 0 even with visible at 1.
    if (m_parent->changeFlags & kChangedVisibility)
        m_parent->updateEffectiveVisibility();
    effectiveVisible = m_parent->effectiveVisible ? visible : 0;
}

const Matrix_float& Space::getWorldMatrix()
{
    if (changeFlags & kChangedWorld) {
        updateWorldMatrix();
        changeFlags &= ~kChangedWorld;
    }
    return worldMatrix;
}

// Tree links, dependents, the renderable and the world matrix are not copied; the destination
// keeps its own.
void Space::copyBase(Space& destination, const Space& source, u32 copyFlags)
{
    if (copyFlags & 1u)
        destination.name = source.name;
    destination.renderFlags = source.renderFlags;
    destination.layerMask = source.layerMask;
    destination.userBlock.assign(source.userBlock.data, source.userBlock.length);
    destination.extraBlock.assign(source.extraBlock.data, source.extraBlock.length);
    std::memcpy(destination.words, source.words, sizeof destination.words);
    destination.visible = source.visible;
    destination.enabled = source.enabled;
    const_cast<Space&>(source).changeFlags = kChangedAll;
}

Space* Space::readTyped(InputStream& in, ObjectTable& table)
{
    const ObjectTable::ReadMark mark = table.readMark();
    try {
        return static_cast<Space*>(qdReadTyped(qdSceneType(SceneType::Space), in, &table));
    } catch (...) {
        table.rollBack(mark);
        throw;
    }
}

} // namespace Qd::Fp
