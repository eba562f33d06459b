/*
 * Implements a fixed-capacity array block holding integers, floats or texts, driven through
 * functions and answering through signals. A Pointer that wraps at instanceSize links set, get and
 * pop: set writes at it and steps on, get reads and steps on, pop steps back, reads and empties.
 * Items are also reached by index, and reading an item with no value gives "noItem" instead of
 * "item". onStart copies the items into initialItems, which reset puts back, so onStart has to run
 * before a reset can restore the configured contents. The build functions register the properties,
 * functions and signals of each type.
 */
#include "logic/blocks/array_block.h"

#include "engine/core/exception.h"
#include "logic/core/gl_interface.h"
#include "logic/core/text_helpers.h"
#include "logic/providers/scalar_providers.h"

namespace {
// Empty items and the tests of the three readers. For floats "idx" sees only
// -FLT_MAX as empty, "get" everything below -FLT_MAX/2 and "pop" everything
// not above it (so a NaN item is empty for "pop" alone).
enum class Reader { Idx, Get, Pop };

template <class T>
T emptyItem() {
    if constexpr (std::is_same_v<T, Qd::s64>)
        return GLUnsetInt64;
    else if constexpr (std::is_same_v<T, float>)
        return GLUnsetFloat;
    else
        return GLUcs2();
}

bool isEmpty(Qd::s64 v, Reader) { return v == GLUnsetInt64; }
// The readers differ only for floats near the bottom of the range: an item of 0.75 * -FLT_MAX
// counts as a value for "idx" but is empty for "get" and "pop", and one of exactly -FLT_MAX/2 is
// empty for "pop" alone.
bool isEmpty(float v, Reader r) {
    switch (r) {
    case Reader::Idx:
        return v == GLUnsetFloat;
    case Reader::Get:
        return v < GLHalfUnsetFloat;
    case Reader::Pop:
        break;
    }
    return !(v > GLHalfUnsetFloat);
}
bool isEmpty(const GLUcs2& v, Reader) { return v.length == 0; }

GLUcs2 widen(const GLStr& s) {
    GLUcs2 u;
    u.assignChars(s.text, s.length);
    return u;
}

// Text read as a number; a text that is not one reads as 0.
Qd::s32 textToInt(const GLUcs2& t) {
    try {
        return t.view().toInt();
    } catch (const Qd::NumberParseException&) {
        return 0;
    }
}
double textToDouble(const GLUcs2& t) {
    try {
        return t.view().toDouble();
    } catch (const Qd::NumberParseException&) {
        return 0.0;
    }
}
} // namespace

// ---- ArrayBase

Qd::s32 ArrayBase::pointerItem() const {
    // Needs instanceSize above 0, since it divides by it; get, pop and set return early on an
    // empty array. The remainder takes the sign of Pointer, so a negative one is lifted by the
    // size: with 5 items, Pointer -1 gives remainder -1 and item 4.
    Qd::s64 n = instanceSize;
    Qd::s64 r = Pointer % n;
    return static_cast<Qd::s32>(r < 0 ? r + n : r);
}

void ArrayBase::movePointer(Qd::s64 p) {
    // Without items there is nothing to point at: the Pointer stays 0.
    if (instanceSize == 0) {
        Pointer = 0;
        glSignalInt(this, SigPointer, Pointer);
        return;
    }
    // With 5 items, p = 5 stores 0 and raises "pointer" then "overflow"; p = -1 stores 4 and
    // raises "pointer" then "underflow". Both tests use the requested p, not the wrapped Pointer,
    // so they still hold if a receiver of "pointer" changes it. A jump past several lengths, such
    // as 12, raises "overflow" once.
    Qd::s64 n = instanceSize;
    Qd::s64 r = p % n;
    Pointer = r < 0 ? r + n : r;
    glSignalInt(this, SigPointer, Pointer);
    if (p < 0)
        glSignalVoid(this, SigUnderflow);
    if (p >= n)
        glSignalVoid(this, SigOverflow);
}

