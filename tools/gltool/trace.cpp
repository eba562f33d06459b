/*
 * Records emissions by splicing a Tap into a signal's connection and passing the value on. tap()
 * puts the Tap in the engine's connection array, thunk() then runs on each emission, and record()
 * appends one line of text with the help of glToolValueText(). The Tap keeps the connection it
 * displaced, which is how the original receiver is still reached. The EmissionTrace owns the Taps
 * while the engine only points at them, so it must live as long as the engine emits.
 */
#include "tools/gltool/trace.h"

#include "logic/core/emit.h"

#include <charconv>

void* EmissionTrace::thunk(GLTarget* target, Qd::u16, const void* value) {
    auto* tap = static_cast<Tap*>(target);
    // Recorded before forwarding, so emissions the receiver makes in turn are listed after the one
    // that caused them.
    tap->trace->record(*tap, value);
    if (tap->original.receiver)
        glEmit(tap->original, value);
    return nullptr;
}

void EmissionTrace::record(const Tap& tap, const void* value) {
    const GLSignalDescriptor& s = tap.emitter->type->signals[tap.signal];
    text_ += std::to_string(frame_) + " " + std::string(tap.emitter->name.text, static_cast<size_t>(tap.emitter->name.length)) +
             " " + std::string(s.name.text, static_cast<size_t>(s.name.length)) + " " +
             glToolValueText(s.valueTypeName, value) + "\n";
}

void EmissionTrace::tap(GLEngine& engine) {
    for (; tappedObjects_ < engine.objects.count(); ++tappedObjects_) {
        GLTarget* o = engine.objects[tappedObjects_];
        for (Qd::u32 s = 0; s < o->signalCount; ++s) {
            auto tap = std::make_unique<Tap>();
            tap->engine = &engine;
            tap->name = GLStr::fromText("trace");
            tap->trace = this;
            tap->emitter = o;
            tap->signal = static_cast<Qd::s32>(s);
            GLConnection c;
            c.receiver = tap.get();
            c.signalIndex = static_cast<Qd::u16>(s);
            c.call.function = &EmissionTrace::thunk;
            Qd::u16 at = o->connectionTable[s];
            // A connected signal keeps its index and only the entry there is swapped. An
            // unconnected one gets a new entry at the end: with 3 connections its index is 3, read
            // before the append.
            if (at != GLTarget::NotConnected && at < engine.connections.count()) {
                tap->original = engine.connections[at];
                engine.connections[at] = c;
            } else if (engine.connections.count() < GLTarget::NotConnected) {
                o->connectionTable[s] = static_cast<Qd::u16>(engine.connections.count());
                engine.connections.append(c);
            } else {
                // The object index still moves on, so this signal is not tried again and counts
                // once.
                ++untapped_;
                continue;
            }
            taps_.push_back(std::move(tap));
        }
    }
}

namespace {
// Encodes each unit as one to three UTF-8 bytes: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC.
std::string ucs2Text(const GLUcs2& u) {
    std::string out;
    for (Qd::s32 i = 0; i < u.length; ++i) {
        Qd::u32 c = u.text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
} // namespace

// The type name alone decides how the untyped pointer is read. A name not listed falls through to
// the object reference at the end, so a new value type needs its own branch before that.
std::string glToolValueText(const GLStr& t, const void* value) {
    if (t.equalsText("void") || t.equalsText("GLVoid"))
        return "void";
    if (t.equalsText("bool"))
        return *static_cast<const bool*>(value) ? "true" : "false";
    if (t.equalsText("int") || t.equalsText("s32") || t.equalsText("Qd::s32"))
        return std::to_string(*static_cast<const Qd::s32*>(value));
    if (t.equalsText("Qd::s64") || t.equalsText("s64"))
        return std::to_string(*static_cast<const Qd::s64*>(value));
    if (t.equalsText("float")) {
        char buffer[64];
        // to_chars gives the shortest digits that read back as the same float and writes no
        // terminator, hence the end pointer.
        auto r = std::to_chars(buffer, buffer + sizeof buffer, *static_cast<const float*>(value));
        return std::string(buffer, r.ptr);
    }
    if (t.equalsText("GLUcs2"))
        return "'" + ucs2Text(*static_cast<const GLUcs2*>(value)) + "'";
    if (t.equalsText("GLStr")) {
        const auto* s = static_cast<const GLStr*>(value);
        return "'" + std::string(s->text, static_cast<size_t>(s->length)) + "'";
    }
    if (t.equalsText("Physics::Contact"))
        return "contact";
    // Object references are handed as a pointer to the object pointer.
    const GLTarget* o = *static_cast<GLTarget* const*>(value);
    return o ? std::string(o->name.text, static_cast<size_t>(o->name.length)) : "None";
}
