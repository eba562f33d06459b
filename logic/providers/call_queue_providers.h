// Queued calls of the function-call blocks: one call {caller, value} and its
// provider. A queue is an array of entries served by GLArrayPVP with this
// provider as element provider. Entries are equal when they name the same
// caller; the argument value is not compared. The caller class and its
// reference provider are the function callers' (logic/calls/); they are
// parameters only because this layer cannot see that one.
#pragma once
#include "logic/providers/array_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"

#include <string>

class FunctionCallerBase;
class GLObjectPVPFunctionCallerBase;

template <typename T, class Caller = FunctionCallerBase>
struct FCStackEntry {
    Caller* caller = nullptr;
    T value{};
};

template <typename T, class Caller>
struct GLArrayElementEquality<FCStackEntry<T, Caller>> {
    static bool equal(const FCStackEntry<T, Caller>& a, const FCStackEntry<T, Caller>& b) {
        return a.caller == b.caller;
    }
};

// P: the argument's scalar provider; CallerP: the provider of the caller
// reference (an object-reference provider over Caller).
template <typename T, class P, class Caller = FunctionCallerBase, class CallerP = GLObjectPVPFunctionCallerBase>
class GLFCStackEntryPVP : public GLPropertyValueProvider<FCStackEntry<T, Caller>> {
public:
    using Entry = FCStackEntry<T, Caller>;
    // A call has no text input form.
    static constexpr bool hasTextParse = false;

    CallerP callerProvider;
    P valueProvider;

    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("FCStackEntry"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("FCStackEntry"); }

    // "<caller> calls(<argument>)".
    void toText(GLStr& out, GLBlockAllocator& allocator, const Entry& value) const override {
        GLStr caller, argument;
        callerProvider.toText(caller, allocator, value.caller);
        valueProvider.toText(argument, allocator, value.value);
        out = glOwnedStr(glStdString(caller) + " calls(" + glStdString(argument) + ")");
    }
    // Not supported: gives an entry without caller.
    Entry fromText(GLEngine*, const GLToken&) override { return this->unsetValue; }
    void writeBuffer(DataBufferStream& stream, const Entry& value, Qd::u32 version) const override {
        callerProvider.writeBuffer(stream, value.caller, version);
        valueProvider.writeBuffer(stream, value.value, version);
    }
    void readBuffer(GLEngine* engine, DataBufferStream& stream, Entry& destination, Qd::u32 version) override {
        callerProvider.readBuffer(engine, stream, destination.caller, version);
        valueProvider.readBuffer(engine, stream, destination.value, version);
    }
    // Callers by identity only.
    int compare(const Entry& a, const Entry& b) const override {
        if (a.caller == b.caller)
            return 0;
        return a.caller < b.caller ? -1 : 1;
    }
};

// The queue of one argument type.
template <typename T, class P, class Caller = FunctionCallerBase, class CallerP = GLObjectPVPFunctionCallerBase>
using GLFCQueuePVP = GLArrayPVP<FCStackEntry<T, Caller>, GLFCStackEntryPVP<T, P, Caller, CallerP>>;
