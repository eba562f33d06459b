/*
 * Adds up pointed-to values behind the VirtualReceiver interface; the caller owns the object it
 * gets.
 */
#include "virtual_receiver.h"

namespace {
struct VirtualSum final : VirtualReceiver {
    Qd::s64 sum = 0;
    void take(const Qd::s64* v) override { sum += *v; }
    Qd::s64 total() const override { return sum; }
};
} // namespace

VirtualReceiver* makeVirtualReceiver() { return new VirtualSum(); }
