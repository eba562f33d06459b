/*
 * Builds the run-time records of the logic types. A builder copies the base type's record into the
 * new one, resets what belongs to the base alone and appends members behind the inherited ones, so
 * an inherited member starts with the index it had in the base. Publishing then applies the order
 * hints, adds the record to its own inheritance chain and enters it into the type map. A base must
 * be published before a derived builder copies it, or the derived chain would lack it.
 */
#include "logic/core/type_descriptor.h"

#include "logic/core/block_allocator.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "logic/providers/value_provider.h"

#include <algorithm>
#include <cstdio>

void GLPropertyDescriptor::init(Qd::s32 id_, const GLStr& family, Qd::s32 element, const GLStr& name_,
                                GLMemberCall setter_, GLMemberCall getter_, GLPropertyValueProviderBase* provider_,
                                Qd::u32 flags_, Qd::u32 minV, Qd::u32 maxV) {
    id = id_;
    familyName = family;
    elementIndex = element;
    name = name_;
    setter = setter_;
    getter = getter_;
    provider = provider_;
    flags = flags_;
    // Cleared first, so a descriptor without a provider ends up with an empty type name.
    valueTypeName.clear();
    if (provider)
        provider->getTypeName(valueTypeName);
    minVersion = minV;
    maxVersion = maxV;
}

// Both windows include their ends and both must hold: with a type window of 2 to 5 and a property
// window from 4 upwards, the property is saved in versions 4 and 5. The type is passed in because
// an inherited property is judged by the window of the record that holds it.
bool GLPropertyDescriptor::isSavedInVersion(const GLTypeDescriptor& type, Qd::u32 v) const {
    return (flags & GLPropertySaved) && type.minVersion <= v && v <= type.maxVersion && minVersion <= v &&
           v <= maxVersion;
}

GLStr glMemberTypeName(const char* typeName) {
    // A null name also means void, so a member without a value can be declared with null.
    if (!typeName || std::strcmp(typeName, "GLVoid") == 0)
        return GLStr::fromText("void");
    return GLStr::fromText(typeName);
}

void GLFunctionDescriptor::init(Qd::s32 id_, const GLStr& family, Qd::s32 element, const GLStr& name_,
                                GLMemberCall call_, const GLStr& argType) {
    id = id_;
    familyName = family;
    elementIndex = element;
    name = name_;
    call = call_;
    // Repeats the replacement made by glMemberTypeName() for callers that pass a string object
    // directly.
    argumentTypeName = argType.equalsText("GLVoid") ? GLStr::fromText("void") : argType;
}

void GLSignalDescriptor::init(Qd::s32 id_, const GLStr& family, Qd::s32 element, const GLStr& name_,
                              const GLStr& valueType) {
    id = id_;
    familyName = family;
    elementIndex = element;
    name = name_;
    valueTypeName = valueType.equalsText("GLVoid") ? GLStr::fromText("void") : valueType;
}

const GLTypeDescriptor& GLTypeDescriptor::getBlank() {
    // A local static is constructed on first use, so builders that run during static
    // initialisation can rely on it.
    static GLTypeDescriptor blank;
    return blank;
}

void GLTypeDescriptor::setInstanceSizes(std::initializer_list<Qd::s32> sizes) {
    // Replaces the list, so sizes copied from the base do not mix with the new ones.
    instanceSizes.release();
    for (Qd::s32 s : sizes)
        instanceSizes.append(s);
}

bool GLTypeDescriptor::inheritsFrom(const GLStr& typeName) const {
    // The record itself joins the chain in publish(); before that its own name is not found here.
    for (const GLTypeDescriptor* t : inheritanceChain)
        if (t->name.equals(typeName))
            return true;
    return false;
}

