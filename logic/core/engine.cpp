/*
 * Builds and tears down the engine's object graph and drives its lifecycle. Objects enter through
 * createObject and registerObject, which file them by index, name, type and interface; the passes
 * then walk that array and record progress in each object's lifecycle bits, so a repeated pass
 * skips hooks already run. connect fills the two tables that emission reads: the emitter's
 * connectionTable and the engine's connections. Processable objects and their lists point at each
 * other through listPosition and listedIn, and both sides must change together. The memory report
 * tree at the end stands apart from the rest.
 */
#include "logic/core/engine.h"

#include "logic/core/connection.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"

#include <algorithm>
#include <cstdio>

GLStr GLTypeManager::keyText(const Qd::s32& key) const {
    // Both ends are tested because the key indexes the type map directly; a negative or too large
    // key gives the placeholder text.
    if (key < 0)
        return GLStr::fromText("<Unknown type>");
    GLTypeMap& map = GLTypeMap::instance();
    if (key >= map.count())
        return GLStr::fromText("<Unknown type>");
    return map.typeAt(key)->name;
}

GLEngine::GLEngine(Qd::s32 capacityHint, Qd::s32 context) : contextValue(context) {
    terminateStrings = true;
    typeManager.setCapacity(1024);
    interfaceMap.setCapacity(128);
    // The hint scales the tables by integer division: 10000 reserves 10000 objects, 100 resource
    // owners and 1000 after-restore calls. A hint of 0 or less reserves none of these.
    if (capacityHint > 0) {
        objects.setCapacity(capacityHint);
        nameTable.setCapacity(capacityHint);
        connections.setCapacity(capacityHint);
        connectionList.setCapacity(capacityHint);
        resourceOwners.setCapacity(capacityHint / 100);
        afterRestoreCalls.setCapacity(capacityHint / 10);
    }
    random.seedFromClock();
    glRegistryStart();
}

GLEngine::~GLEngine() {
    // Objects live in the engine's block memory, so their destructors must run before freeAll
    // gives that memory back.
    releaseObjects();
    name.clear();
    freeAll();
}

void GLEngine::shutdown() {
    releaseObjects();
    name.clear();
    GLBlockAllocator::shutdown();
}

void GLEngine::releaseObjects() {
    // Every attached object is detached while all the others still exist, since a detach hook may
    // reach a neighbour.
    detachPass();
    // Only the destructor is called, without delete, because the storage belongs to the block
    // allocator.
    for (GLTarget* o : objects)
        o->~GLTarget();
    objects.release();
    // Run-time objects that live on (held elsewhere) no longer reach the engine.
    for (GLTarget* o : runtimeObjects)
        o->engine = nullptr;
    runtimeObjects.release();
    // The lists must outlive the loop above: the destructor of a listed object calls drop on its
    // list. Clearing before the delete resets listedIn in entries that live on, so their own
    // destructors do not reach a deleted list.
    for (GLProcessList* list : processLists) {
        list->clear();
        delete list;
    }
    processLists.release();
    nameTable.release();
    typeManager.release();
    interfaceMap.release();
    connections.release();
    connectionList.release();
    resourceOwners.release();
    afterRestoreCalls.release();
}

// ---- Passes: each walks the objects from index 0 and re-reads the count,
// so objects registered during a pass are visited by it.

void GLEngine::resetPass() {
    time = 0.0f;
    runTime = 0.0f;
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        objects[i]->reset();
}

// Binding has no lifecycle bit, so each run of this pass binds all enabled objects again.
void GLEngine::bindResourcesPass(void*, void*, void*, void*) {
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        if (objects[i]->enabled)
            objects[i]->bindResources();
}

// Disabled objects are created too, unlike in the attach, start and activate passes. The pointer
// is copied out of the array first because a hook that registers objects may make the array grow.
void GLEngine::createPass() {
    for (Qd::s32 i = 0; i < objects.count(); ++i) {
        GLTarget* o = objects[i];
        if (!(o->lifecycle & GLLifeCreated))
            o->onCreate();
        o->lifecycle |= GLLifeCreated;
    }
}

void GLEngine::attachPass() {
    for (Qd::s32 i = 0; i < objects.count(); ++i) {
        GLTarget* o = objects[i];
        if (!o->enabled)
            continue;
        // An object that was disabled during an earlier pass has no bit yet and is attached when
        // the pass next runs with it enabled.
        if (!(o->lifecycle & GLLifeAttached))
            o->attach();
        o->lifecycle |= GLLifeAttached;
    }
}

