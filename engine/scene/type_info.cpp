/*
 * Keeps the scene types as a forest of linked records and creates objects from the type ids found
 * in a stream. Registration puts roots in one list and derived types in a pending list; buildTree
 * then hangs the pending records under their parents and numbers them. That has to happen before
 * ids of derived types can be found. A read looks up the id within one family, follows forwarding
 * ids and passes the stream to the resulting record's creator.
 */
#include "engine/scene/type_info.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/log.h"
#include "engine/core/log_sections.h"
#include "engine/io/input_stream.h"

namespace Qd {

namespace {

std::string describe(const TypeInfo& type)
{
    // A longer text is cut to fit, with its terminator kept.
    char text[160];
    std::snprintf(text, sizeof text, "\"%s\" (id 0x%X)", type.name, static_cast<unsigned>(type.id));
    return text;
}

class UnbuiltCreator final : public TypeCreator {
public:
    void* create(const TypeInfo& type, InputStream&, Fp::ObjectTable*) const override { refuse(type); }
    void* createEmpty(const TypeInfo& type) const override { refuse(type); }

private:
    // Being noreturn, it lets both overrides end without returning a pointer. The refusal is
    // logged before the throw, so it is recorded even if a caller catches the error.
    [[noreturn]] static void refuse(const TypeInfo& type)
    {
        const std::string reason = "scene type " + describe(type) + " is registered but not built yet; the object is refused";
        qdLogEmit(qdLogSectionScene, 9, reason.data(), static_cast<s32>(reason.size()));
        throw SceneLoadError(reason);
    }
};

} // namespace

TypeCreator::~TypeCreator() = default;

// The base versions of both operations throw, so a creator overrides only the forms its type
// supports.
void* TypeCreator::create(const TypeInfo& type, InputStream&, Fp::ObjectTable*) const
{
    throw SceneLoadError("scene type " + describe(type) + " is abstract or never stored in a file");
}

void* TypeCreator::createEmpty(const TypeInfo& type) const
{
    throw SceneLoadError("scene type " + describe(type) + " has no empty form");
}

const TypeCreator& qdUnbuiltTypeCreator()
{
    static const UnbuiltCreator creator;
    return creator;
}

// Depth-first search that starts with this record and does not look at its siblings. It uses the
// child links alone, so it does not depend on the numbering.
const TypeInfo* TypeInfo::findById(u32 wanted) const
{
    if (id == wanted)
        return this;
    for (const TypeInfo* c = firstChild; c != nullptr; c = c->nextSibling) {
        if (const TypeInfo* hit = c->findById(wanted))
            return hit;
    }
    return nullptr;
}

s32 TypeInfo::buildTree() { return TypeForest::global().buildTree(); }
void TypeInfo::clearTree() { TypeForest::global().clearTree(); }

TypeForest& TypeForest::global()
{
    static TypeForest forest;
    return forest;
}

// Overwrites the sibling links, so the record must not be in another list at this point.
void TypeForest::append(TypeInfo*& head, TypeInfo*& tail, TypeInfo& record)
{
    record.prevSibling = tail;
    record.nextSibling = nullptr;
    if (tail != nullptr)
        tail->nextSibling = &record;
    else
        head = &record;
    tail = &record;
}

// The head and tail passed in must belong to the list that holds the record. A record with no
// neighbours that is neither head nor tail leaves the list unchanged.
void TypeForest::unlink(TypeInfo*& head, TypeInfo*& tail, TypeInfo& record)
{
    if (record.prevSibling != nullptr)
        record.prevSibling->nextSibling = record.nextSibling;
    else if (head == &record)
        head = record.nextSibling;
    if (record.nextSibling != nullptr)
        record.nextSibling->prevSibling = record.prevSibling;
    else if (tail == &record)
        tail = record.prevSibling;
    record.prevSibling = record.nextSibling = nullptr;
}

// The name and the creator are kept by pointer and must outlive the record. Forwarding is reset to
// 0, so a forwarding id has to be set after registration.
void TypeForest::registerRoot(TypeInfo& record, u32 id, const char* name, const TypeCreator& creator)
{
    record.parent = record.firstChild = record.lastChild = nullptr;
    record.forwardId = 0;
    record.id = id;
    record.name = name;
    record.creator = &creator;
    append(m_rootsHead, m_rootsTail, record);
}

// Only the parent's address is stored, so a child may register before its parent does, as long as
// both are registered when buildTree runs.
void TypeForest::registerDerived(TypeInfo& record, u32 id, const char* name, TypeInfo& parent, const TypeCreator& creator)
{
    record.firstChild = record.lastChild = nullptr;
    record.forwardId = 0;
    record.id = id;
    record.name = name;
    record.creator = &creator;
    record.parent = &parent;
    append(m_pendingHead, m_pendingTail, record);
}

void TypeForest::unregister(TypeInfo& record)
{
    if (record.parent == nullptr)
        unlink(m_rootsHead, m_rootsTail, record);
    else
        unlink(m_pendingHead, m_pendingTail, record);
}

namespace {

// Pre-order successor within the whole forest.
const TypeInfo* nextInForest(const TypeInfo* r)
{
    if (r->firstChild != nullptr)
        return r->firstChild;
    // Climbs until an ancestor has a next sibling. Roots are siblings of one another, so the walk
    // goes on into the next tree and ends after the last.
    while (r != nullptr) {
        if (r->nextSibling != nullptr)
            return r->nextSibling;
        r = r->parent;
    }
    return nullptr;
}

// Numbers in pre-order, so a type and its descendants occupy one unbroken range. A root with two
// leaf children gets index 0 and lastDescendant 2, while the leaves get 1 and 2, each its own
// lastDescendant.
s32 number(TypeInfo& record, s32 counter)
{
    record.index = counter++;
    for (TypeInfo* c = record.firstChild; c != nullptr; c = c->nextSibling)
        counter = number(*c, counter);
    record.lastDescendant = counter - 1;
    return counter;
}

} // namespace

s32 TypeForest::buildTree()
{
    // Taking records from the front keeps siblings in registration order. A parent may itself
    // still be pending, since attaching a child only needs its record.
    while (m_pendingHead != nullptr) {
        TypeInfo& r = *m_pendingHead;
        unlink(m_pendingHead, m_pendingTail, r);
        append(r.parent->firstChild, r.parent->lastChild, r);
    }
    for (const TypeInfo* x = m_rootsHead; x != nullptr; x = nextInForest(x)) {
        // Id 0 stands for a null object in a stream, so several records may carry it.
        if (x->id == 0)
            continue;
        // Comparing with later records only is enough to test each pair once. A duplicate would
        // make lookups depend on registration order, so the program stops.
        for (const TypeInfo* y = nextInForest(x); y != nullptr; y = nextInForest(y)) {
            if (y->id == x->id) {
                std::fprintf(stderr, "scene types %s and %s share one id\n", describe(*x).c_str(), describe(*y).c_str());
                std::abort();
            }
        }
    }
    // One counter runs through all the trees, so the ranges of different roots do not overlap and
    // the result is the number of records.
    s32 counter = 0;
    for (TypeInfo* r = m_rootsHead; r != nullptr; r = r->nextSibling)
        counter = number(*r, counter);
    return counter;
}

void TypeForest::detachChildren(TypeInfo& record)
{
    // The parent pointer is left in place, which lets a later buildTree attach the record again.
    // Each child is queued before its own children, and siblings keep their order.
    while (record.firstChild != nullptr) {
        TypeInfo& c = *record.firstChild;
        unlink(record.firstChild, record.lastChild, c);
        append(m_pendingHead, m_pendingTail, c);
        detachChildren(c);
    }
}

void TypeForest::clearTree()
{
    for (TypeInfo* r = m_rootsHead; r != nullptr; r = r->nextSibling)
        detachChildren(*r);
}

// A miss throws, in contrast to findInForest, which returns null. Ids of other families count as
// misses, so a stream cannot produce an object of an unrelated type here.
const TypeInfo& TypeForest::findInFamily(const TypeInfo& root, u32 id)
{
    if (root.id == id)
        return root;
    for (const TypeInfo* c = root.firstChild; c != nullptr; c = c->nextSibling) {
        if (const TypeInfo* hit = c->findById(id))
            return *hit;
    }
    char text[160];
    std::snprintf(text, sizeof text, "type id 0x%X is not a type of the family \"%s\"", static_cast<unsigned>(id), root.name);
    throw SceneLoadError(text);
}

const TypeInfo* TypeForest::findInForest(u32 id) const
{
    for (const TypeInfo* r = m_rootsHead; r != nullptr; r = r->nextSibling) {
        if (const TypeInfo* hit = r->findById(id))
            return hit;
    }
    return nullptr;
}

namespace {

const TypeInfo& resolve(const TypeInfo& root, u32 id)
{
    const TypeInfo* record = &TypeForest::findInFamily(root, id);
    // Each step moves to another record; a family holds at most a few dozen,
    // so a longer chain is a loop.
    for (s32 steps = 0; record->forwardId != 0; ++steps) {
        // Up to 65 forwards are followed before the chain is refused. Each target is looked up in
        // the same family, so forwarding cannot leave it.
        if (steps > 64)
            throw SceneLoadError("forwarding ids of the family \"" + std::string(root.name) + "\" form a loop");
        record = &TypeForest::findInFamily(root, record->forwardId);
    }
    return *record;
}

} // namespace

void* qdReadTyped(const TypeInfo& root, InputStream& in, Fp::ObjectTable* table)
{
    u32 id;
    if (!in.tryReadUInt32(id))
        throw SceneLoadError("short read of a type id of the family \"" + std::string(root.name) + "\"");
    // A null object consists of its id alone, so nothing more is read from the stream.
    if (id == 0)
        return nullptr;
    const TypeInfo& record = resolve(root, id);
    // The creator receives the record reached after forwarding, which can differ from the id in
    // the stream. The caller must cast the result to the type that the family's creators return.
    return record.creator->create(record, in, table);
}

// Id 0 has no special meaning here, unlike in qdReadTyped; it is looked up like other ids.
void* qdCreateEmptyById(const TypeInfo& root, u32 id)
{
    const TypeInfo& record = resolve(root, id);
    return record.creator->createEmpty(record);
}

} // namespace Qd
