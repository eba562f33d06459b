/*
 * Loads a model's node tree from a stream, copies or regroups it, and serves lookups, device
 * objects and animation binding from the result. The model owns the nodes in its node list; its
 * other lists are flat views that are gathered by letting each node collect itself into an
 * ObjectTable and then moved over by moveLists. Reading, copyFrom and setRoot share that pattern,
 * so the table must be complete before its lists move. Track targets given by number are positions
 * in objectIndex, which makes the collecting order part of the model's behaviour.
 */
#include "engine/scene/model/model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/animation_channel.h"
#include "engine/io/input_stream.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/material.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"

namespace Qd::Fp {

// ---- Loadable.

Loadable::Loadable(PureString n)
{
    // A null text leaves the name null, which lookups treat as different from an empty name.
    if (n.data != nullptr)
        name.assign(n);
}

Loadable::~Loadable() { name.release(); }

bool Loadable::loadFromStream(PureString, InputStream&, TextureLoadEvents*)
{
    throw SceneLoadError("this loadable does not load from a stream");
}

bool Loadable::loadWithoutFile(TextureLoadEvents*) { throw SceneLoadError("this loadable needs a file"); }

// ---- Model.

Model::Model(PureString n) : Loadable(n) {}

// Inside a destructor the virtual call resolves to this class's own unload, so nodes are deleted
// before the base destructor runs.
Model::~Model() { unload(); }

void Model::unload()
{
    name.release();
    // Ownership lies in this flat list: each node is deleted through it, while the lists below
    // just give back their storage. The closing assignments restore the member defaults, with -1
    // as the radius and in box[3].
    for (Space* s : nodes)
        delete s;
    nodes.freeStorage();
    objectIndex.freeStorage();
    transformables.freeStorage();
    meshes.freeStorage();
    textures.freeStorage();
    nameIndex.freeStorage();
    root = nullptr;
    sphere[0] = sphere[1] = sphere[2] = 0;
    sphere[3] = -1;
    box[0] = box[1] = box[2] = box[4] = box[5] = 0;
    box[3] = -1;
}

bool Model::loadFromStream(PureString path, InputStream& in, TextureLoadEvents*)
{
    m_lastError.clear();
    // The name survives a failed read (the load list set it).
    InternedString keep = name;
    try {
        readHeader(in);
        read(path, *this, in, nullptr);
    } catch (const SceneLoadError& e) {
        m_lastError = e.what();
        // Clears the nodes that had already moved into the model. It also releases the name, which
        // is why a copy was kept beforehand. The error text is stored first and is not touched by
        // unload.
        unload();
        name = keep;
    }
    return true;
}

void Model::readHeader(InputStream& in)
{
    u32 magic, version;
    if (!in.tryReadUInt32(magic) || !in.tryReadUInt32(version))
        throw SceneLoadError("short read of the model header");
    if (magic != kModelMagic)
        throw SceneLoadError("not a model file (bad magic)");
    if (version != kModelVersion)
        throw SceneLoadError("model version " + std::to_string(version) + ", not 32");
}

void Model::read(PureString path, Model& model, InputStream& in, ModelAppLoader* loader)
{
    ObjectTable table;
    table.setBaseNameFromModelName(path);
    try {
        readBody(model, in, table, loader);
    } catch (...) {
        // Nodes read before the failure are in the table's node list (or
        // already moved into the model, which the caller unloads: the post-
        // read passes may list them in the table again).
        std::vector<Space*> owned(model.nodes.begin(), model.nodes.end());
        // Sorting allows a binary search for each node of the table. A node found in both lists is
        // left to the model's unload, since deleting it here as well would free it twice.
        std::sort(owned.begin(), owned.end());
        for (Space* s : table.spaces)
            if (!std::binary_search(owned.begin(), owned.end(), s))
                delete s;
        table.spaces.clear();
        throw;
    }
}

namespace {

void readFloats(InputStream& in, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        u32 b;
        if (!in.tryReadUInt32(b))
            throw SceneLoadError("short read of the model bounds");
        // The word is copied bit for bit into the float; a cast would convert its numeric value
        // instead.
        std::memcpy(out + i, &b, 4);
        // Culling and fitting compute with them.
        if (!std::isfinite(out[i]))
            throw SceneLoadError("model bounds that are not finite");
    }
}

void appBlock(InputStream& in, Space* node, ModelAppLoader* loader)
{
    u32 size;
    if (!in.tryReadUInt32(size))
        throw SceneLoadError("short read of an application block size");
    // Tested before anything is consumed, with the size widened to s64 so that a large unsigned
    // value cannot compare as negative.
    if (static_cast<s64>(size) > qdBytesLeft(in))
        throw SceneLoadError("application block of " + std::to_string(size) + " bytes runs past the data");
    // A loader is called even for an empty block. The position check afterwards guarantees that
    // the next node record is read from the right place: a block of 12 bytes that starts at 100
    // must leave the stream at 112.
    if (loader != nullptr) {
        const s64 before = in.position();
        loader->nodeData(node, size, in);
        if (in.position() != before + static_cast<s64>(size))
            throw SceneLoadError("the application loader did not consume its block");
    } else if (size != 0 && !in.skip(size)) {
        throw SceneLoadError("short read of an application block");
    }
}

// Nodes of the tree below root in depth-first pre-order.
void preOrder(Space* root, DynamicArray<Space*>& out)
{
    for (Space* s = root; s != nullptr;) {
        out.append(s);
        if (s->firstChild() != nullptr) {
            s = s->firstChild();
            continue;
        }
        // Climbs past finished subtrees until a node with a next sibling turns up. Stopping at
        // root keeps the walk from leaving the subtree through root's own siblings. For A with
        // children B and D, and C below B, the order is A, B, C, D: from C it climbs to B and
        // steps to D, and from D it climbs to A and ends.
        while (s != nullptr && s != root && s->nextSibling() == nullptr)
            s = s->parent();
        if (s == nullptr || s == root)
            break;
        s = s->nextSibling();
    }
}

} // namespace