void ArrayBase::build(GLTypeBuilder& b) {
    static GLInt64PVP pointerP;
    pointerP.setDefault(0);
    b.name("ArrayBase").factory(&glBoundedFactory<ArrayBase, Capacity>).abstract(false).versions(0, GLAllVersions);
    b.property("Pointer", &pointerP, &glSetField<&ArrayBase::Pointer>, &glGetField<&ArrayBase::Pointer>, GLFlagsSaved);
    b.function("idx", "Qd::s64", &glCall<&ArrayBase::idx>);
    b.function("setPointer", "Qd::s64", &glCall<&ArrayBase::setPointer>);
    b.function("get", "void", &glCall<&ArrayBase::get>);
    b.function("pop", "void", &glCall<&ArrayBase::pop>);
    b.function("shiftUp", "void", &glCall<&ArrayBase::shiftUp>);
    b.function("shiftDown", "void", &glCall<&ArrayBase::shiftDown>);
    b.function("deleteItem", "Qd::s64", &glCall<&ArrayBase::deleteItem>);
    b.signal("noItem", "void");
    b.signal("outOfRange", "void");
    b.signal("underflow", "void");
    b.signal("overflow", "void");
    b.signal("pointer", "Qd::s64");
}
KV_ROUTING_GET_TYPE(ArrayBase, GLTypeDescriptor::getBlank())

// ---- Item types

template <class T>
GLArrayOf<T>::GLArrayOf() {
    // Texts start as the shared empty text; numbers are set to their
    // defaults by the object's initialisation.
    if constexpr (!std::is_same_v<T, GLUcs2>) {
        // Fills the whole Capacity, not just instanceSize, so that an item nobody assigned reads
        // as empty rather than as the valid number 0.
        for (Qd::s32 i = 0; i < Capacity; ++i)
            items[i] = initialItems[i] = emptyItem<T>();
    }
}

template <class T>
void GLArrayOf<T>::emitItem(Qd::s32 k) {
    // Text is translated only on its way out; the stored item keeps its untranslated form.
    if constexpr (std::is_same_v<T, GLUcs2>) {
        GLUcs2 shown = glTranslateUcs2(*engine, items[k].view());
        glSignalString(this, SigItem, shown);
    } else {
        // The signal gets the address of a local copy, so a receiver that overwrites the item does
        // not change the value being delivered.
        T v = items[k];
        glEmitSignal(this, SigItem, &v);
    }
}

template <class T>
void GLArrayOf<T>::idx(const Qd::s64* i) {
    // The range test runs on the full 64-bit index, before the cast: 4294967296 would otherwise
    // narrow to 0 and pass as the first item. Pointer is neither used nor moved here.
    if (!inRange(*i)) {
        glSignalVoid(this, SigOutOfRange);
        return;
    }
    auto k = static_cast<Qd::s32>(*i);
    if (isEmpty(items[k], Reader::Idx))
        glSignalVoid(this, SigNoItem);
    else
        emitItem(k);
}

template <class T>
void GLArrayOf<T>::get() {
    if (instanceSize == 0) {
        glSignalVoid(this, SigNoItem);
        return;
    }
    Qd::s32 k = pointerItem();
    if (isEmpty(items[k], Reader::Get))
        glSignalVoid(this, SigNoItem);
    else
        emitItem(k);
    // Steps on even when the item was empty, so repeated calls walk over gaps. The step starts
    // from the Pointer as it is after "item" or "noItem" was raised, including any move by a
    // receiver.
    movePointer(glWrapAdd(Pointer, 1));
}

template <class T>
void GLArrayOf<T>::pop() {
    if (instanceSize == 0) {
        glSignalVoid(this, SigNoItem);
        return;
    }
    // Stepping back first makes pop the reverse of set: with 3 items and Pointer 0, set fills item
    // 0 and leaves Pointer 1, then pop returns to 0, emits that item and empties it. A pop at
    // Pointer 0 wraps to the last item and raises "underflow". If the item found is empty, the
    // Pointer stays moved.
    movePointer(glWrapSub(Pointer, 1));
    Qd::s32 k = pointerItem();
    if (isEmpty(items[k], Reader::Pop)) {
        glSignalVoid(this, SigNoItem);
        return;
    }
    emitItem(k);
    // The receivers of "item" may have moved the Pointer: empty the item it
    // stands at now.
    items[pointerItem()] = emptyItem<T>();
}

