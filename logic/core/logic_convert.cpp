/*
 * Converts logic text to the binary form by loading it into a temporary engine and replaying what
 * the loader reported. A Recorder collects objects, property assignments and connections during
 * the load. The writer then receives them in a fixed order: all objects, then properties grouped
 * by object, then connections. Objects are referred to by index, while properties, signals and
 * functions are written by name.
 */
#include "logic/core/logic_convert.h"

#include "logic/core/binary_loader.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_loader.h"
#include "logic/providers/value_provider.h"

#include <string>

namespace {
// One property line as loaded: an index into the type's properties and the value's text. reference
// is the index of the object referred to; 0xFFFF stands for a null reference and is also kept for
// properties that are not references.
struct Assignment {
    Qd::s32 property;
    std::string text;
    Qd::u16 reference;
};

// Names and values are copied into strings, but objects are kept as raw pointers into the engine,
// so the engine must outlive the recorder's use.
class Recorder : public GLTextLoadObserver {
public:
    struct Object {
        GLTarget* object;
        std::string typeName;
        std::vector<Assignment> assignments;
    };
    struct Connection {
        GLTarget* source;
        Qd::s32 signal;
        GLTarget* target;
        Qd::s32 function;
    };
    std::vector<Object> objects;
    std::vector<Connection> connections;

    void onObject(GLTarget* object, Qd::PureString typeName) override {
        objects.push_back(Object{object, std::string(typeName.data, static_cast<size_t>(typeName.length)), {}});
    }
    void onProperty(GLTarget* object, Qd::s32 propertyIndex, Qd::PureString valueText,
                    const void* parsedValue) override {
        Object* o = find(object);
        if (!o)
            return;
        Assignment a{propertyIndex, std::string(valueText.data, static_cast<size_t>(valueText.length)), 0xFFFF};
        // Only for reference properties does parsedValue point to a GLTarget pointer, so the cast
        // has to stay behind this test.
        if (object->type->properties[propertyIndex].provider->isObjectReference()) {
            auto* referenced = *static_cast<GLTarget* const*>(parsedValue);
            a.reference = referenced ? referenced->objectIndex : 0xFFFF;
        }
        o->assignments.push_back(a);
    }
    void onConnection(GLTarget* source, Qd::s32 signal, GLTarget* target, Qd::s32 function) override {
        connections.push_back(Connection{source, signal, target, function});
    }
    void onRefusal(Qd::s32, const char*) override { ++refusals; }
    Qd::s32 refusals = 0;
    // Works by position: an object with objectIndex 2 must be the third one recorded. The pointer
    // comparison rejects a mismatch, and onProperty() then drops the assignment.
    Object* find(GLTarget* object) {
        Qd::u16 i = object->objectIndex;
        return i < objects.size() && objects[i].object == object ? &objects[i] : nullptr;
    }
};
} // namespace

bool glConvertLogicTextToBinary(const void* text, Qd::u32 size, std::vector<Qd::u8>& binary) {
    Qd::s32 refused = 0;
    return glConvertLogicTextToBinary(text, size, binary, refused);
}

bool glConvertLogicTextToBinary(const void* text, Qd::u32 size, std::vector<Qd::u8>& binary, Qd::s32& refusedLines) {
    GLEngine engine(1000, 0);
    Recorder recorder;
    bool loaded = glLoadLogicText(text, size, engine, &recorder);
    // The count is handed out before the load result is tested, so the caller gets it for a failed
    // load too.
    refusedLines = recorder.refusals;
    if (!loaded)
        return false;
    GLBinaryLogicWriter w(engine.name.view());
    for (const Recorder::Object& o : recorder.objects)
        w.object(Qd::PureString(o.typeName.data(), static_cast<Qd::s32>(o.typeName.size())), o.object->name.view());
    w.endObjects();
    for (const Recorder::Object& o : recorder.objects) {
        // Objects without assignments get no property group; the index passed to beginProperties()
        // tells which object a group belongs to.
        if (o.assignments.empty())
            continue;
        w.beginProperties(o.object->objectIndex);
        for (const Assignment& a : o.assignments) {
            const GLPropertyDescriptor& p = o.object->type->properties[a.property];
            // A reference is written as the recorded object index, other values as their original
            // text rather than the parsed value.
            if (p.provider->isObjectReference())
                w.referenceProperty(p.name.view(), a.reference);
            else
                w.textProperty(p.name.view(), Qd::PureString(a.text.data(), static_cast<Qd::s32>(a.text.size())));
        }
        w.endPropertiesOfObject();
    }
    w.endProperties();
    // The recorded signal and function numbers are positions in the source's and target's types;
    // they are turned into names here.
    for (const Recorder::Connection& c : recorder.connections)
        w.connection(c.source->objectIndex, c.source->type->signals[c.signal].name.view(), c.target->objectIndex,
                     c.target->type->functions[c.function].name.view());
    w.endConnections();
    if (!w.complete()) {
        glLog("logic convert: %s", w.problem().c_str());
        return false;
    }
    // The caller's vector is replaced only at this point, so it keeps its contents on each failing
    // return.
    binary = w.bytes();
    return true;
}
