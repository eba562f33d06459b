/*
 * Keeps one name-to-record entry per logic type, and finds types and creates objects by name.
 * Start-up calls the registered getters in order, sorts the entries by name and stores each
 * position in its record as registryIndex. Inserting marks the map dirty and lookups sort before
 * they search, so the two may alternate. findType also accepts names with a size in them, and
 * createObject passes that size to the type's factory.
 */
#include "logic/core/type_map.h"

#include "logic/core/logic_log.h"
#include "logic/core/type_descriptor.h"
#include "os/core/debug.h"

#include <algorithm>

namespace {
// Sorting and binary search share this order; with two different comparisons lowerBound would miss
// entries.
int compareNames(const GLStr& a, const GLStr& b) { return Qd::qdStringCompare(a.view(), b.view()); }
} // namespace

// ---- GLTypeRegistrar

GLTypeRegistrar& GLTypeRegistrar::instance() {
    static GLTypeRegistrar registrar;
    return registrar;
}

void GLTypeRegistrar::add(GLTypeGetter getter) {
    // The message spells out the value of Capacity, so the two must change together.
    if (getters_.count() >= Capacity)
        Qd::osFatal("more than 512 logic types registered: the type registrar's table is full");
    getters_.append(getter);
}

void GLTypeRegistrar::reset() {
    getters_.clear();
    done = 0;
}

bool GLTypeRegistrar::contains(GLTypeGetter getter) const {
    for (GLTypeGetter g : getters_)
        if (g == getter)
            return true;
    return false;
}

// ---- GLTypeMap

GLTypeMap::GLTypeMap() { entries_.setCapacity(256); }

GLTypeMap& GLTypeMap::instance() {
    static GLTypeMap* map = new GLTypeMap();
    return *map;
}

// The returned position holds only until the next sort. Repeating a name with the same record
// gives -1 without a log line.
Qd::s32 GLTypeMap::insert(const GLStr& typeName, GLTypeDescriptor* record) {
    // A second type under a name already taken would make lookups pick one
    // of the two at random: the first registration keeps the name.
    for (Qd::s32 i = 0; i < entries_.count(); ++i) {
        if (entries_[i].name.equals(typeName)) {
            if (entries_[i].record != record)
                glLog("type '%.*s' is already registered; the second registration is refused", typeName.length,
                      typeName.text);
            return -1;
        }
    }
    Entry e{typeName, record};
    entries_.append(e);
    dirty_ = 1;
    return entries_.count() - 1;
}

void GLTypeMap::sortIfDirty() {
    if (!dirty_)
        return;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return compareNames(a.name, b.name) < 0; });
    dirty_ = 0;
}

