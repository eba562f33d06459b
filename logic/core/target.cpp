/*
 * Sets up logic objects from their type record, gives access to signals, functions and properties
 * by name or index, and delivers emissions to receivers. initObject has to run first, since it
 * fills in the engine, type and connection table that later calls rely on. Property access goes
 * through the getter and setter calls in the type's descriptors, with the object passed in. An
 * emission goes from the emitter's table to a connection held by the engine, then to a direct call
 * or to glEmitSlow, which tracks nesting in the engine's emitState.
 */
#include "logic/core/target.h"

#include "logic/core/emit.h"
#include "logic/core/connection.h"

#include <cstring>
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "logic/providers/value_provider.h"

// The connection table came from the engine's allocator, so the pointer is dropped here and not
// freed.
GLTarget::~GLTarget() {
    connectionTable = nullptr;
    signalCount = 0;
    plainSignalCount = 0;
    name.clear();
}

const GLConnection& GLTarget::emptyConnection() {
    static const GLConnection empty{};
    return empty;
}

void* GLTarget::noReceiver(GLTarget*, Qd::u16, const void*) { return nullptr; }

GLTarget* GLTarget::initObject(GLEngine* engine, GLTarget* object, const GLTypeDescriptor* type,
                               Qd::s32 instanceSize, const GLStr& name, bool runHooks) {
    object->engine = engine;
    object->type = type;
    object->name = name;
    // Clamped to the 16-bit field: a negative size becomes 0 and 70000 becomes 65535 instead of
    // wrapping to 4464.
    object->instanceSize = static_cast<Qd::u16>(instanceSize < 0 ? 0 : (instanceSize > 0xFFFF ? 0xFFFF : instanceSize));

    Qd::s32 signals = type->signals.count();
    object->signalCount = static_cast<Qd::u32>(signals);
    object->plainSignalCount = object->signalCount;
    object->connectionTable = nullptr;
    if (signals > 0) {
        object->connectionTable = static_cast<Qd::u16*>(engine->allocate(static_cast<Qd::u32>(signals) * 2));
        // Done before the setters and hooks below, so a checked emission made from one of them
        // finds the signal unconnected and returns.
        for (Qd::s32 i = 0; i < signals; ++i)
            object->connectionTable[i] = NotConnected;
    }

    for (const GLPropertyDescriptor& p : type->properties)
        if (p.provider && p.setter.function)
            p.setter.invoke(object, p.provider->getDefault());

    // Each bit is set after its hook has returned, and a bit that is already set skips the hook.
    // The enabled flag is tested again before activation because onStart may have cleared it; such
    // an object stays started but not activated.
    if (runHooks) {
        if (!(object->lifecycle & GLLifeCreated))
            object->onCreate();
        object->lifecycle |= GLLifeCreated;
        if (object->enabled) {
            if (!(object->lifecycle & GLLifeStarted))
                object->onStart();
            object->lifecycle |= GLLifeStarted;
        }
        if (object->enabled) {
            if (!(object->lifecycle & GLLifeActivated))
                object->onActivate();
            object->lifecycle |= GLLifeActivated;
        }
    }
    return object;
}

namespace {
// Linear search that returns the first match, or -1 if no name is equal.
template <typename List>
Qd::s32 findByName(const List& list, const GLStr& wanted) {
    for (Qd::s32 i = 0; i < list.count(); ++i)
        if (list[i].name.equals(wanted))
            return i;
    return -1;
}
} // namespace

Qd::s32 GLTarget::findSignal(const GLStr& n) const { return type ? findByName(type->signals, n) : -1; }
Qd::s32 GLTarget::findFunction(const GLStr& n) const { return type ? findByName(type->functions, n) : -1; }
Qd::s32 GLTarget::findProperty(const GLStr& n) const { return type ? findByName(type->properties, n) : -1; }

const GLConnection& GLTarget::getConnection(Qd::s32 signalIndex) const {
    return glConnectionOf(this, signalIndex);
}

const GLConnection& GLTarget::findConnectionByName(const GLStr& signalName) const {
    Qd::s32 i = findSignal(signalName);
    return i < 0 ? emptyConnection() : getConnection(i);
}

GLFunctionDescriptor GLTarget::getBoundFunction(Qd::s32 index) {
    if (!type || index < 0 || index >= type->functions.count())
        return GLFunctionDescriptor();
    // Works on a copy, because the descriptor in the type record is shared by the objects of that
    // type and must not be bound to one of them.
    GLFunctionDescriptor f = type->functions[index];
    f.call.object = this;
    return f;
}

void* GLTarget::getPropertyValue(Qd::s32 i) {
    if (!type || i < 0 || i >= type->properties.count())
        return nullptr;
    return type->properties[i].getter.invoke(this, nullptr);
}

const void* GLTarget::getPropertyDefault(Qd::s32 i) const {
    if (!type || i < 0 || i >= type->properties.count())
        return nullptr;
    return type->properties[i].provider->getDefault();
}

void GLTarget::setProperty(Qd::s32 i, const void* value) {
    if (!type || i < 0 || i >= type->properties.count())
        return;
    type->properties[i].setter.invoke(this, value);
}

// Asks the virtual isPropertySaved for each property, so a derived class can change which ones are
// reset. The others keep their current values.
void GLTarget::resetSavedProperties() {
    for (const GLPropertyDescriptor& p : type->properties)
        if (isPropertySaved(p))
            p.setter.invoke(this, p.provider->getDefault());
}

// An instance of size 4 has elements 0 to 3, so a property with elementIndex 4 is not saved for
// it.
bool GLTarget::isPropertySavedInVersion(const GLPropertyDescriptor& p, Qd::u32 v) const {
    return isPropertySaved(p) && p.elementIndex < static_cast<Qd::s32>(instanceSize) && p.isSavedInVersion(*type, v);
}