void GLTypeDescriptor::applyOrderHints() {
    Qd::s32 n = properties.count();
    if (orderHints.empty() || n == 0)
        return;
    GLArray<Qd::s64> keys;
    keys.setCapacity(n);
    // An unmoved property gets id * 1001, which leaves gaps for moved ones between neighbours. The
    // spacing relies on ids below 1000.
    for (Qd::s32 i = 0; i < n; ++i)
        keys.append(static_cast<Qd::s64>(properties[i].id) * 1001);
    bool changed = false;
    for (const GLPropertyOrderHint& hint : orderHints) {
        Qd::s64 anchorKey = -1;
        for (Qd::s32 i = 0; i < n; ++i)
            if (properties[i].familyName.equals(hint.anchor)) {
                anchorKey = static_cast<Qd::s64>(properties[i].id) * 1000;
                break;
            }
        Qd::s64 k = 0;
        for (Qd::s32 i = 0; i < n; ++i)
            if (properties[i].familyName.equals(hint.moved)) {
                // Element k of the moved family lands beside the property k places after the first
                // anchor. With anchors at ids 2 and 3 (keys 2002 and 3003), moved ids 7 and 8 get
                // 2007 and 3008, so the order is 2, 7, 3, 8. The sums use the ids and not the
                // changed keys, so one hint does not shift another, and for a family moved twice
                // the last hint counts.
                Qd::s64 key = properties[i].id + k * 1000 + anchorKey;
                if (key != keys[i]) {
                    keys[i] = key;
                    changed = true;
                }
                ++k;
            }
    }
    if (!changed)
        return;
    GLArray<Qd::s32> order;
    for (Qd::s32 i = 0; i < n; ++i)
        order.append(i);
    // Positions are sorted instead of the descriptors, because keys is indexed by the old
    // position.
    std::stable_sort(order.begin(), order.end(), [&](Qd::s32 a, Qd::s32 b) { return keys[a] < keys[b]; });
    GLArray<GLPropertyDescriptor> sorted;
    sorted.setCapacity(n);
    for (Qd::s32 i = 0; i < n; ++i) {
        GLPropertyDescriptor& p = sorted.append(properties[order[i]]);
        // Keeps the id equal to the position in the list. Indexes returned by property() before
        // this point still refer to the old order.
        p.id = i;
    }
    properties = sorted;
}

Qd::s32 GLTypeDescriptor::publish() {
    if (builtFlag)
        *builtFlag = 1;
    applyOrderHints();
    // The copied chain already ends with the base, so the order is root first and this record
    // last. Call it once per record, as a second call would append it again. The chain and the map
    // hold its address, so the record must stay where it is.
    inheritanceChain.append(this);
    return GLTypeMap::instance().insert(name, this);
}

// Name, factory, flags, version window and built byte are left as they are.
void GLTypeDescriptor::resetMembers() {
    instanceSizes.release();
    inheritanceChain.release();
    functions.release();
    signals.release();
    properties.release();
    interfaces.release();
    orderHints.release();
}

// ---- GLTypeBuilder

GLTypeBuilder::GLTypeBuilder(GLTypeDescriptor& record, Qd::u8& builtFlag, const GLTypeDescriptor& base)
    : record_(record) {
    // Brings in the base's members, chain, interfaces, sizes, factory and version window, which
    // stay in force unless the builder changes them.
    record_ = base;
    // The copied pointer refers to the base's byte, so without this line publishing would mark the
    // wrong type as built.
    record_.builtFlag = &builtFlag;
    record_.registryIndex = -1;
    record_.versionNumber = -1;
    record_.variantNamePattern.clear();
    // The blank record is abstract, so this makes a root type concrete too unless abstract(true)
    // is called.
    record_.abstract = 0;
    record_.noTypeIndex = 0;
    record_.valueClass = 0;
    // The base's hints were applied when it was published and its properties are copied in that
    // order, so they must not run again.
    record_.orderHints.release();
}

GLTypeBuilder& GLTypeBuilder::name(const char* typeName) {
    record_.name = GLStr::fromText(typeName);
    return *this;
}
GLTypeBuilder& GLTypeBuilder::factory(GLFactory f) {
    record_.factory = f;
    return *this;
}
GLTypeBuilder& GLTypeBuilder::abstract(bool on) {
    record_.abstract = on ? 1 : 0;
    return *this;
}
// Replaces the window taken over from the base; both ends are included.
GLTypeBuilder& GLTypeBuilder::versions(Qd::u32 minVersion, Qd::u32 maxVersion) {
    record_.minVersion = minVersion;
    record_.maxVersion = maxVersion;
    return *this;
}
GLTypeBuilder& GLTypeBuilder::variantNamePattern(const char* pattern) {
    record_.variantNamePattern = GLStr::fromText(pattern);
    return *this;
}
GLTypeBuilder& GLTypeBuilder::noTypeIndex(bool on) {
    record_.noTypeIndex = on ? 1 : 0;
    return *this;
}
GLTypeBuilder& GLTypeBuilder::valueClass(bool on) {
    record_.valueClass = on ? 1 : 0;
    return *this;
}
GLTypeBuilder& GLTypeBuilder::sizes(std::initializer_list<Qd::s32> offered) {
    record_.setInstanceSizes(offered);
    return *this;
}
GLTypeBuilder& GLTypeBuilder::interface(const char* interfaceName) {
    record_.interfaces.append(GLStr::fromText(interfaceName));
    return *this;
}
// Takes effect in publish(), so the families named may be added after this call.
GLTypeBuilder& GLTypeBuilder::orderHint(const char* anchor, const char* moved) {
    GLPropertyOrderHint hint;
    hint.anchor = GLStr::fromText(anchor);
    hint.moved = GLStr::fromText(moved);
    record_.orderHints.append(hint);
    return *this;
}

