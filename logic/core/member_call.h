// The call target of a property setter, a property getter or a logic
// function: a thunk over a member of the logic class, plus the element index
// that one member shares across a numbered family (0xFFFF: no index).
#pragma once
#include "engine/core/types.h"

class GLTarget;

struct GLMemberCall {
    static constexpr Qd::u16 NoIndex = 0xFFFF;
    // Setters and functions take a pointer to the value and return null;
    // getters ignore the argument and return the address of the live value.
    using Thunk = void* (*)(GLTarget* object, Qd::u16 index, const void* argument);

    GLTarget* object = nullptr;
    Thunk function = nullptr;
    Qd::u16 index = NoIndex;

    void* invoke(GLTarget* receiver, const void* argument) const { return function(receiver, index, argument); }
    void* invoke(const void* argument) const { return function(object, index, argument); }
};

// ---- Thunks over class members. C is the logic class (derived from
// GLTarget without virtual inheritance), V the value type.
template <auto Member>
struct GLMemberTraits;
template <class C, class V, V C::*M>
struct GLMemberTraits<M> {
    using Class = C;
    using Value = V;
};

template <auto Member>
void* glGetField(GLTarget* object, Qd::u16, const void*) {
    using C = typename GLMemberTraits<Member>::Class;
    return &(static_cast<C*>(object)->*Member);
}
template <auto Member>
void* glSetField(GLTarget* object, Qd::u16, const void* value) {
    using C = typename GLMemberTraits<Member>::Class;
    using V = typename GLMemberTraits<Member>::Value;
    static_cast<C*>(object)->*Member = *static_cast<const V*>(value);
    return nullptr;
}

// Element i of an array member, for numbered families.
template <auto Member>
struct GLArrayMemberTraits;
template <class C, class V, int N, V (C::*M)[N]>
struct GLArrayMemberTraits<M> {
    using Class = C;
    using Value = V;
    static constexpr int Count = N;
};
template <auto Member>
void* glGetElement(GLTarget* object, Qd::u16 index, const void*) {
    using Tr = GLArrayMemberTraits<Member>;
    auto* self = static_cast<typename Tr::Class*>(object);
    return &(self->*Member)[index < Tr::Count ? index : 0];
}
template <auto Member>
void* glSetElement(GLTarget* object, Qd::u16 index, const void* value) {
    using Tr = GLArrayMemberTraits<Member>;
    if (index >= Tr::Count)
        return nullptr;
    auto* self = static_cast<typename Tr::Class*>(object);
    (self->*Member)[index] = *static_cast<const typename Tr::Value*>(value);
    return nullptr;
}

// Member functions: void C::f(), void C::f(const T* value),
// void C::f(Qd::u16 index), void C::f(Qd::u16 index, const T* value); and
// getters T* C::g().
template <auto Function>
struct GLFunctionTraits;
template <class C, void (C::*F)()>
struct GLFunctionTraits<F> {
    static void* call(GLTarget* o, Qd::u16, const void*) {
        (static_cast<C*>(o)->*F)();
        return nullptr;
    }
};
template <class C, class T, void (C::*F)(const T*)>
struct GLFunctionTraits<F> {
    static void* call(GLTarget* o, Qd::u16, const void* v) {
        (static_cast<C*>(o)->*F)(static_cast<const T*>(v));
        return nullptr;
    }
};
template <class C, void (C::*F)(Qd::u16)>
struct GLFunctionTraits<F> {
    static void* call(GLTarget* o, Qd::u16 i, const void*) {
        (static_cast<C*>(o)->*F)(i);
        return nullptr;
    }
};
template <class C, class T, void (C::*F)(Qd::u16, const T*)>
struct GLFunctionTraits<F> {
    static void* call(GLTarget* o, Qd::u16 i, const void* v) {
        (static_cast<C*>(o)->*F)(i, static_cast<const T*>(v));
        return nullptr;
    }
};
template <class C, class T, T* (C::*F)()>
struct GLFunctionTraits<F> {
    static void* call(GLTarget* o, Qd::u16, const void*) { return (static_cast<C*>(o)->*F)(); }
};

template <auto Function>
void* glCall(GLTarget* object, Qd::u16 index, const void* argument) {
    return GLFunctionTraits<Function>::call(object, index, argument);
}
