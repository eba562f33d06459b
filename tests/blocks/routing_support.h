// Test support of the routing and selection blocks: registration on top of
// the value blocks, a rig that makes objects by type name, sets properties
// from their text form and watches signals with probes, and a tap that
// records every emission over every connection of an engine.
#pragma once
#include "logic/blocks/replicator.h"
#include "logic/blocks/routing_blocks.h"
#include "logic/core/logic_log.h"
#include "logic/providers/value_provider.h"
#include "tests/blocks/blocks_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

// The static initialiser runs once per process, however many tests call this. The order inside
// matters: value blocks first, routing blocks after them, and the registry is started when both
// are in.
inline void registerRoutingTypes() {
    static bool done = [] {
        registerBlockTypes();
        glRegisterRoutingBlockTypes(GLTypeRegistrar::instance());
        glRegistryStart();
        return true;
    }();
    (void)done;
}

// Rig inherits from this because a base is constructed before the members, so the types are
// registered before the rig's engine comes into being.
struct RoutingTypes {
    RoutingTypes() { registerRoutingTypes(); }
};

// Captures the logic's refusal lines while it lives.
class LogCapture : public GLLogSink {
public:
    // The previous sink is kept and put back on destruction, so captures may be nested as long as
    // they end in reverse order.
    LogCapture() { previous_ = glSetLogSink(this); }
    ~LogCapture() override { glSetLogSink(previous_); }
    // The line is copied, so the caller's buffer may be reused after the call.
    void write(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;

private:
    GLLogSink* previous_ = nullptr;
};

inline std::string& routingTrace() { return BlockTrace::instance().text; }

// Objects made by type name, probes on their signals, hooks run by passes.
class Rig : private RoutingTypes {
public:
    BlocksEngine e;

    // The trace and the frame number are shared by the whole process, so a new rig clears what an
    // earlier test left. Two rigs alive together write into the same trace.
    Rig() {
        routingTrace().clear();
        BlockTrace::instance().frame = 0;
    }

