// Interface parts of logic objects. Each interface kind takes a small id from
// one program-wide counter the first time it is asked for; the ids only have
// to agree within one run. An object is cast to an interface through its
// class: a type that derives from a type implementing an interface casts to
// it without registering it again.
#pragma once
#include "engine/core/types.h"

class GLTarget;

// The next free interface id (0, 1, 2 ...). At most GLMaxInterfaceKinds
// kinds exist; a further kind is logged and shares the last id.
constexpr Qd::s32 GLMaxInterfaceKinds = 8;
Qd::s32 glNextInterfaceId();

class InterfaceBase {
public:
    virtual ~InterfaceBase() = default;
    virtual Qd::s32 getInterfaceId() const = 0;
};

template <class T>
class Interface : public InterfaceBase {
public:
    static Qd::s32 interfaceId() {
        static const Qd::s32 id = glNextInterfaceId();
        return id;
    }
    Qd::s32 getInterfaceId() const override { return interfaceId(); }
};

// The interface part T of an object, null when its class does not carry it.
template <class T>
T* glCastInterface(GLTarget* object) {
    (void)T::interfaceId();
    return object ? dynamic_cast<T*>(object) : nullptr;
}