// Gives the first position whose name is not below typeName, or count() when there is none. Among
// A, C and E, a search for D ends at 2, the place of E, so the caller must still test for
// equality.
Qd::s32 GLTypeMap::lowerBound(const GLStr& typeName) {
    sortIfDirty();
    Qd::s32 lo = 0, hi = entries_.count();
    while (lo < hi) {
        Qd::s32 mid = lo + (hi - lo) / 2;
        if (compareNames(entries_[mid].name, typeName) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const GLTypeDescriptor* GLTypeMap::findExact(const GLStr& typeName) {
    Qd::s32 i = lowerBound(typeName);
    if (i < entries_.count() && entries_[i].name.equals(typeName))
        return entries_[i].record;
    return nullptr;
}

Qd::s32 GLTypeMap::findTypeIndex(const GLStr& typeName) {
    const GLTypeDescriptor* t = findExact(typeName);
    return t ? t->registryIndex : -1;
}

GLTypeDescriptor* GLTypeMap::typeAt(Qd::s32 i) {
    sortIfDirty();
    return entries_[i].record;
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal value of a digit run, saturated so that no run can overflow.
Qd::s32 digitValue(const char* d, Qd::s32 n) {
    Qd::s64 v = 0;
    for (Qd::s32 i = 0; i < n; ++i) {
        v = v * 10 + (d[i] - '0');
        // 70000 passes the limit at its fifth digit and gives 65535.
        if (v > 0xFFFF)
            return 0xFFFF;
    }
    return static_cast<Qd::s32>(v);
}
} // namespace

bool GLTypeMap::findType(const GLTypeDescriptor*& record, const GLStr& typeName, Qd::s32& instanceSize) {
    record = nullptr;
    instanceSize = 0;
    const char* t = typeName.text;
    Qd::s32 len = typeName.length;

    // Candidate names c1, c2 as {text, length} views; c2 may be composed.
    GLStr c1 = typeName, c2 = typeName;
    char composed[512];
    Qd::s32 s = 0;

    Qd::s32 x = -1;
    for (Qd::s32 i = len - 1; i > 0; --i)
        if (t[i] == 'X') {
            x = i;
            break;
        }
    if (x > 0) {
        Qd::s32 digitsStart = x + 1, digitsEnd = digitsStart;
        while (digitsEnd < len && isDigit(t[digitsEnd]))
            ++digitsEnd;
        if (digitsEnd > digitsStart) {
            s = digitValue(t + digitsStart, digitsEnd - digitsStart);
            if (digitsEnd == len) {
                // GateX16 gives size 16 and the candidates Gate and GateX.
                c1 = GLStr::fromTextRange(t, x);
                c2 = GLStr::fromTextRange(t, x + 1);
            } else {
                // prefix + rest + "X", and prefix + rest
                Qd::s32 restLen = len - digitsEnd;
                // FooX4Bar gives size 4 and the candidates FooBarX and FooBar. The added 1 is room
                // for the X; a name too long for the buffer is tried only as it stands.
                if (x + restLen + 1 <= static_cast<Qd::s32>(sizeof composed)) {
                    std::memcpy(composed, t, static_cast<size_t>(x));
                    std::memcpy(composed + x, t + digitsEnd, static_cast<size_t>(restLen));
                    composed[x + restLen] = 'X';
                    c2 = GLStr::fromTextRange(composed, x + restLen + 1);
                    c1 = GLStr::fromTextRange(composed, x + restLen);
                }
            }
        }
    } else {
        // Without an X past the first character, trailing digits are the size: Gate12 becomes Gate
        // with size 12.
        Qd::s32 end = len;
        while (end > 0 && isDigit(t[end - 1]))
            --end;
        if (end < len) {
            s = digitValue(t + end, len - end);
            c1 = c2 = GLStr::fromTextRange(t, end);
        }
    }

    // The full name wins, so a type registered with digits in its name is found as itself; s still
    // carries the parsed number.
    const GLTypeDescriptor* found = findExact(typeName);
    if (!found)
        found = findExact(c2);
    if (!found)
        found = findExact(c1);
    if (!found)
        return false;
    // No size in the name, or a size of 0, selects the type's first listed size.
    if (s == 0 && !found->instanceSizes.empty())
        s = found->instanceSizes[0];
    record = found;
    instanceSize = s;
    return true;
}

// Types present in version v get consecutive numbers in name order: minimum versions 1, 5 and 1
// with v = 3 give 0, -1 and 1. The numbers live in the records, so each call replaces the previous
// ones.
void GLTypeMap::numberTypesForVersion(Qd::u32 v) {
    sortIfDirty();
    Qd::s32 n = 0;
    for (Entry& e : entries_) {
        if (v < e.record->minVersion)
            e.record->versionNumber = -1;
        else
            e.record->versionNumber = n++;
    }
}

const GLTypeDescriptor* GLTypeMap::findTypeByVersionNumber(Qd::s32 n) {
    sortIfDirty();
    for (Entry& e : entries_)
        if (e.record->versionNumber == n)
            return e.record;
    return nullptr;
}

GLTarget* GLTypeMap::createObject(GLEngine* engine, const GLStr& typeName, const GLStr& objectName, bool runHooks) {
    const GLTypeDescriptor* type = nullptr;
    Qd::s32 size = 0;
    if (!findType(type, typeName, size) || !type->factory)
        return nullptr;
    return type->factory(engine, type, size, objectName, runHooks);
}

void GLTypeMap::shutdown() {
    // The map holds only pointers to the records, so they are reset before the entries go.
    for (Entry& e : entries_) {
        if (e.record->builtFlag)
            *e.record->builtFlag = 0;
        e.record->resetMembers();
    }
    entries_.release();
    dirty_ = 0;
}

// ---- Registry start-up

void glRegistryStart(GLTypeRegistrar& registrar) {
    if (registrar.done)
        return;
    for (Qd::s32 i = 0; i < registrar.count(); ++i)
        registrar.at(i)();
    GLTypeMap& map = GLTypeMap::instance();
    map.sortIfDirty();
    // The index is the place in name order, not in registration order, so a new type shifts every
    // type whose name sorts after it.
    for (Qd::s32 i = 0; i < map.count(); ++i)
        map.typeAt(i)->registryIndex = i;
}

void glRegistryStart() {
    GLTypeRegistrar& registrar = GLTypeRegistrar::instance();
    static bool listed = false;
    if (!listed) {
        // The core list, unless the program's list already put it first.
        listed = true;
        // Gathering the core list in a temporary registrar lets each getter be checked first; one
        // already present keeps its place.
        GLTypeRegistrar core;
        glRegisterProgramTypes(core);
        for (Qd::s32 i = 0; i < core.count(); ++i)
            if (!registrar.contains(core.at(i)))
                registrar.add(core.at(i));
    }
    glRegistryStart(registrar);
}

bool glTypeIsA(const GLStr& baseName, const GLStr& derivedName) {
    if (baseName.equals(derivedName))
        return true;
    GLTypeMap& map = GLTypeMap::instance();
    const GLTypeDescriptor* t = map.findExact(derivedName);
    // When PChild is not registered itself, PBase and PChild are compared as Base and Child; both
    // names need the leading P and at least one more character.
    if (!t && derivedName.length > 1 && baseName.length > 1 && derivedName.text[0] == 'P' && baseName.text[0] == 'P') {
        GLStr b = GLStr::fromTextRange(baseName.text + 1, baseName.length - 1);
        GLStr d = GLStr::fromTextRange(derivedName.text + 1, derivedName.length - 1);
        t = map.findExact(d);
        return t && t->inheritsFrom(b);
    }
    return t && t->inheritsFrom(baseName);
}
