/*
 * Does the type-independent work of the run-time object and event providers. A type name comes
 * from parseDumpHead or from a snapshot, allowedType resolves and checks it, and createObject then
 * builds the instance. Stored event indexes are resolved by eventAt. The log functions only
 * report; their callers choose the empty result.
 */
#include "logic/providers/runtime_object_providers.h"

#include "logic/core/logic_log.h"

namespace GLRuntimeDetail {

void logRefusedReference(const GLTarget* object) {
    glLog("run-time object %.*s: no further reference can be counted", object->name.length, object->name.text);
}

bool parseDumpHead(Qd::PureString text, Qd::PureString& typeName, Qd::PureString& objectName) {
    if (!text.data)
        return false;
    Qd::s32 close = -1, equals = -1;
    for (Qd::s32 i = 0; i < text.length; ++i) {
        if (close < 0 && text.data[i] == ']')
            close = i;
        if (equals < 0 && text.data[i] == '=')
            equals = i;
    }
    // This keeps both lengths from going negative. "[T]A = 1" has close 2 and equals 5, which
    // gives type "T" and name "A"; an "=" before the "]" fails.
    if (close < 1 || equals < close + 2)
        return false;
    typeName = Qd::PureString(text.data + 1, close - 1);
    // Up to the blank that the dump writes before "=".
    objectName = Qd::PureString(text.data + close + 1, equals - 1 - (close + 1));
    return true;
}

const GLTypeDescriptor* allowedType(Qd::PureString typeName, const GLStr& requiredType) {
    const GLTypeDescriptor* type = nullptr;
    Qd::s32 size = 0;
    GLStr name = GLStr::fromView(typeName);
    if (!GLTypeMap::instance().findType(type, name, size) || !type || !type->factory) {
        glLog("run-time object of unknown type '%.*s' refused", typeName.length, typeName.data ? typeName.data : "");
        return nullptr;
    }
    if (!type->inheritsFrom(requiredType)) {
        glLog("run-time object of type %.*s refused: a %.*s is required here", type->name.length, type->name.text,
              requiredType.length, requiredType.text);
        return nullptr;
    }
    return type;
}

GLTarget* createObject(GLEngine* engine, const GLTypeDescriptor* type, Qd::PureString objectName) {
    // Both names are copied into engine memory because the snapshot reader frees its name buffers
    // right after this call. The engine must not be null.
    GLStr typeName = engine->copyText(type->name.view());
    GLStr name = engine->copyText(objectName);
    return GLTypeMap::instance().createObject(engine, typeName, name, true);
}

void logUnknownId(Qd::u32 id) { glLog("run-time object id %u was not read in this pass: the reference is empty", id); }

GLTarget* eventAt(GLEngine* engine, Qd::u16 index) {
    // An entry without event is stored as index 0xFFFF, which ends here while the table holds at
    // most 65535 objects.
    if (!engine || index >= engine->objectCount())
        return nullptr;
    return engine->objectAt(index);
}

void logRefusedEvent(const GLTarget* object, const char* wantedType) {
    glLog("event entry refers to %.*s, which is not an %s: no event", object->name.length, object->name.text,
          wantedType);
}

} // namespace GLRuntimeDetail