void Model::readBody(Model& model, InputStream& in, ObjectTable& table, ModelAppLoader* loader)
{
    // Eight words, 32 bytes in total, are consumed without being kept; the bounds follow directly
    // after them.
    for (int i = 0; i < 8; ++i) {
        u32 skip;
        if (!in.tryReadUInt32(skip))
            throw SceneLoadError("short read of the model header words");
    }
    readFloats(in, model.sphere, 4);
    readFloats(in, model.box, 6);
    // Materials and components come before the nodes because node constructors look them up in the
    // table by index or id, as the mesh node does.
    table.readMaterials(in);
    table.readComponents(in);
    Space* rootNode = readNode(model, in, table, nullptr, loader);
    // readNode reads the blocks of children only, so the root's block is consumed here, after its
    // whole subtree.
    appBlock(in, rootNode, loader);
    // Post-read passes.
    model.nodes = std::move(table.spaces);
    // The nodes now belong to the model. The table gets an explicit empty list so that the passes
    // below cannot work on moved-from storage.
    table.spaces = DynamicArray<Space*>();
    model.root = model.nodes.count() > 0 ? model.nodes[0] : nullptr;
    // Fills the table's lists of transformables, animatables and renderables, which moveLists
    // hands to the model at the end.
    for (Space* s : model.nodes)
        s->collect(table);
    // Materials bind their programs, states and source from the table's
    // collections (a model with materials must hold them).
    for (s32 i = 0; i < table.materials.count(); ++i)
        if (DrawMaterial* dm = qdDrawMaterial(table.materials[i]))
            dm->bindToModel(table);
    // Two separate loops: each component is bound before the first one registers its dependents.
    for (ModelComponent* c : table.components)
        if (c != nullptr)
            c->bindToTable(table);
    for (ModelComponent* c : table.components)
        if (c != nullptr)
            c->registerDependents(table);
    DynamicArray<Space*> order;
    // Follows the tree links, so a parent resolves its references before its children do.
    preOrder(model.root, order);
    for (Space* s : order)
        s->resolveReferences(table);
    model.moveLists(table);
}

