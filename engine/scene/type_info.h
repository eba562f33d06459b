// Serialised types: every object of a model or animation file is a 32-bit
// type id followed by its record. The id selects a registered type record in
// one forest of families; the record's creator builds the object and lets it
// read its record. After buildTree the forest is numbered in pre-order, so a
// kind-of test is two integer comparisons.
//
// The forest is built and cleared on the main thread while no loader runs;
// between the two it is only read, by any thread, without a lock.
#pragma once
#include "engine/core/exception.h"
#include "engine/core/types.h"

namespace Qd {

class InputStream;
struct TypeInfo;
namespace Fp {
class ObjectTable;
}

// A model or animation file the readers refuse: a short read, an id outside
// the reader's family or of a type that creates nothing, a count or length
// past the data, an index past its array. The reader that throws frees what
// it built; the caller sees the file as not loaded.
class SceneLoadError : public Exception {
public:
    explicit SceneLoadError(const std::string& what) : Exception(what) {}
};

// One static instance per type, without data.
class TypeCreator {
public:
    virtual ~TypeCreator();
    // A new object read from the stream; context is the reading model's
    // object table (null for the families that take the stream only). The
    // base refuses: the type is abstract or never stored.
    virtual void* create(const TypeInfo& type, InputStream& in, Fp::ObjectTable* table) const;
    // A new empty object (model components only); the base refuses.
    virtual void* createEmpty(const TypeInfo& type) const;
};

// The creator of a registered type whose class is not built yet: refuses by
// name, logs the reason and creates nothing.
const TypeCreator& qdUnbuiltTypeCreator();

struct TypeInfo {
    TypeInfo* prevSibling = nullptr;
    TypeInfo* nextSibling = nullptr;
    TypeInfo* firstChild = nullptr;
    TypeInfo* lastChild = nullptr;
    TypeInfo* parent = nullptr;
    s32 index = -1;
    s32 lastDescendant = -1;
    const char* name = "";
    u32 id = 0;
    u32 forwardId = 0;
    const TypeCreator* creator = nullptr;

    // Depth-first pre-order search of this record's subtree (itself first).
    const TypeInfo* findById(u32 wanted) const;
    // index <= record index <= lastDescendant; valid after buildTree.
    bool isKindOf(const TypeInfo& base) const { return base.index <= index && index <= base.lastDescendant; }

    static s32 buildTree();
    static void clearTree();
};

// The two registration lists: roots in registration order and derived
// records waiting to be linked under their parents. The process has one
// (global()); tests build their own.
class TypeForest {
public:
    void registerRoot(TypeInfo& record, u32 id, const char* name, const TypeCreator& creator);
    // The parent need not be registered yet.
    void registerDerived(TypeInfo& record, u32 id, const char* name, TypeInfo& parent, const TypeCreator& creator);
    void unregister(TypeInfo& record);

    // Links every pending record under its parent (child lists end up in
    // registration order), checks that non-zero ids are unique (a duplicate
    // is a defect of the program: it stops) and numbers the forest in
    // pre-order. Returns the number of records.
    s32 buildTree();
    // Moves every derived record back to the pending list in pre-order, so
    // that buildTree rebuilds the same numbering.
    void clearTree();

    TypeInfo* firstRoot() const { return m_rootsHead; }
    TypeInfo* firstPending() const { return m_pendingHead; }
    // The root itself when its id matches, else the first hit among its
    // children's subtrees; an id the family does not hold is a load error.
    static const TypeInfo& findInFamily(const TypeInfo& root, u32 id);
    // The same over every root in order; null when no family holds the id.
    const TypeInfo* findInForest(u32 id) const;

    static TypeForest& global();

private:
    static void append(TypeInfo*& head, TypeInfo*& tail, TypeInfo& record);
    static void unlink(TypeInfo*& head, TypeInfo*& tail, TypeInfo& record);
    void detachChildren(TypeInfo& record);

    TypeInfo* m_rootsHead = nullptr;
    TypeInfo* m_rootsTail = nullptr;
    TypeInfo* m_pendingHead = nullptr;
    TypeInfo* m_pendingTail = nullptr;
};

// The typed read of a family: a uint32 id (0: no object, null), the record
// found in the family (forwarding ids followed), then its creator's create.
// Every failure is a SceneLoadError.
void* qdReadTyped(const TypeInfo& root, InputStream& in, Fp::ObjectTable* table);
// An empty object of a type found in the family (model components).
void* qdCreateEmptyById(const TypeInfo& root, u32 id);

} // namespace Qd
