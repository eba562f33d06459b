/*
 * Looks up one stored item by the holder's integer state and emits it, or tells why there is none.
 * The base record carries the holder, the "get" function and the two failure signals; the typed
 * records add the items and the "item" signal on top. A call to "get" reads the state once, checks
 * it against the limit, then tests the slot for its type's unset value before emitting.
 */
#include "logic/blocks/state_array.h"

#include "logic/core/text_helpers.h"
#include "logic/providers/scalar_providers.h"

void StateArrayBase::build(GLTypeBuilder& b) {
    static GLObjectPVPStateHolder holderP;
    holderP.setDefault(nullptr);
    b.name("StateArrayBase").factory(&glBoundedFactory<StateArrayBase, Capacity>);
    b.abstract(true).versions(0, GLAllVersions);
    b.property("StateHolder", &holderP, &glSetField<&StateArrayBase::stateHolder>,
               &glGetField<&StateArrayBase::stateHolder>, GLFlagsSaved);
    // Registered once for the three typed classes: calling through the pointer to a virtual method
    // reaches the override of the actual object.
    b.function("get", "void", &glCall<&StateArrayBase::get>);
    // The order of registration must follow the enum SigNoItem, SigOutOfRange, SigItem, because
    // get() emits by those numbers.
    b.signal("noItem", "void");
    b.signal("outOfRange", "void");
}
KV_ROUTING_GET_TYPE(StateArrayBase, GLTypeDescriptor::getBlank())

template <class T>
GLStateArrayOf<T>::GLStateArrayOf() {
    // Number arrays have no initial value of their own, so each slot is marked unset here; strings
    // start through their own constructor.
    if constexpr (std::is_same_v<T, Qd::s64>) {
        for (T& v : items)
            v = GLUnsetInt64;
    } else if constexpr (std::is_same_v<T, float>) {
        for (T& v : items)
            v = GLUnsetFloat;
    }
}

template <class T>
void GLStateArrayOf<T>::get() {
    // Without a holder there is no index.
    if (!stateHolder) {
        glSignalVoid(this, SigOutOfRange);
        return;
    }
    Qd::s32 i = stateHolder->getStateInt();
    // Integers are bounded by the size, the others by the storage.
    Qd::s32 limit = std::is_same_v<T, Qd::s64> ? static_cast<Qd::s32>(instanceSize) : Capacity;
    // With a size of 4, state 5 is out of range for integers, but for floats and strings it is a
    // valid slot that gives "noItem" while unset. The last test keeps integers inside the array
    // even if the size exceeds 32.
    if (i < 0 || i >= limit || i >= Capacity) {
        glSignalVoid(this, SigOutOfRange);
        return;
    }
    if constexpr (std::is_same_v<T, Qd::s64>) {
        if (items[i] == GLUnsetInt64)
            glSignalVoid(this, SigNoItem);
        else
            glSignalInt(this, SigItem, items[i]);
    } else if constexpr (std::is_same_v<T, float>) {
        // Anything at or below half of -FLT_MAX counts as unset, and so does NaN, since the
        // comparison is then false.
        if (items[i] > GLHalfUnsetFloat)
            glSignalFloat(this, SigItem, items[i]);
        else
            glSignalVoid(this, SigNoItem);
    } else {
        // Emptiness is judged on the stored text, before translation.
        if (items[i].length == 0) {
            glSignalVoid(this, SigNoItem);
            return;
        }
        GLUcs2 shown = glTranslateUcs2(*engine, items[i].view());
        glSignalString(this, SigItem, shown);
    }
}

template <class T>
void GLStateArrayOf<T>::buildMembers(GLTypeBuilder& b) {
    using Self = GLStateArrayOf<T>;
    if constexpr (std::is_same_v<T, Qd::s64>) {
        // The provider is static because its address is handed to the builder; each instantiation
        // has its own. Its default matches the value the constructor writes.
        static GLInt64PVP itemP;
        itemP.setDefault(GLUnsetInt64);
        b.propertyFamily("Item", Capacity, &itemP, &glSetElement<&Self::items>, &glGetElement<&Self::items>,
                         GLFlagsSaved);
    } else if constexpr (std::is_same_v<T, float>) {
        static GLFloatPVP itemP;
        itemP.setDefault(GLUnsetFloat);
        b.propertyFamily("Item", Capacity, &itemP, &glSetElement<&Self::items>, &glGetElement<&Self::items>,
                         GLFlagsSaved);
    } else {
        static GLUcs2PVP itemP;
        itemP.setDefaultText(nullptr);
        b.propertyFamily("Item", Capacity, &itemP, &glSetElement<&Self::items>, &glGetElement<&Self::items>,
                         GLFlagsSaved);
    }
    b.signal("item", glValueTypeName<T>());
}

#define KV_STATE_ARRAY_TYPE(Class)                                                                 \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glBoundedFactory<Class, Capacity>).abstract(false).versions(0, GLAllVersions); \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *StateArrayBase::getType())
// These expansions must stay below the template definitions, whose bodies are visible only in this
// source.
KV_STATE_ARRAY_TYPE(StateArrayINT)
KV_STATE_ARRAY_TYPE(StateArrayFLOAT)
KV_STATE_ARRAY_TYPE(StateArraySTRING)
#undef KV_STATE_ARRAY_TYPE