    GLTarget* make(const char* type, const char* name) {
        return e.createObject(GLStr::fromText(type), GLStr::fromText(name), GLStr::fromText(name), false);
    }
    // Sets a property from its text form, as a logic description does.
    void set(GLTarget* o, const char* property, const char* text) {
        // An unknown name marks the test as failed but does not stop it; the property is left
        // unchanged.
        Qd::s32 i = o->findProperty(GLStr::fromText(property));
        if (i < 0) {
            ADD_FAILURE() << "no property " << property;
            return;
        }
        const GLPropertyDescriptor& p = o->type->properties[i];
        // The engine is handed to the parser so that a text such as "h" can be resolved to an
        // object, which therefore has to be made before it is named here.
        p.setter.invoke(o, p.provider->parseAny(&e, GLToken(text, static_cast<Qd::s32>(std::strlen(text)))));
    }
    // Both names are looked up first and connect() is reached only if both exist, so a misspelt
    // name gives false instead of passing -1 on.
    bool wire(GLTarget* from, const char* signal, GLTarget* to, const char* function) {
        Qd::s32 s = from->findSignal(GLStr::fromText(signal));
        Qd::s32 f = to->findFunction(GLStr::fromText(function));
        return s >= 0 && f >= 0 && e.connect(from, s, to, f);
    }
    // A probe named "<object>.<signal>" on that signal.
    void watch(GLTarget* o, const char* signal) {
        Qd::s32 s = o->findSignal(GLStr::fromText(signal));
        if (s < 0) {
            ADD_FAILURE() << "no signal " << signal;
            return;
        }
        std::string probeName = std::string(o->name.text, static_cast<size_t>(o->name.length)) + "." + signal;
        // probeName is local to this call, so the probe is named with a copy kept by the engine.
        GLStr kept = e.copyText(Qd::PureString(probeName.data(), static_cast<Qd::s32>(probeName.size())));
        GLTarget* probe = e.createObject(GLStr::fromText("Probe"), kept, kept, false);
        const GLStr& t = o->type->signals[s].valueTypeName;
        // The probe has one function for each kind of value, chosen by the signal's type: a
        // Qd::s64 signal goes to "i", and whatever is not listed goes to "s".
        const char* fn = t.equalsText("void") ? "v" : t.equalsText("bool") ? "b" : t.equalsText("Qd::s64") ? "i"
                       : t.equalsText("float") ? "f" : "s";
        EXPECT_TRUE(e.connect(o, s, probe, probe->findFunction(GLStr::fromText(fn))));
    }
    void watchAll(GLTarget* o) {
        for (const GLSignalDescriptor& s : o->type->signals)
            watch(o, std::string(s.name.text, static_cast<size_t>(s.name.length)).c_str());
    }
    // The load passes and the reset of a new game; the trace is cleared.
    void start() {
        e.snapshotFormat = 12;
        e.createPass();
        e.attachPass();
        e.startPass();
        e.activatePass();
        e.resetPass();
        routingTrace().clear();
    }
    // The trace since the last call.
    std::string take() {
        std::string t = routingTrace();
        routingTrace().clear();
        return t;
    }
};

// The function is called directly on the object, with no connection involved. The type behind the
// pointer is not checked, so the value must match the function's argument; callOnInt, callOnFloat
// and callOnText each fit one type.
inline void callOn(GLTarget* o, const char* function, const void* value = nullptr) {
    Qd::s32 i = o->findFunction(GLStr::fromText(function));
    if (i < 0) {
        ADD_FAILURE() << "no function " << function;
        return;
    }
    // With no value given, the call receives eight zero bytes instead of a null pointer, which a
    // bool, integer or float argument reads as false or 0.
    static const Qd::u64 zero = 0;
    o->getBoundFunction(i).call.invoke(value ? value : &zero);
}
inline void callOnInt(GLTarget* o, const char* function, Qd::s64 v) { callOn(o, function, &v); }
inline void callOnFloat(GLTarget* o, const char* function, float v) { callOn(o, function, &v); }
inline void callOnText(GLTarget* o, const char* function, const char* v) {
    GLUcs2 t = ucs2(v);
    callOn(o, function, &t);
}

// Records every emission over every connection of an engine as
// "frame emitter.signal -> receiver.function value", then calls the receiver.
class EmissionTap {
public:
    // The thunk is a plain static function that gets only a receiver, a key and a value, so it
    // needs this single instance to find its entries.
    static EmissionTap& instance() {
        static EmissionTap tap;
        return tap;
    }
    // Install replaces the function of each connection found at that moment, so it belongs after
    // the wiring and the probes; connections made later are not recorded.
    void install(GLEngine& e) {
        entries_.clear();
        text.clear();
        for (Qd::s32 k = 0; k < e.objectCount(); ++k) {
            GLTarget* o = e.objectAt(k);
            for (Qd::u32 s = 0; s < o->signalCount; ++s) {
                Qd::u16 c = o->connectionTable[s];
                if (c == GLTarget::NotConnected || c >= e.connections.count())
                    continue;
                GLConnection& connection = e.connections[c];
                if (connection.call.function == &EmissionTap::thunk)
                    continue;
                const GLFunctionDescriptor& f = connection.receiver->type->functions[connection.functionIndex];
                // The original function and index are stored before the two assignments below
                // overwrite them, otherwise the receiver could no longer be reached.
                Entry entry{o, static_cast<Qd::s32>(s), connection.call.function, connection.call.index,
                            str(f.argumentTypeName), str(f.name)};
                entries_.push_back(entry);
                connection.call.function = &EmissionTap::thunk;
                // The call's index now holds the entry's position. It has 16 bits, which limits
                // one engine to 65536 recorded connections.
                connection.call.index = static_cast<Qd::u16>(entries_.size() - 1);
            }
        }
    }
    std::string text;

private:
    struct Entry {
        GLTarget* emitter;
        Qd::s32 signal;
        GLMemberCall::Thunk original;
        Qd::u16 originalIndex;
        std::string argumentType;
        std::string function;
    };
    std::vector<Entry> entries_;

    static std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }
    // The type name decides how the pointer is read, so the two must agree. An unlisted type gives
    // "?" and its value is not touched.
    static std::string valueText(const std::string& type, const void* v) {
        if (type == "void")
            return "void";
        if (type == "bool")
            return *static_cast<const bool*>(v) ? "true" : "false";
        if (type == "Qd::s64")
            return std::to_string(*static_cast<const Qd::s64*>(v));
        if (type == "float")
            return floatText(*static_cast<const float*>(v));
        if (type == "GLUcs2")
            return "'" + utf8(*static_cast<const GLUcs2*>(v)) + "'";
        return "?";
    }
    // The line is written before the receiver runs, so emissions that the receiver makes in turn
    // appear below the one that caused them.
    static void* thunk(GLTarget* receiver, Qd::u16 key, const void* value) {
        EmissionTap& tap = instance();
        const Entry& entry = tap.entries_[key];
        tap.text += std::to_string(BlockTrace::instance().frame) + " " + str(entry.emitter->name) + "." +
                    str(entry.emitter->type->signals[entry.signal].name) + " -> " + str(receiver->name) + "." +
                    entry.function + " " + valueText(entry.argumentType, value) + "\n";
        // The receiver gets its own index back, not the tap's key, and its result is passed on, so
        // the caller sees the same outcome as without the tap.
        return entry.original(receiver, entry.originalIndex, value);
    }
};