template <class T>
void GLArrayOf<T>::set(const T* v) {
    // An array of size 0 drops the value without a signal, unlike get and pop, which raise
    // "noItem".
    if (instanceSize == 0)
        return;
    if constexpr (std::is_same_v<T, GLUcs2>)
        items[pointerItem()].assign(v->text, v->length);
    else
        items[pointerItem()] = *v;
    movePointer(glWrapAdd(Pointer, 1));
}

template <class T>
void GLArrayOf<T>::deleteItem(const Qd::s64* i) {
    // Leaves a gap: later items do not move up and Pointer stays. An index out of range is
    // ignored, without the "outOfRange" that idx raises.
    if (inRange(*i))
        items[static_cast<Qd::s32>(*i)] = emptyItem<T>();
}

template <class T>
void GLArrayOf<T>::shiftUp() {
    Qd::s32 n = instanceSize;
    if (n < 2)
        return;
    // Rotates the items below instanceSize by one place, so 1, 2, 3 becomes 3, 1, 2. The last item
    // is saved first and the loop runs from the end down, so each item is read before it is
    // overwritten. Pointer keeps its index and so stands at a different value afterwards.
    T last = static_cast<T&&>(items[n - 1]);
    for (Qd::s32 k = n - 1; k > 0; --k)
        items[k] = static_cast<T&&>(items[k - 1]);
    items[0] = static_cast<T&&>(last);
}

template <class T>
void GLArrayOf<T>::shiftDown() {
    Qd::s32 n = instanceSize;
    if (n < 2)
        return;
    // The opposite rotation: 1, 2, 3 becomes 2, 3, 1. Here the loop must run upwards for the same
    // reason.
    T first = static_cast<T&&>(items[0]);
    for (Qd::s32 k = 0; k < n - 1; ++k)
        items[k] = static_cast<T&&>(items[k + 1]);
    items[n - 1] = static_cast<T&&>(first);
}

template <class T>
Qd::s64 GLArrayOf<T>::getItemInt(Qd::s32 i) const {
    // The typed getters return the stored value without an emptiness test, so an empty integer
    // item comes back as GLUnsetInt64; 0 stands for an index out of range. Floats are rounded by
    // adding 0.5 and truncating, 2.7 giving 3. The sum is done in double because in float 8388609
    // + 0.5 would already round to 8388610.
    if (!inRange(i))
        return 0;
    if constexpr (std::is_same_v<T, Qd::s64>)
        return items[i];
    else if constexpr (std::is_same_v<T, float>)
        return glTruncToInt64(static_cast<double>(items[i]) + 0.5);
    else
        return textToInt(items[i]);
}

template <class T>
float GLArrayOf<T>::getItemFloat(Qd::s32 i) const {
    if (!inRange(i))
        return 0.0f;
    if constexpr (std::is_same_v<T, Qd::s64>)
        return static_cast<float>(items[i]);
    else if constexpr (std::is_same_v<T, float>)
        return items[i];
    else
        return static_cast<float>(textToDouble(items[i]));
}

template <class T>
GLUcs2 GLArrayOf<T>::getItemText(Qd::s32 i) const {
    if (!inRange(i))
        return GLUcs2();
    if constexpr (std::is_same_v<T, Qd::s64>)
        return widen(glIntText(items[i]));
    else if constexpr (std::is_same_v<T, float>)
        return widen(glFloatText(items[i]));
    else {
        GLUcs2 copy;
        copy.assign(items[i].text, items[i].length);
        return copy;
    }
}

