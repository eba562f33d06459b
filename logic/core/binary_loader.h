// Loader and writer of the binary form of a logic description: the logic's
// name, the objects (type name, object name), the property values the
// description sets and the connections. Repeated names are stored once
// (pooled strings) and then referred to by number.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <string>
#include <vector>

class GLEngine;
class GLTarget;
namespace Qd {
class InputStream;
}

// Reads a whole description into an empty engine. A damaged description
// (unknown type, an index or pool entry that names nothing, a property the
// type lacks, a premature end) stops the load with a logged refusal: false.
bool glLoadLogicBinary(const void* data, Qd::u32 size, GLEngine& engine);
bool glLoadLogicBinary(Qd::InputStream& stream, GLEngine& engine);

// The generated name of an object stored without one: its index in base 52,
// least significant digit first (a..z = 0..25, A..Z = 26..51).
std::string glBase52Name(Qd::u32 index);

// Builds the binary form record by record.
class GLBinaryLogicWriter {
public:
    explicit GLBinaryLogicWriter(Qd::PureString logicName);

    void object(Qd::PureString typeName, Qd::PureString objectName);
    void endObjects();
    // A property section entry of one object: values are texts or, for
    // object-reference properties, object indexes (0xFFFF: none).
    void beginProperties(Qd::u16 objectIndex);
    void textProperty(Qd::PureString propertyName, Qd::PureString valueText);
    void referenceProperty(Qd::PureString propertyName, Qd::u16 objectIndex);
    void endPropertiesOfObject();
    void endProperties();
    void connection(Qd::u16 source, Qd::PureString signalName, Qd::u16 target, Qd::PureString functionName);
    void endConnections();

    const std::vector<Qd::u8>& bytes() const { return bytes_; }
    // False when a text was longer than the form holds (255 bytes); the
    // bytes then do not load what was written. problem() names the text.
    bool complete() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    static constexpr Qd::s32 MaxTextLength = 255;

private:
    std::vector<Qd::u8> bytes_;
    std::string problem_;
    std::vector<std::string> pool_;
    void u16(Qd::u16 v);
    void plain(Qd::PureString s);
    void pooled(Qd::PureString s);
};
