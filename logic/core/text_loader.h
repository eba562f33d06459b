// Loader of the text form of a logic description. Each line is split into
// tokens and executed at once as one statement: name the logic ("bd"),
// declare the type table ("setupTypeTable"), create an object
// ("name = call(typeNumber, objectName)"), set a property
// ("name.property = value") or connect a signal
// ("source.connect(signal, target, function)").
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

class GLEngine;
class GLTarget;
namespace Qd {
class InputStream;
}

// Told of every statement the loader carries out (the converter to the
// binary form listens).
class GLTextLoadObserver {
public:
    virtual ~GLTextLoadObserver() = default;
    virtual void onObject(GLTarget* object, Qd::PureString typeName) {}
    virtual void onProperty(GLTarget* object, Qd::s32 propertyIndex, Qd::PureString valueText,
                            const void* parsedValue) {}
    virtual void onConnection(GLTarget* source, Qd::s32 signalIndex, GLTarget* target, Qd::s32 functionIndex) {}
    // A statement line that did nothing, with the reason (already logged).
    virtual void onRefusal(Qd::s32 lineNumber, const char* reason) {}
};

constexpr Qd::s32 GLTextLineCapacity = 10240;

// Reads the description to its end into the engine. False (logged) when the
// load had to stop: a type number or a value that is not a number.
bool glLoadLogicText(Qd::InputStream& stream, GLEngine& engine, GLTextLoadObserver* observer = nullptr);
bool glLoadLogicText(const void* data, Qd::u32 size, GLEngine& engine, GLTextLoadObserver* observer = nullptr);