// The enabled flag is deliberately not tested: an object disabled after it was attached must still
// be detached. Only the attached bit is cleared, so a later attachPass attaches again while
// creation, start and activation are not repeated.
void GLEngine::detachPass() {
    for (Qd::s32 i = 0; i < objects.count(); ++i) {
        GLTarget* o = objects[i];
        if (o->lifecycle & GLLifeAttached)
            o->detach();
        o->lifecycle &= static_cast<Qd::u8>(~GLLifeAttached);
    }
}

void GLEngine::startPass() {
    for (Qd::s32 i = 0; i < objects.count(); ++i) {
        GLTarget* o = objects[i];
        if (!o->enabled)
            continue;
        if (!(o->lifecycle & GLLifeStarted))
            o->onStart();
        o->lifecycle |= GLLifeStarted;
    }
    // Every list an object can join exists from the start, so enabling one
    // during play allocates no list.
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        if (auto* p = dynamic_cast<GLProcessableBase*>(objects[i]); p && p->getListIndex() >= 0)
            getProcessList(p->getListIndex());
}

void GLEngine::activatePass() {
    for (Qd::s32 i = 0; i < objects.count(); ++i) {
        GLTarget* o = objects[i];
        if (!o->enabled)
            continue;
        if (!(o->lifecycle & GLLifeActivated))
            o->onActivate();
        o->lifecycle |= GLLifeActivated;
    }
}

void GLEngine::finalPass() {
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        objects[i]->onFinalPass();
    afterFinalPass();
}

// ---- Objects

void GLEngine::presizeObjects(Qd::s32 n) {
    objects.setCapacity(n);
    nameTable.setCapacity(n);
}

bool GLEngine::registerObject(GLTarget* object, const GLStr& registeredName) {
    // The last index given out is 65534 (0xFFFE), which leaves 0xFFFF free to mean no object.
    if (objects.count() >= MaxObjects) {
        // An index would wrap and name another object.
        glLog("object %.*s refused: more than %d objects", registeredName.length, registeredName.text, MaxObjects);
        object->objectIndex = GLTarget::NoObjectIndex;
        return false;
    }
    // The index is taken before the append, so objects[objectIndex] is the object itself.
    object->objectIndex = static_cast<Qd::u16>(objects.count());
    objects.append(object);
    nameTable.insert(registeredName, object);
    const GLTypeDescriptor* type = object->type;
    // The object is filed under each type of its inheritance chain, which is what lets a lookup by
    // a base type find derived objects. Interfaces are taken from the object's own descriptor
    // only.
    if (!type->noTypeIndex)
        for (const GLTypeDescriptor* t : type->inheritanceChain)
            typeManager.insert(t->registryIndex, object);
    for (const GLStr& i : type->interfaces)
        interfaceMap.insert(i, object);
    return true;
}

GLTarget* GLEngine::createObject(const GLStr& typeName, const GLStr& registeredName, const GLStr& objectName,
                                 bool runHooks) {
    const GLTypeDescriptor* type = nullptr;
    Qd::s32 size = 0;
    if (!GLTypeMap::instance().findType(type, typeName, size) || !type->factory)
        return nullptr;
    // Refused before it is made: a made object's hooks may already have put
    // it into lists, and an unregistered one would be neither run in order,
    // saved nor destroyed.
    if (objects.count() >= MaxObjects) {
        glLog("object %.*s refused: more than %d objects", registeredName.length, registeredName.text, MaxObjects);
        return nullptr;
    }
    GLTarget* object = type->factory(this, type, size, objectName, runHooks);
    // registerObject tests the bound again, as the factory may itself have registered objects
    // since the test above. A refused object is destroyed in place; its block memory stays with
    // the allocator.
    if (object && !registerObject(object, registeredName)) {
        object->~GLTarget();
        return nullptr;
    }
    return object;
}

GLTarget* GLEngine::findObject(const GLStr& registeredName) {
    // "None" is a reserved name for no object, so an object registered under it cannot be found
    // here.
    if (registeredName.equalsText("None"))
        return nullptr;
    GLTarget** found = nameTable.find(registeredName);
    return found ? *found : nullptr;
}

// Compares the object's own name, not the name it was registered under, with a linear search;
// among duplicates the one registered first wins.
GLTarget* GLEngine::findObjectByOwnName(const GLStr& ownName) {
    for (GLTarget* o : objects)
        if (o->name.equals(ownName))
            return o;
    return nullptr;
}

