/*
 * Turns a byte image into engine objects, property values and connections, and builds such an
 * image in the other direction. Loading is one forward pass: logic name, objects, properties,
 * connections. Objects come first because the later sections name them only by position. Both
 * sides number pooled texts in order of first appearance, so a change to what one side pools, or
 * when, must be made on the other too. A failed step logs its reason and ends the pass; objects
 * created before it are not removed here.
 */
#include "logic/core/binary_loader.h"

#include "engine/core/exception.h"
#include "engine/io/input_stream.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/logic_reader.h"
#include "logic/core/type_map.h"
#include "logic/providers/value_provider.h"

namespace {

// Both markers have the same value but stand in different places: this one where an object index
// is expected, the next where a pool index is.
constexpr Qd::u16 EndOfList = 0xFFFF;
constexpr Qd::u16 NewPoolEntry = 0xFFFF;

class BinaryLoad {
public:
    BinaryLoad(GLLogicReader& reader, GLEngine& engine) : r_(reader), engine_(engine) {}

    bool run() {
        engine_.presizeObjects(8192);
        Qd::PureString logicName;
        if (!plain(logicName))
            return refuse("the header is cut short");
        engine_.name = engine_.copyText(logicName);
        return objects() && properties() && connections();
    }

private:
    GLLogicReader& r_;
    GLEngine& engine_;
    GLArray<Qd::PureString> pool_;
    Qd::s32 firstObject_ = 0;

    bool refuse(const char* why) {
        glLog("binary logic refused at byte %u: %s", r_.position(), why);
        return false;
    }

    // A text is one length byte and then its bytes. An empty text points at a literal, so its data
    // does not depend on what take returns for zero bytes.
    bool plain(Qd::PureString& out) {
        Qd::u8 n = r_.readU8();
        const char* p = r_.take(n);
        if (r_.failed())
            return false;
        out = Qd::PureString(n ? p : "", n);
        return true;
    }

    // A first occurrence is the marker followed by the text, which takes the next pool number; a
    // repeat is only that number. If "END" is the third new text, it becomes entry 2 and later
    // ends are stored as 2. Logic and object names stay outside the pool.
    bool pooled(Qd::PureString& out) {
        Qd::u16 k = r_.readU16();
        if (r_.failed())
            return false;
        if (k == NewPoolEntry) {
            if (!plain(out))
                return false;
            pool_.append(out);
            return true;
        }
        if (k >= pool_.count())
            return false;
        out = pool_[k];
        return true;
    }

    // Stored indexes count from the first object of this load: with 3 objects already in the
    // engine, index 2 is engine object 5. An index past the end gives null, which the callers turn
    // into a refusal.
    GLTarget* objectAt(Qd::u16 index) {
        Qd::s32 i = firstObject_ + index;
        return i < engine_.objectCount() ? engine_.objectAt(i) : nullptr;
    }

    bool objects() {
        firstObject_ = engine_.objectCount();
        for (;;) {
            Qd::PureString typeName;
            if (!pooled(typeName))
                return refuse("the object section is damaged");
            if (Qd::qdStringEqualsText(typeName, "END"))
                return true;
            Qd::PureString objectName;
            if (!plain(objectName))
                return refuse("an object name is cut short");
            GLStr name;
            if (objectName.length == 0) {
                // The number is the engine's object count before this object is registered. The
                // text is copied at once because generated is destroyed at the end of this block.
                std::string generated = glBase52Name(static_cast<Qd::u32>(engine_.objectCount()));
                name = engine_.copyText(Qd::PureString(generated.data(), static_cast<Qd::s32>(generated.size())));
            } else {
                name = engine_.copyText(objectName);
            }
            // An object is only created while the count is below 0xFFFF, so the highest index is
            // 0xFFFE and the end marker stays free.
            if (engine_.objectCount() >= 0xFFFF)
                return refuse("more objects than object indexes");
            const GLTypeDescriptor* type = nullptr;
            Qd::s32 size = 0;
            // A type without a factory is treated as unknown. Skipping the record instead would
            // shift every following object down by one index.
            if (!GLTypeMap::instance().findType(type, GLStr::fromView(typeName), size) || !type->factory) {
                glLog("binary logic: unknown type %.*s of object %.*s", typeName.length, typeName.data, name.length,
                      name.text);
                return refuse("later records would address the wrong objects");
            }
            GLTarget* object = type->factory(&engine_, type, size, name, false);
            engine_.registerObject(object, name);
        }
    }

    bool properties() {
        for (;;) {
            Qd::u16 index = r_.readU16();
            if (r_.failed())
                return refuse("the property section is cut short");
            if (index == EndOfList)
                return true;
            GLTarget* object = objectAt(index);
            if (!object)
                return refuse("a property record names no object");
            for (;;) {
                Qd::PureString propertyName;
                if (!pooled(propertyName))
                    return refuse("a property name is damaged");
                if (Qd::qdStringEqualsText(propertyName, "END"))
                    break;
                Qd::s32 p = object->findProperty(GLStr::fromView(propertyName));
                if (p < 0) {
                    glLog("binary logic: %.*s has no property %.*s", object->name.length, object->name.text,
                          propertyName.length, propertyName.data);
                    return refuse("the length of its value is unknown");
                }
                const GLPropertyDescriptor& prop = object->type->properties[p];
                // A reference is read by its provider directly from the stream into the storage
                // the getter returns; the setter is not called on this path.
                if (prop.provider->isObjectReference()) {
                    void* storage = prop.getter.invoke(object, nullptr);
                    prop.provider->readStreamAny(&engine_, r_, storage);
                    if (r_.failed())
                        return refuse("a reference value is cut short");
                } else {
                    Qd::PureString text;
                    if (!pooled(text))
                        return refuse("a value text is damaged");
                    try {
                        prop.setter.invoke(object, prop.provider->parseAny(&engine_, text));
                    } catch (const Qd::NumberParseException&) {
                        glLog("binary logic: %.*s.%.*s: %.*s is not a number", object->name.length, object->name.text,
                              prop.name.length, prop.name.text, text.length, text.data);
                        return refuse("a value is not a number");
                    }
                }
            }
        }
    }