namespace {
// Node trees nest at most this deep (the reader recurses per level).
constexpr s32 kMaxNodeDepth = 256;
// One counter per thread, so loads running in parallel do not add to each other's depth.
thread_local s32 t_nodeDepth = 0;
struct DepthGuard {
    DepthGuard()
    {
        if (++t_nodeDepth > kMaxNodeDepth) {
            // A constructor that throws gets no destructor call, so the count is taken back by
            // hand. Otherwise each refused file would permanently cost this thread one level.
            --t_nodeDepth;
            throw SceneLoadError("the node tree nests deeper than " + std::to_string(kMaxNodeDepth));
        }
    }
    ~DepthGuard() { --t_nodeDepth; }
};
} // namespace

// Reads one node and then its children recursively; a null from readTyped ends the current child
// list. A child's application block follows that child's whole subtree. For A with a single child
// B the stream holds A, B, end, block of B, end, and then the block of A, which the caller reads.
Space* Model::readNode(Model& model, InputStream& in, ObjectTable& table, Space* parent, ModelAppLoader* loader)
{
    DepthGuard depth;
    Space* node = Space::readTyped(in, table);
    if (node == nullptr)
        return nullptr;
    if (parent != nullptr)
        parent->addChild(*node);
    for (;;) {
        Space* child = readNode(model, in, table, node, loader);
        if (child == nullptr)
            break;
        appBlock(in, child, loader);
    }
    return node;
}

// Replaces the model's four flat lists with the table's and leaves those empty in the table. The
// node list is not among them, so callers set nodes themselves.
void Model::moveLists(ObjectTable& table)
{
    transformables = std::move(table.transformables);
    table.transformables = DynamicArray<Transformable*>();
    objectIndex = std::move(table.animatables);
    table.animatables = DynamicArray<Animatable*>();
    meshes = std::move(table.renderables);
    table.renderables = DynamicArray<Renderable*>();
    textures = std::move(table.textureIndices);
    table.textureIndices = DynamicArray<s32>();
}

// ---- Lookups.

namespace {
bool nameIs(const InternedString& n, PureString text)
{
    // A null name matches a null text and nothing else; an empty text does not find an unnamed
    // node.
    if (n.isNull() || text.data == nullptr)
        return n.isNull() && text.data == nullptr;
    return n.length() == text.length && std::memcmp(n.data(), text.data, static_cast<size_t>(text.length)) == 0;
}
} // namespace