Qd::s32 GLTarget::countSavedProperties(Qd::u32 v) const {
    Qd::s32 n = 0;
    for (const GLPropertyDescriptor& p : type->properties)
        if (isPropertySavedInVersion(p, v))
            ++n;
    return n;
}

std::string GLTarget::toText() const {
    std::string out = "[";
    out.append(type->name.text, static_cast<size_t>(type->name.length));
    out += "]";
    out.append(name.text, static_cast<size_t>(name.length));
    out += " = \n{\n";
    for (const GLPropertyDescriptor& p : type->properties) {
        if (p.elementIndex >= static_cast<Qd::s32>(instanceSize))
            continue;
        GLStr value;
        // The getter call takes a mutable object, hence the cast in this const method.
        const void* v = p.getter.invoke(const_cast<GLTarget*>(this), nullptr);
        p.provider->toTextAny(value, *engine, v);
        out.append(p.name.text, static_cast<size_t>(p.name.length));
        out += " = ";
        out.append(value.text, static_cast<size_t>(value.length));
        out += "\n";
    }
    out += "}\n";
    return out;
}

GLTarget* glCreateObjectFromText(GLEngine* engine, Qd::PureString text) {
    if (!text.data || text.length < 2 || text.data[0] != '[')
        return nullptr;
    Qd::s32 close = -1, equals = -1;
    for (Qd::s32 i = 1; i < text.length; ++i)
        if (text.data[i] == ']') {
            close = i;
            break;
        }
    if (close < 0)
        return nullptr;
    for (Qd::s32 i = close + 1; i < text.length; ++i)
        if (text.data[i] == '=') {
            equals = i;
            break;
        }
    // The object name stops before the blank of " = ".
    if (equals < close + 2)
        return nullptr;
    // For "[Foo]bar = " close is 4 and equals is 9. The type name is then 3 characters from
    // position 1, and the object name is 9 - 1 - 5 = 3 characters from position 5. A missing
    // equals sign leaves -1, which the test above rejects too.
    GLStr typeName = engine->copyText(Qd::PureString(text.data + 1, close - 1));
    GLStr objectName = engine->copyText(Qd::PureString(text.data + close + 1, equals - 1 - (close + 1)));
    return GLTypeMap::instance().createObject(engine, typeName, objectName, true);
}

void glEmitSignalChecked(const GLTarget* emitter, Qd::s32 signal, const void* value) {
    // The cast turns a negative index into a large unsigned one, so a single comparison covers
    // both ends of the range.
    if (static_cast<Qd::u32>(signal) >= emitter->signalCount)
        return;
    const Qd::u32 entry = emitter->connectionTable[signal];
    if (entry == GLTarget::NotConnected)
        return;
    const GLConnection& connection = emitter->engine->connections[static_cast<Qd::s32>(entry)];
    if (!glDirectConnection(connection)) {
        glEmitSlow(connection, value);
        return;
    }
    glEmitDirect(emitter->engine, connection, value);
}

// Delivers one emission with the cycle guards and value conversion applied. The low bits of
// emitState hold the nesting depth, and the upper 32 bits count the nested calls made since the
// outermost emission began.
void glEmitSlow(const GLConnection& connection, const void* value) {
    GLTarget* r = connection.receiver;
    if (!r)
        return;
    // The state belongs to the receiver's engine, so that engine's depth and budget are the ones
    // charged.
    GLEngine* engine = r->engine;
    const Qd::u64 state = engine->emitState;
    const int depth = static_cast<int>(state & GLEngine::EmitDepthMask);
    // The outermost emission's unit is the budget's last (see glEmitDirect).
    const bool tooDeep = depth >= GLEngine::MaxEmitDepth;
    // The outermost emission is never dropped. It is not in the count either, so nested calls stop
    // at MaxCascadeEmissions - 1 and the total including the outermost is MaxCascadeEmissions.
    if (depth > 0 && (tooDeep || (state >> 32) >= static_cast<Qd::u64>(GLEngine::MaxCascadeEmissions - 1))) {
        // A cycle drops many emissions: one line per receiving object and
        // guard.
        const Qd::u8 guard = tooDeep ? 1 : 2;
        if (!(r->droppedEmissionLogged & guard)) {
            r->droppedEmissionLogged |= guard;
            if (tooDeep)
                glLog("emission to %.*s dropped: nesting deeper than %d (cyclic wiring?)", r->name.length,
                      r->name.text, GLEngine::MaxEmitDepth);
            else
                glLog("emission to %.*s dropped: one emission caused more than %d calls (cyclic wiring?)",
                      r->name.length, r->name.text, GLEngine::MaxCascadeEmissions);
        }
        return;
    }
    // Zeroed so that the bytes beyond a narrow value read as 0 when the receiver takes a wider
    // scalar. The slot lives on this stack frame, so a converted value is valid only until the
    // receiver returns.
    Qd::u64 slot = 0;
    const void* handed = value;
    if (!glPlainHandoff(connection)) {
        if (connection.convert)
            glConvertScalar(connection.convert, value, slot);
        else if (connection.widenFrom > 0)
            std::memcpy(&slot, value, static_cast<size_t>(connection.widenFrom));
        handed = &slot;
    }
    if (depth == 0) {
        // Starts at depth 1 with a nested count of 0.
        engine->emitState = 1;
        connection.call.function(r, connection.call.index, handed);
        engine->emitState = 0;
        return;
    }
    engine->emitState = state + GLEngine::EmitCascadeUnit + 1;
    connection.call.function(r, connection.call.index, handed);
    // Takes back the depth only. Restoring the saved state would also forget the calls the
    // receiver caused, and a wide cascade could then run past its budget.
    engine->emitState -= 1;
}
