// The plain virtual call the emission is measured against. The receiver is
// made in another translation unit, so the compiler cannot see which class it
// is and the call stays an indirect one through the virtual table.
#pragma once
#include "engine/core/types.h"

struct VirtualReceiver {
    virtual ~VirtualReceiver() = default;
    virtual void take(const Qd::s64* v) = 0;
    virtual Qd::s64 total() const = 0;
};

VirtualReceiver* makeVirtualReceiver();