GLTarget* GLEngine::findFirstOfType(Qd::s32 typeIndex, bool) {
    GLTypeManager::Iterator it(typeManager, typeIndex);
    GLTarget* o = nullptr;
    return it.next(o) ? o : nullptr;
}

GLStr GLEngine::copyText(Qd::PureString text) {
    if (!text.data || text.length <= 0)
        return GLStr();
    Qd::u32 n = static_cast<Qd::u32>(text.length);
    // The terminator is allocated but not counted: "abc" takes 4 bytes when strings are
    // terminated, and the returned length is still 3.
    char* copy = static_cast<char*>(allocate(n + (terminateStrings ? 1 : 0)));
    std::memcpy(copy, text.data, n);
    if (terminateStrings)
        copy[n] = 0;
    return GLStr::fromTextRange(copy, text.length);
}

// ---- Connections

bool GLEngine::connect(GLTarget* emitter, Qd::s32 signalIndex, GLTarget* receiver, Qd::s32 functionIndex) {
    // Null objects and bad indexes are refused silently; only engine and type mismatches below add
    // to refusedConnections.
    if (!emitter || !receiver || signalIndex < 0 || functionIndex < 0)
        return false;
    if (signalIndex >= emitter->type->signals.count() || functionIndex >= receiver->type->functions.count())
        return false;
    // The emitter's table indexes this engine's connections, and emission
    // runs the receiver inside the emitter's engine's guards.
    if (emitter->engine != this || receiver->engine != this) {
        ++refusedConnections;
        glLog("connection refused: %.*s -> %.*s: not both objects of this engine", emitter->name.length,
              emitter->name.text, receiver->name.length, receiver->name.text);
        return false;
    }
    const GLSignalDescriptor& s = emitter->type->signals[signalIndex];
    const GLFunctionDescriptor& f = receiver->type->functions[functionIndex];
    // These two values mean a plain handoff, and glValueHandoff changes them when the value must
    // be widened or converted.
    Qd::s8 widen = -1;
    Qd::u8 convert = 0;
    if (!glValueHandoff(s.valueTypeName, f.argumentTypeName, widen, convert)) {
        ++refusedConnections;
        glLog("connection refused: %.*s.%.*s (%.*s) -> %.*s.%.*s (%.*s): value types differ", emitter->name.length,
              emitter->name.text, s.name.length, s.name.text, s.valueTypeName.length, s.valueTypeName.text,
              receiver->name.length, receiver->name.text, f.name.length, f.name.text, f.argumentTypeName.length,
              f.argumentTypeName.text);
        return false;
    }
    // The new index equals the current count, so this bound keeps it below the NotConnected mark.
    if (connections.count() >= MaxConnections) {
        glLog("connection refused: more than %d connections", MaxConnections - 1);
        return false;
    }
    GLConnection c;
    c.receiver = receiver;
    c.signalIndex = static_cast<Qd::u16>(signalIndex);
    c.functionIndex = static_cast<Qd::u16>(functionIndex);
    c.widenFrom = widen;
    c.convert = convert;
    // A plain handoff yields the bytes -1, 0, 1 that glDirectConnection compares as one word with
    // the reserved byte. Anything else sends the emission down the slow path.
    c.direct = widen < 0 && convert == 0 ? 1 : 0;
    c.call = f.call;
    // The object's signals then all test their connection's handoff.
    if (!c.direct)
        emitter->plainSignalCount = 0;
    // The entry is the index the append below will give. Connecting the same signal again
    // overwrites the entry, so a signal reaches one receiver, the last one connected.
    emitter->connectionTable[signalIndex] = static_cast<Qd::u16>(connections.count());
    connections.append(c);
    return true;
}

// ---- Processing lists

GLProcessList& GLEngine::getProcessList(Qd::s32 n) {
    // Creates every missing list up to n, which must not be negative. Lists are held by pointer,
    // so references returned here and the listedIn pointers stay valid when the array grows.
    while (n >= processLists.count()) {
        auto* list = new GLProcessList();
        // One slot per hundred objects: 5000 objects reserve 50 entries, fewer than 100 reserve
        // none.
        Qd::s32 presize = objects.count() / 100;
        if (presize > 0)
            list->items.setCapacity(presize);
        processLists.append(list);
    }
    return *processLists[n];
}

void GLEngine::runProcessList(Qd::s32 n, float dt) {
    // An index without a list is ignored, and no list is created for it.
    if (n >= 0 && n < processLists.count())
        processLists[n]->run(dt);
}

void GLEngine::addAfterRestoreCall(GLTarget* object, AfterRestoreCallback callback) {
    afterRestoreCalls.append(AfterRestoreCall{object, callback});
}