template <class T>
void GLArrayOf<T>::setItemInt(Qd::s32 i, Qd::s32 v) {
    // The typed setters convert to the item type and write in place: no signal, no Pointer move,
    // and nothing happens for an index out of range.
    if (!inRange(i))
        return;
    if constexpr (std::is_same_v<T, Qd::s64>)
        items[i] = v;
    else if constexpr (std::is_same_v<T, float>)
        items[i] = static_cast<float>(v);
    else
        items[i] = widen(glIntText(v));
}

template <class T>
void GLArrayOf<T>::setItemFloat(Qd::s32 i, float v) {
    if (!inRange(i))
        return;
    if constexpr (std::is_same_v<T, Qd::s64>)
        items[i] = glTruncToInt64(static_cast<double>(v) + 0.5);
    else if constexpr (std::is_same_v<T, float>)
        items[i] = v;
    else
        items[i] = widen(glFloatText(v));
}

template <class T>
void GLArrayOf<T>::setItemText(Qd::s32 i, const GLUcs2& v) {
    if (!inRange(i))
        return;
    if constexpr (std::is_same_v<T, Qd::s64>)
        items[i] = textToInt(v);
    else if constexpr (std::is_same_v<T, float>)
        items[i] = static_cast<float>(textToDouble(v));
    else
        items[i].assign(v.text, v.length);
}

template <class T>
void GLArrayOf<T>::onStart() {
    // Only texts below instanceSize are handed to the host for precaching, and none when there is
    // no host.
    if constexpr (std::is_same_v<T, GLUcs2>) {
        if (GLInterface* host = glHost())
            for (Qd::s32 i = 0; i < instanceSize; ++i)
                host->precacheTextUcs2(items[i].view());
    }
    // The copy spans the full Capacity, as the one in reset does, so items beyond instanceSize are
    // restored too.
    for (Qd::s32 i = 0; i < Capacity; ++i)
        initialItems[i] = items[i];
    Pointer = 0;
}

template <class T>
void GLArrayOf<T>::reset() {
    for (Qd::s32 i = 0; i < Capacity; ++i)
        items[i] = initialItems[i];
    // Set directly, not through movePointer, so no "pointer" signal is raised.
    Pointer = 0;
}

template <class T>
void GLArrayOf<T>::buildMembers(GLTypeBuilder& b) {
    using Self = GLArrayOf<T>;
    // Registers only what depends on the item type; the functions and signals common to all arrays
    // are in ArrayBase::build. The default of "Item" is the same unset value that emptyItem gives
    // for numbers.
    const char* t = glValueTypeName<T>();
    // Items are in snapshots from format 7 on, only those below the size.
    if constexpr (std::is_same_v<T, Qd::s64>) {
        static GLInt64PVP itemP;
        itemP.setDefault(GLUnsetInt64);
        b.propertyFamily("Item", Capacity, &itemP, &glSetElement<&Self::items>, &glGetElement<&Self::items>,
                         GLFlagsSaved, 7);
    } else if constexpr (std::is_same_v<T, float>) {
        static GLFloatPVP itemP;
        itemP.setDefault(GLUnsetFloat);
        b.propertyFamily("Item", Capacity, &itemP, &glSetElement<&Self::items>, &glGetElement<&Self::items>,
                         GLFlagsSaved, 7);
    } else {
        static GLUcs2PVP itemP;
        itemP.setDefaultText(nullptr);
        b.propertyFamily("Item", Capacity, &itemP, &glSetElement<&Self::items>, &glGetElement<&Self::items>,
                         GLFlagsSaved, 7);
    }
    b.function("set", t, &glCall<&Self::set>);
    b.signal("item", t);
}

// The class name doubles as the registered type name, and ArrayBase is passed as the parent type,
// which is how the three types get its Pointer, functions and signals.
#define KV_ARRAY_TYPE(Class)                                                                       \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glBoundedFactory<Class, Capacity>).abstract(false).versions(0, GLAllVersions); \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *ArrayBase::getType())
KV_ARRAY_TYPE(ArrayINT)
KV_ARRAY_TYPE(ArrayFLOAT)
KV_ARRAY_TYPE(ArraySTRING)
#undef KV_ARRAY_TYPE
