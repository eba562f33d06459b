// The run-time record of one logic type: registered name, factory, offered
// instance sizes, inheritance chain and the property, function and signal
// lists. Each type's builder fills its record once and publishes it into the
// type map.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"
#include "logic/core/member_call.h"

class GLEngine;
class GLTarget;
class GLPropertyValueProviderBase;
struct GLTypeDescriptor;

using GLFactory = GLTarget* (*)(GLEngine* engine, const GLTypeDescriptor* type, Qd::s32 instanceSize,
                                const GLStr& name, bool runHooks);

// Property flag bits.
constexpr Qd::u32 GLPropertyInternal = 1u << 0; // left out of the schema export
constexpr Qd::u32 GLPropertySaved = 1u << 1;    // takes part in snapshots
constexpr Qd::u32 GLAllVersions = 0xFFFFFFFFu;

struct GLPropertyDescriptor {
    Qd::s32 id = -1;
    GLStr familyName;
    Qd::s32 elementIndex = -1;
    GLStr name;
    GLMemberCall setter;
    GLMemberCall getter;
    GLPropertyValueProviderBase* provider = nullptr;
    Qd::u32 flags = 0;
    GLStr valueTypeName;
    Qd::u32 minVersion = 0;
    Qd::u32 maxVersion = GLAllVersions;

    // Fills the record; the value-type name is asked from the provider.
    void init(Qd::s32 id, const GLStr& familyName, Qd::s32 elementIndex, const GLStr& name, GLMemberCall setter,
              GLMemberCall getter, GLPropertyValueProviderBase* provider, Qd::u32 flags, Qd::u32 minVersion,
              Qd::u32 maxVersion);
    // Conditions of a snapshot of version v that depend on the records alone:
    // the saved flag and both version windows.
    bool isSavedInVersion(const GLTypeDescriptor& type, Qd::u32 v) const;
};

struct GLFunctionDescriptor {
    Qd::s32 id = -1;
    GLStr familyName;
    Qd::s32 elementIndex = -1;
    GLStr name;
    GLMemberCall call;
    GLStr argumentTypeName;

    // "GLVoid" is stored as "void".
    void init(Qd::s32 id, const GLStr& familyName, Qd::s32 elementIndex, const GLStr& name, GLMemberCall call,
              const GLStr& argumentTypeName);
};

struct GLSignalDescriptor {
    Qd::s32 id = -1;
    GLStr familyName;
    Qd::s32 elementIndex = -1;
    GLStr name;
    GLStr valueTypeName;

    void init(Qd::s32 id, const GLStr& familyName, Qd::s32 elementIndex, const GLStr& name,
              const GLStr& valueTypeName);
};

struct GLPropertyOrderHint {
    GLStr anchor;
    GLStr moved;
};

struct GLTypeDescriptor {
    Qd::u8* builtFlag = nullptr;
    Qd::s32 registryIndex = -1;
    Qd::s32 versionNumber = -1;
    Qd::u32 minVersion = 0;
    Qd::u32 maxVersion = GLAllVersions;
    GLStr name;
    GLStr variantNamePattern;
    GLFactory factory = nullptr;
    Qd::u8 abstract = 1;
    Qd::u8 noTypeIndex = 0;
    Qd::u8 valueClass = 0;
    GLArray<Qd::s32> instanceSizes;
    GLArray<const GLTypeDescriptor*> inheritanceChain;
    GLArray<GLFunctionDescriptor> functions;
    GLArray<GLSignalDescriptor> signals;
    GLArray<GLPropertyDescriptor> properties;
    GLArray<GLStr> interfaces;
    GLArray<GLPropertyOrderHint> orderHints;

    GLTypeDescriptor() = default;
    GLTypeDescriptor(const GLTypeDescriptor& source) { *this = source; }
    GLTypeDescriptor& operator=(const GLTypeDescriptor& source) = default;

    static const GLTypeDescriptor& getBlank();

    void setInstanceSizes(std::initializer_list<Qd::s32> sizes);
    // True when a record of the inheritance chain (this one included) is
    // registered under exactly that name.
    bool inheritsFrom(const GLStr& typeName) const;
    bool inheritsFrom(const char* typeName) const { return inheritsFrom(GLStr::fromText(typeName)); }

    // Marks the record built, applies the order hints, appends the record to
    // its own chain and enters it into the type map; returns its map position.
    Qd::s32 publish();

    // Empties the member lists (type map shutdown).
    void resetMembers();

    Qd::s32 propertyCount() const { return properties.count(); }
    Qd::s32 functionCount() const { return functions.count(); }
    Qd::s32 signalCount() const { return signals.count(); }

private:
    void applyOrderHints();
};

// Resolves "GLVoid" to "void" and keeps every other name.
GLStr glMemberTypeName(const char* typeName);