void GLEngine::addRuntimeObject(GLTarget* object) { runtimeObjects.append(object); }

void GLEngine::forgetObject(GLTarget* object) {
    // Compacts in place and keeps the order: forgetting A in A, B, A, C leaves B, C.
    Qd::s32 out = 0;
    for (Qd::s32 i = 0; i < afterRestoreCalls.count(); ++i)
        if (afterRestoreCalls[i].object != object)
            afterRestoreCalls[out++] = afterRestoreCalls[i];
    afterRestoreCalls.truncate(out);
    // Emptied in place (the emitters' tables keep their entries); the call
    // does nothing, so an emission that does not test the entry stays safe.
    for (GLConnection& c : connections)
        if (c.receiver == object) {
            c = GLConnection{};
            c.call.function = &GLTarget::noReceiver;
        }
    for (Qd::s32 i = runtimeObjects.count() - 1; i >= 0; --i)
        if (runtimeObjects[i] == object) {
            // The last entry fills the gap, so the order of run-time objects is not kept.
            runtimeObjects[i] = runtimeObjects[runtimeObjects.count() - 1];
            runtimeObjects.truncate(runtimeObjects.count() - 1);
            break;
        }
}

void GLEngine::setSeed(Qd::u32 value) {
    // The field records seeds set here only; the clock seeding in the constructor leaves it at 0.
    seed = value;
    random.seed(value);
}

void GLProcessList::run(float dt) {
    scratch.clear();
    bool dropped = false;
    // The count is read again each round so that entries appended by process are reached in the
    // same run. Nothing is removed during this loop, because removal would shift the indexes it is
    // using.
    for (Qd::s32 i = 0; i < items.count(); ++i) {
        GLProcessableBase* p = items[i];
        if (!p)
            dropped = true;
        else if (p->active)
            p->process(dt);
        else
            scratch.append(p);
        // An entry destroyed by an earlier one's processing is seen as empty.
    }
    // With no inactive or emptied entry the positions are already right, and the second walk is
    // skipped.
    if (scratch.empty() && !dropped)
        return;
    // Entries that were inactive when reached and are still inactive leave
    // the list; the others keep their order. The scratch entries are in list
    // order, so one walk matches them.
    Qd::s32 out = 0, j = 0;
    // With A, B, C and B inactive, scratch holds B; A stays at 0 and C moves from 2 to 1. If C's
    // processing enabled B again, B matches scratch but is active and keeps its place. An entry
    // that disabled itself while being processed is not in scratch, so it leaves in the next run
    // at the earliest.
    for (Qd::s32 i = 0; i < items.count(); ++i) {
        GLProcessableBase* p = items[i];
        if (!p)
            continue;
        // Skips scratch slots that drop emptied; stopping at one would leave all later inactive
        // entries unmatched.
        while (j < scratch.count() && !scratch[j])
            ++j;
        if (j < scratch.count() && scratch[j] == p) {
            ++j;
            if (!p->active) {
                p->listPosition = -1;
                p->listedIn = nullptr;
                continue;
            }
        }
        p->listPosition = out;
        items[out++] = p;
    }
    items.truncate(out);
    scratch.clear();
}

// Entries are unhooked before the arrays are emptied, so that their destructors no longer call
// this list. Their active byte is left alone; refreshProcess clears it before enabling, which lets
// such an entry be listed again.
void GLProcessList::clear() {
    for (GLProcessableBase* p : items)
        if (p) {
            p->listPosition = -1;
            p->listedIn = nullptr;
        }
    items.clear();
    scratch.clear();
}

void GLProcessList::drop(GLProcessableBase* entry) {
    // The stored position is a shortcut and is trusted only if the slot really holds the entry;
    // otherwise the whole list is searched.
    Qd::s32 at = entry->listPosition;
    if (at >= 0 && at < items.count() && items[at] == entry) {
        items[at] = nullptr;
    } else {
        for (GLProcessableBase*& p : items)
            if (p == entry)
                p = nullptr;
    }
    // A destroyed entry never matches the scratch walk of a running list.
    for (GLProcessableBase*& p : scratch)
        if (p == entry)
            p = nullptr;
    entry->listPosition = -1;
    entry->listedIn = nullptr;
}

// ---- GLProcessableBase

