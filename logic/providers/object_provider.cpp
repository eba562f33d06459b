/*
 * Converts object references between pointers, names and 16-bit indexes for the GLObjectPVP
 * template. The template passes what findByName or findByIndex returns through its class check and
 * calls logRefusal when the class does not fit. Null means no object, stored as 0xFFFF.
 */
#include "logic/providers/object_provider.h"

#include "engine/core/string.h"
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/logic_reader.h"

namespace GLObjectPVPDetail {

GLTarget* findByName(GLEngine* engine, const GLToken& text) {
    if (!engine)
        return nullptr;
    return engine->findObject(GLStr::fromTextRange(text.data, text.length));
}

GLTarget* findByIndex(GLEngine* engine, Qd::u32 index) {
    // Also turns the stored 0xFFFF into null while there are at most 65535 objects.
    if (!engine || index >= static_cast<Qd::u32>(engine->objectCount()))
        return nullptr;
    return engine->objectAt(static_cast<Qd::s32>(index));
}

void logRefusal(const GLTarget* object, const char* wantedType) {
    const GLStr& typeName = object->type->name;
    glLog("reference to %.*s refused: its type %.*s is not a %s", object->name.length, object->name.text,
          typeName.length, typeName.text, wantedType ? wantedType : "?");
}

void writeIndex(DataBufferStream& stream, const GLTarget* object) {
    glBufferWriteU16(stream, object ? object->objectIndex : 0xFFFF);
}

// A record cut short gives no object, not object 0.
Qd::u16 readIndex(DataBufferStream& stream) {
    if (stream.remaining() < 2) {
        // Uses up a lone last byte so that no later read takes it for data.
        stream.position = stream.size;
        return 0xFFFF;
    }
    return glBufferReadU16(stream);
}

Qd::u16 readFileIndex(GLLogicReader& reader) {
    Qd::u16 v = reader.readU16();
    return reader.failed() ? 0xFFFF : v;
}

int compare(const GLTarget* a, const GLTarget* b) {
    if (a == b)
        return 0;
    // Null orders after any object.
    if (!a)
        return 1;
    if (!b)
        return -1;
    return Qd::qdStringCompare(a->name.view(), b->name.view());
}

void nameText(GLStr& out, const GLTarget* object) {
    if (!object)
        out = GLStr::fromText("None");
    else
        out = object->name;
}

} // namespace GLObjectPVPDetail