    bool connections() {
        for (;;) {
            Qd::u16 sourceIndex = r_.readU16();
            if (r_.failed())
                return refuse("the connection section is cut short");
            if (sourceIndex == EndOfList)
                return true;
            Qd::PureString signalName, functionName;
            if (!pooled(signalName))
                return refuse("a signal name is damaged");
            Qd::u16 targetIndex = r_.readU16();
            if (r_.failed() || !pooled(functionName))
                return refuse("a connection record is cut short");
            GLTarget* source = objectAt(sourceIndex);
            GLTarget* target = objectAt(targetIndex);
            if (!source || !target)
                return refuse("a connection names no object");
            Qd::s32 s = source->findSignal(GLStr::fromView(signalName));
            Qd::s32 f = target->findFunction(GLStr::fromView(functionName));
            // An unknown signal or function name drops just this connection, without a log line.
            // The whole record has been read by now, so the reader stands at the next one.
            if (s >= 0 && f >= 0)
                engine_.connect(source, s, target, f);
        }
    }
};

} // namespace

// The loop body runs at least once, so index 0 gives "a". Index 27 gives "B"; index 52 has digit
// 0, then 1, and gives "ab".
std::string glBase52Name(Qd::u32 index) {
    std::string out;
    do {
        Qd::u32 digit = index % 52;
        out += static_cast<char>(digit < 26 ? 'a' + digit : 'A' + (digit - 26));
        index /= 52;
    } while (index);
    return out;
}

bool glLoadLogicBinary(const void* data, Qd::u32 size, GLEngine& engine) {
    GLLogicReader reader(data, size);
    BinaryLoad load(reader, engine);
    return load.run();
}

bool glLoadLogicBinary(Qd::InputStream& stream, GLEngine& engine) {
    std::vector<Qd::u8> bytes;
    Qd::u8 chunk[4096];
    for (;;) {
        // A count of zero or less ends the input, and the bytes gathered so far are loaded.
        Qd::s32 n = stream.read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return glLoadLogicBinary(bytes.data(), static_cast<Qd::u32>(bytes.size()), engine);
}

// ---- Writer

GLBinaryLogicWriter::GLBinaryLogicWriter(Qd::PureString logicName) { plain(logicName); }

// Low byte first: 0x1234 is stored as 34 12.
void GLBinaryLogicWriter::u16(Qd::u16 v) {
    bytes_.push_back(static_cast<Qd::u8>(v & 0xFF));
    bytes_.push_back(static_cast<Qd::u8>(v >> 8));
}

// A longer text is cut to 255 bytes, so the length byte still agrees with what follows it. Only
// the first such text is recorded in problem_.
void GLBinaryLogicWriter::plain(Qd::PureString s) {
    if (s.length > MaxTextLength && problem_.empty())
        problem_ = "a text of " + std::to_string(s.length) + " bytes (the binary form holds 255): \"" +
                   std::string(s.data, 40) + "...\"";
    Qd::s32 n = s.length > MaxTextLength ? MaxTextLength : s.length;
    bytes_.push_back(static_cast<Qd::u8>(n));
    bytes_.insert(bytes_.end(), s.data, s.data + n);
}

// The key is cut just as plain cuts the text, so texts that share their first 255 bytes get one
// entry. An entry's place in pool_ is its number, so entries must stay in the order they were
// added.
void GLBinaryLogicWriter::pooled(Qd::PureString s) {
    std::string key(s.data, static_cast<size_t>(s.length > MaxTextLength ? MaxTextLength : s.length));
    for (size_t i = 0; i < pool_.size(); ++i)
        if (pool_[i] == key) {
            u16(static_cast<Qd::u16>(i));
            return;
        }
    u16(NewPoolEntry);
    plain(s);
    pool_.push_back(key);
}

// Calls must follow the order the loader reads: objects, endObjects, then for each object
// beginProperties to endPropertiesOfObject, endProperties, connections, endConnections. The writer
// does not check this.
void GLBinaryLogicWriter::object(Qd::PureString typeName, Qd::PureString objectName) {
    pooled(typeName);
    plain(objectName);
}
void GLBinaryLogicWriter::endObjects() { pooled(Qd::PureString("END", 3)); }
void GLBinaryLogicWriter::beginProperties(Qd::u16 objectIndex) { u16(objectIndex); }
void GLBinaryLogicWriter::textProperty(Qd::PureString propertyName, Qd::PureString valueText) {
    pooled(propertyName);
    pooled(valueText);
}
void GLBinaryLogicWriter::referenceProperty(Qd::PureString propertyName, Qd::u16 objectIndex) {
    pooled(propertyName);
    u16(objectIndex);
}
void GLBinaryLogicWriter::endPropertiesOfObject() { pooled(Qd::PureString("END", 3)); }
void GLBinaryLogicWriter::endProperties() { u16(EndOfList); }
void GLBinaryLogicWriter::connection(Qd::u16 source, Qd::PureString signalName, Qd::u16 target,
                                     Qd::PureString functionName) {
    u16(source);
    pooled(signalName);
    u16(target);
    pooled(functionName);
}
void GLBinaryLogicWriter::endConnections() { u16(EndOfList); }