Space* Model::findNode(PureString text) const
{
    // Without an index the nodes are scanned in list order. With one, a binary search is used, and
    // a null text breaks out of it to reach the scan below.
    if (nameIndex.count() > 0) {
        s32 lo = 0, hi = nameIndex.count() - 1;
        while (lo <= hi) {
            const s32 mid = (lo + hi) / 2;
            const NameIndexEntry& e = nameIndex[mid];
            if (e.name == nullptr || text.data == nullptr) {
                // Null names: scan (they sort first and are rare).
                break;
            }
            const int c = qdStringCompare(PureString(e.name, e.length), text);
            if (c == 0) {
                // First in node order among equal names.
                s32 first = mid;
                // The search may land anywhere within a run of equal names, so it steps back to
                // the start of the run. std::sort does not preserve the order of equals, hence the
                // comparison of node positions: for two matches at positions 7 and 3, the node at
                // 3 is returned, just as the plain scan would do.
                while (first > 0 && qdStringCompare(PureString(nameIndex[first - 1].name, nameIndex[first - 1].length), text) == 0)
                    --first;
                Space* best = nullptr;
                s32 bestPos = 0x7FFFFFFF;
                for (s32 k = first; k < nameIndex.count() && nameIndex[k].name != nullptr &&
                                    qdStringCompare(PureString(nameIndex[k].name, nameIndex[k].length), text) == 0;
                     ++k) {
                    const s32 pos = ObjectTable::find(nodes, nameIndex[k].node);
                    if (pos < bestPos) {
                        bestPos = pos;
                        best = nameIndex[k].node;
                    }
                }
                return best;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (text.data != nullptr)
            return nullptr;
    }
    for (Space* s : nodes)
        if (nameIs(s->name, text))
            return s;
    return nullptr;
}

Space* Model::getNode(PureString text) const
{
    Space* s = findNode(text);
    if (s == nullptr)
        throw SceneLoadError("the model has no node " + std::string(text.data != nullptr ? text.data : "", static_cast<size_t>(text.data != nullptr ? text.length : 0)));
    return s;
}

Space* Model::findNodeFormatted(PureString prefix, PureString text) const
{
    std::string joined;
    if (prefix.data != nullptr)
        joined.append(prefix.data, static_cast<size_t>(prefix.length));
    if (text.data != nullptr)
        joined.append(text.data, static_cast<size_t>(text.length));
    // A null part adds nothing. The joined text is never null, so two null parts look up the empty
    // name, not the null one.
    return findNode(PureString(joined.data(), static_cast<s32>(joined.size())));
}

// The index is a snapshot of name pointers and nodes. Once it has entries findNode relies on it,
// so call this again after nodes are added, removed or renamed.
void Model::buildNameIndex()
{
    nameIndex.clear();
    for (Space* s : nodes)
        nameIndex.append(NameIndexEntry{s->name.data(), s->name.isNull() ? 0 : s->name.length(), s});
    // Null names sort first, and two nulls compare as equal, which keeps this a valid strict
    // ordering for std::sort.
    std::sort(nameIndex.begin(), nameIndex.end(), [](const NameIndexEntry& a, const NameIndexEntry& b) {
        if (a.name == nullptr || b.name == nullptr)
            return a.name == nullptr && b.name != nullptr;
        return qdStringCompare(PureString(a.name, a.length), PureString(b.name, b.length)) < 0;
    });
}

Material* Model::findMaterial(PureString text)
{
    ObjectTable table;
    collectObjects(table);
    for (Material* m : table.materials) {
        DrawMaterial* dm = qdDrawMaterial(m);
        if (dm == nullptr)
            continue;
        s32 n = 0;
        const char* mn = dm->materialName(n);
        // Lengths are compared before bytes, so a prefix does not match. With n at 0 the pointers
        // are ignored, and an unnamed material matches both an empty and a null text.
        if (n == text.length && (n == 0 || (mn != nullptr && text.data != nullptr && std::memcmp(mn, text.data, static_cast<size_t>(n)) == 0)))
            return m;
    }
    return nullptr;
}

// ---- Collecting and copies.

void Model::collectObjects(ObjectTable& table)
{
    // Reserves room for as many animatables as the last gathering produced, and never shrinks a
    // table that is already larger.
    if (table.animatables.capacity() < objectIndex.count())
        table.animatables.setCapacity(objectIndex.count());
    for (Space* s : nodes)
        s->collect(table);
    for (ModelComponent* c : table.components)
        if (c != nullptr)
            c->registerDependents(table);
}

void Model::copyFrom(u32 copyFlags, Model& destination, Model& source, bool uniqueMaterials)
{
    // The destination's nodes are deleted before the source is read, so the two must be different
    // models. Its name is released too and is not set again here.
    destination.unload();
    // Three tables are in play: S describes the source, D supplies the clones with their materials
    // and skeletons, and N is collected later from the finished copy.
    ObjectTable S;
    source.collectObjects(S);
    ObjectTable D;
    for (Material* m : S.materials) {
        Material* use = m;
        Material* clone = nullptr;
        if (uniqueMaterials && m != nullptr) {
            if (DrawMaterial* dm = qdDrawMaterial(m))
                clone = dm->cloneMaterial();
        }
        if (clone != nullptr) {
            use = clone;
            MaterialRegistry::global().insert(clone);
        }
        // Appended even when null, so that a material has the same position in D as in S.
        D.materials.append(use);
        if (use != nullptr && clone == nullptr)
            use->addReference(); // the table's reference (a clone's first is it)
    }
    // Skeletons: the copy's skeleton component holds a clone of each source
    // skeleton in the same order; the joints' copies attach to them.
    if (auto* from = qdSkeletonsOf(S)) {
        auto* to = static_cast<SkeletonCollection*>(D.component(kSkeletonComponent));
        to->holdsReferences = true;
        // Null entries are kept as well, because dropping one would shift the positions of the
        // skeletons after it.
        for (Skeleton* s : from->items)
            to->items.append(s != nullptr ? s->clone() : nullptr);
    }
    std::memcpy(destination.sphere, source.sphere, sizeof destination.sphere);
    std::memcpy(destination.box, source.box, sizeof destination.box);
    if (source.nodes.count() == 0)
        return;
    // Unique meshes need the material map: own meshes follow flag bit 1;
    // unique materials without own meshes leave the shared meshes' surfaces
    // on the source materials (a mesh copy is what re-targets them).
    for (s32 e = 0; e < source.nodes.count(); ++e) {
        // Clones are appended in source order, so index e names the same node in both models. The
        // parent link and the constraint pass below depend on that.
        Space* src = source.nodes[e];
        Space* c = src->clone(copyFlags, S, D);
        destination.nodes.append(c);
        if (e > 0) {
            const s32 p = src->parent() != nullptr ? ObjectTable::find(source.nodes, src->parent()) : -1;
            // The parent's copy exists only if the parent came earlier in the list. For a node at
            // 5 whose parent is at 2, the clone is attached to destination node 2; a parent that
            // is not in the list leaves the clone unattached.
            if (p >= 0 && p < e)
                destination.nodes[p]->addChild(*c);
        }
    }
    destination.root = destination.nodes[0];
    // Constraints: each constraint that copies is re-attached to its owner's
    // copy and resolved against the copy's table (positions are the same).
    ObjectTable N;
    // Collected anew from the linked copy, as its lists have to point at the copied objects.
    for (Space* s : destination.nodes)
        s->collect(N);
    for (ModelComponent* c : N.components)
        if (c != nullptr)
            c->registerDependents(N);
    // Nodes that hold references into the table (effect elements and their
    // force fields) move them from the source's objects to the copy's.
    for (Space* s : destination.nodes)
        s->nodeHook25(&S, &N);
    for (s32 e = 0; e < source.nodes.count(); ++e) {
        auto* st = dynamic_cast<Transformable*>(source.nodes[e]);
        auto* dt = dynamic_cast<Transformable*>(destination.nodes[e]);
        if (st == nullptr || dt == nullptr)
            continue;
        for (TransformableConstraint* k = st->firstConstraint(); k != nullptr; k = k->next()) {
            // A constraint whose clone is null is left out. The others go to the back in walking
            // order, so the copy keeps the source's sequence.
            if (TransformableConstraint* kc = k->clone(S)) {
                dt->addConstraintBack(*kc);
                kc->resolveReferences(N);
            }
        }
    }
    // Has to precede moveLists, which takes several of N's lists away.
    if (uniqueMaterials) {
        for (Material* m : N.materials)
            if (DrawMaterial* dm = qdDrawMaterial(m))
                dm->retarget(S, N);
    }
    destination.moveLists(N);
}

void Model::setRoot(Space* newRoot)
{
    root = newRoot;
    // The old list is cleared without deleting anything: nodes outside the new root's tree stop
    // belonging to this model, and the caller must look after them. A null root gives empty lists.
    nodes.clear();
    preOrder(newRoot, nodes);
    ObjectTable table;
    for (Space* s : nodes)
        s->collect(table);
    for (ModelComponent* c : table.components)
        if (c != nullptr)
            c->registerDependents(table);
    moveLists(table);
}

// Moves ownership of the other model's nodes here; clearing its lists afterwards keeps its unload
// from deleting them. This model's root and bounds stay as they are. Appended animatables are
// renumbered: if this model had 10, the other's index 3 becomes 13, which matters to tracks that
// address targets by index.
void Model::takeContent(Model& other)
{
    for (Space* s : other.nodes)
        nodes.append(s);
    for (Transformable* t : other.transformables)
        transformables.append(t);
    for (Animatable* a : other.objectIndex)
        objectIndex.append(a);
    for (Renderable* r : other.meshes)
        meshes.append(r);
    for (s32 t : other.textures)
        textures.append(t);
    other.nodes.clear();
    other.transformables.clear();
    other.objectIndex.clear();
    other.meshes.clear();
    other.textures.clear();
    other.nameIndex.clear();
    other.root = nullptr;
}

// ---- Device objects.

void Model::createDeviceObjects(RenderDevice& device, bool flag)
{
    // The cache's device tables are resized before any device object of this model is created.
    qdTextureCache().resizeDeviceTables();
    RenderList list;
    list.addModel(*this);
    list.createDeviceObjects(device, flag);
    uploadTextures(device, flag);
}

void Model::releaseDeviceObjects(RenderDevice& device)
{
    RenderList list;
    list.addModel(*this);
    list.releaseDeviceObjects(device);
    releaseTextures(device);
}

void Model::uploadTextures(RenderDevice& device, bool flag)
{
    TextureCache& cache = qdTextureCache();
    // The list holds cache slots, not pointers, so the texture is looked up again on each call.
    for (s32 slot : textures) {
        Texture* t = cache.textureAt(slot); // read under the cache's lock
        if (t != nullptr)
            t->createDeviceObjects(device, flag);
    }
}

void Model::releaseTextures(RenderDevice& device)
{
    TextureCache& cache = qdTextureCache();
    for (s32 slot : textures) {
        Texture* t = cache.textureAt(slot); // read under the cache's lock
        if (t != nullptr)
            t->releaseDeviceObjects(device);
    }
}

// ---- Animations.

void Model::bindAnimation(const Animation& animation, AnimationBinding& binding, std::string_view onlyName) const
{
    // Names are interned: one text, one pointer.
    const InternedString only(onlyName.empty() ? nullptr : onlyName.data(), static_cast<s32>(onlyName.size()));
    // Interning lets this compare pointers instead of text. An empty onlyName gives a null filter
    // that accepts each target.
    auto named = [&](const Animatable& a) { return only.isNull() || a.animatableName() == only.data(); };
    size_t trackNumber = 0;
    std::string what;
    // A track whose target lacks the property its channel writes is refused
    // (and said so); the others play.
    auto bind = [&](Animatable* object, s32 property, AnimationChannel_float& channel) {
        // Null means that resolveTarget found no part for the track; such a track is dropped
        // without a message.
        if (object != nullptr)
            binding.bindTrack(*object, property, channel, what);
    };
    for (const AnimationTrack& t : animation.tracks) {
        // Counted before the channel test, so the numbers in messages start at 1 and match the
        // track's place in the animation.
        ++trackNumber;
        if (t.channel == nullptr)
            continue;
        const s32 property = static_cast<s32>(t.property);
        // The target field has two meanings: up to the limit it is a position in objectIndex,
        // above it an object kind that is matched together with the target name. A position past
        // the list is skipped.
        if (t.target <= AnimationTrack::kTargetIndexLimit) {
            what = "track " + std::to_string(trackNumber) + " (object " + std::to_string(t.target) + ")";
            if (t.target < static_cast<u32>(objectIndex.count()) && named(*objectIndex[static_cast<s32>(t.target)]))
                bind(objectIndex[static_cast<s32>(t.target)], property, *t.channel);
            continue;
        }
        what = "track " + std::to_string(trackNumber) + " (\"";
        for (s32 i = 0; i < t.targetName.length(); ++i) {
            const char c = t.targetName.data()[i];
            // Bytes outside printable ASCII are shown as '?', so a name containing a line feed
            // cannot break up the message.
            what += c >= 0x20 && c < 0x7F ? c : '?';
        }
        what += "\" of kind " + std::to_string(t.target) + ")";
        const char* targetName = t.targetName.data();
        // There is no early exit: two objects of the same kind and name both receive the track.
        for (Animatable* a : objectIndex) {
            if (static_cast<u32>(a->animatableKind()) == t.target && a->animatableName() == targetName && named(*a)) {
                // A fresh copy for each object, because resolveTarget can change the property
                // number along with the part it returns.
                s32 p = property;
                Animatable* part = a->resolveTarget(p);
                bind(part, p, *t.channel);
            }
        }
        // Second pass for nodes of type id 4144 that objectIndex does not list. The find test
        // keeps a node already handled above from being bound twice.
        for (Space* s : nodes) {
            if (s->typeInfo() != nullptr && s->typeInfo()->id == 4144 &&
                static_cast<u32>(s->animatableKind()) == t.target && s->animatableName() == targetName &&
                ObjectTable::find(objectIndex, static_cast<Animatable*>(s)) < 0 && named(*s)) {
                s32 p = property;
                Animatable* part = s->resolveTarget(p);
                bind(part, p, *t.channel);
            }
        }
    }
}

} // namespace Qd::Fp