void GLProcessableBase::enableProcess() {
    *processEnabledFlag() = 1;
    GLProcessList& list = getEngine()->getProcessList(getListIndex());
    // A disabled entry keeps its slot until the list next runs. Testing the position as well
    // prevents a second slot, and so double processing, when it is enabled again before that.
    if (!active && listPosition < 0) {
        listPosition = list.items.count();
        list.items.append(this);
        listedIn = &list;
    }
    active = 1;
}

GLProcessableBase::~GLProcessableBase() {
    // The list is reached through the stored pointer because getEngine and getListIndex are pure
    // virtual here, and the derived part that implements them is already destroyed.
    if (listedIn)
        listedIn->drop(this);
}

void GLProcessableBase::disableProcess() {
    *processEnabledFlag() = 0;
    // The list is not touched, which makes this callable from within process; GLProcessList::run
    // removes the entry later.
    active = 0;
}

void GLProcessableBase::refreshProcess() {
    if (busy)
        return;
    // Stops recursion when an overridden enableProcess calls back into refreshProcess.
    busy = 1;
    *processEnabledFlag() = 0;
    // Cleared first because enableProcess lists only an inactive entry.
    active = 0;
    if (*originalProcessEnabledFlag())
        enableProcess();
    busy = 0;
}

void GLProcessableBase::registerAfterRestore(GLTarget* self) {
    *originalProcessEnabledFlag() = *processEnabledFlag();
    self->engine->addAfterRestoreCall(self, &GLProcessableBase::reapplyAfterRestore);
}

void GLProcessableBase::reapplyAfterRestore(GLTarget* object) {
    // The callback receives a GLTarget, so this is a cast across to the sibling base; it gives
    // null for an object that is not processable.
    auto* p = dynamic_cast<GLProcessableBase*>(object);
    if (!p)
        return;
    Qd::u8 f = *p->processEnabledFlag();
    // Both bytes are first set to the opposite of the restored value, so the call below is a real
    // change. With a restored 1, active becomes 0 and enableProcess can list the object; a mere
    // copy into active would leave it unlisted.
    p->active = f ? 0 : 1;
    *p->processEnabledFlag() = f ? 0 : 1;
    if (f)
        p->enableProcess();
    else
        p->disableProcess();
}

// ---- Memory report

GLMemoryReportNode::~GLMemoryReportNode() {
    // Each node owns its children, so deleting one frees its whole subtree.
    for (Qd::s32 i = 0; i < children.count(); ++i)
        delete children.at(i).value;
}

GLMemoryReportNode& GLMemoryReportNode::child(const GLStr& childName) {
    if (GLMemoryReportNode** found = children.find(childName))
        return **found;
    auto* node = new GLMemoryReportNode();
    node->name.assign(childName.text, childName.length);
    node->parent = this;
    // The key is the node's own name, set just above, rather than the caller's string.
    children.insert(node->name, node);
    return *node;
}

void GLMemoryReportNode::addSample(Qd::u32 n) {
    ++count;
    ownBytes += n;
    // The walk starts at the node itself: 16 bytes added to a grandchild of the root raise three
    // totals by 16, but only one ownBytes.
    for (GLMemoryReportNode* p = this; p; p = p->parent)
        p->totalBytes += n;
}

void GLMemoryReportNode::prune() {
    GLMap<GLStr, GLMemoryReportNode*> kept;
    for (Qd::s32 i = 0; i < children.count(); ++i) {
        GLMemoryReportNode* c = children.at(i).value;
        // Totals include all descendants, so a zero here means the whole subtree holds no bytes
        // and can go at once.
        if (c->totalBytes == 0) {
            delete c;
            continue;
        }
        c->prune();
        kept.insert(c->name, c);
    }
    children = kept;
}

void GLMemoryReportNode::writeReport(std::string& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out += "  ";
    char line[256];
    // A node that only groups others has no samples, and the test avoids dividing by zero. The
    // average uses the total with descendants and rounds down: 3 samples and 100 bytes print as
    // 3*33=100.
    Qd::u32 each = count ? totalBytes / count : 0;
    std::snprintf(line, sizeof line, "%.*s : %u*%u=%u Bytes\n", name.length, name.text, count, each, totalBytes);
    out += line;
    GLArray<GLMemoryReportNode*> sorted;
    for (Qd::s32 i = 0; i < children.count(); ++i)
        sorted.append(children.at(i).value);
    // Sorts a separate array of pointers, leaving the map as it is; the stable sort keeps children
    // of equal total in map order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GLMemoryReportNode* a, const GLMemoryReportNode* b) { return a->totalBytes > b->totalBytes; });
    for (GLMemoryReportNode* c : sorted)
        c->writeReport(out, depth + 1);
}