GLStr glFamilyMemberName(const char* family, Qd::s32 index) {
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, "%s%d", family, static_cast<int>(index));
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted to write, so a longer name is cut to the 255
    // characters that are in the buffer.
    if (n >= static_cast<int>(sizeof buffer))
        n = sizeof buffer - 1;
    // The buffer ends with this function while the name is kept in the record, so the text moves
    // to allocated memory, with one byte more for the terminating zero.
    GLBlockAllocator& a = glGlobalAllocator();
    char* text = static_cast<char*>(a.allocate(static_cast<Qd::u32>(n) + 1));
    std::memcpy(text, buffer, static_cast<size_t>(n));
    text[n] = 0;
    return GLStr::fromTextRange(text, n);
}

Qd::s32 GLTypeBuilder::property(const char* propertyName, GLPropertyValueProviderBase* provider,
                                GLMemberCall::Thunk setter, GLMemberCall::Thunk getter, Qd::u32 flags,
                                Qd::u32 minVersion, Qd::u32 maxVersion) {
    // The count before the append is the index of the new entry. A single member has element index
    // -1 and its own name as family name, which lets order hints match it as well.
    Qd::s32 id = record_.properties.count();
    GLPropertyDescriptor& p = record_.properties.emplace();
    GLStr n = GLStr::fromText(propertyName);
    p.init(id, n, -1, n, GLMemberCall{nullptr, setter, GLMemberCall::NoIndex},
           GLMemberCall{nullptr, getter, GLMemberCall::NoIndex}, provider, flags, minVersion, maxVersion);
    return id;
}

Qd::s32 GLTypeBuilder::propertyFamily(const char* family, Qd::s32 count, GLPropertyValueProviderBase* provider,
                                      GLMemberCall::Thunk setter, GLMemberCall::Thunk getter, Qd::u32 flags,
                                      Qd::u32 minVersion, Qd::u32 maxVersion) {
    // With 10 properties present, a family of 3 gets ids 10 to 12 and 10 is returned. A count of 0
    // adds nothing, and the index returned then belongs to the next property added.
    Qd::s32 first = record_.properties.count();
    GLStr f = GLStr::fromText(family);
    for (Qd::s32 i = 0; i < count; ++i) {
        GLPropertyDescriptor& p = record_.properties.emplace();
        // The elements share one setter and one getter, and this index tells the calls apart. It
        // is stored in 16 bits, so the count must fit them.
        auto index = static_cast<Qd::u16>(i);
        p.init(first + i, f, i, glFamilyMemberName(family, i), GLMemberCall{nullptr, setter, index},
               GLMemberCall{nullptr, getter, index}, provider, flags, minVersion, maxVersion);
    }
    return first;
}

Qd::s32 GLTypeBuilder::function(const char* functionName, const char* argumentType, GLMemberCall::Thunk call) {
    // Functions are numbered in a list of their own, apart from properties and signals.
    Qd::s32 id = record_.functions.count();
    GLStr n = GLStr::fromText(functionName);
    record_.functions.emplace().init(id, n, -1, n, GLMemberCall{nullptr, call, GLMemberCall::NoIndex},
                                     glMemberTypeName(argumentType));
    return id;
}

Qd::s32 GLTypeBuilder::functionFamily(const char* family, Qd::s32 count, const char* argumentType,
                                      GLMemberCall::Thunk call) {
    Qd::s32 first = record_.functions.count();
    GLStr f = GLStr::fromText(family);
    for (Qd::s32 i = 0; i < count; ++i)
        record_.functions.emplace().init(first + i, f, i, glFamilyMemberName(family, i),
                                         GLMemberCall{nullptr, call, static_cast<Qd::u16>(i)},
                                         glMemberTypeName(argumentType));
    return first;
}

Qd::s32 GLTypeBuilder::signal(const char* signalName, const char* valueType) {
    Qd::s32 id = record_.signals.count();
    GLStr n = GLStr::fromText(signalName);
    // A signal carries a value type but no member call.
    record_.signals.emplace().init(id, n, -1, n, glMemberTypeName(valueType));
    return id;
}

Qd::s32 GLTypeBuilder::signalFamily(const char* family, Qd::s32 count, const char* valueType) {
    Qd::s32 first = record_.signals.count();
    GLStr f = GLStr::fromText(family);
    for (Qd::s32 i = 0; i < count; ++i)
        record_.signals.emplace().init(first + i, f, i, glFamilyMemberName(family, i), glMemberTypeName(valueType));
    return first;
}
