// The registry of logic types: the explicit registration list of type getters
// and the name map GLTypeMap, sorted lazily and searched by binary search.
#pragma once
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"
#include "logic/core/shutdownable.h"
#include "logic/core/type_descriptor.h"

using GLTypeGetter = const GLTypeDescriptor* (*)();

// The ordered list of type getters that the registry start-up calls.
class GLTypeRegistrar {
public:
    // The program's types fit this table; one more stops the program.
    static constexpr Qd::s32 Capacity = 512;
    static GLTypeRegistrar& instance();
    void add(GLTypeGetter getter);
    void reset();
    Qd::s32 count() const { return getters_.count(); }
    GLTypeGetter at(Qd::s32 i) const { return getters_[i]; }
    bool contains(GLTypeGetter getter) const;
    Qd::u8 done = 0;

private:
    GLArray<GLTypeGetter> getters_;
};

class GLTypeMap : public Shutdownable {
public:
    static GLTypeMap& instance();

    // Appends an entry (the map becomes dirty); returns its position.
    Qd::s32 insert(const GLStr& typeName, GLTypeDescriptor* record);

    // Type by name with the size-suffix rule; instanceSize receives the size.
    bool findType(const GLTypeDescriptor*& record, const GLStr& typeName, Qd::s32& instanceSize);
    // Registry index of the type registered under exactly that name, -1 if none.
    Qd::s32 findTypeIndex(const GLStr& typeName);
    const GLTypeDescriptor* findExact(const GLStr& typeName);

    Qd::s32 count() const { return entries_.count(); }
    GLTypeDescriptor* typeAt(Qd::s32 i);

    void numberTypesForVersion(Qd::u32 v);
    const GLTypeDescriptor* findTypeByVersionNumber(Qd::s32 n);

    // A new object, not registered with the engine; null for an unknown type.
    GLTarget* createObject(GLEngine* engine, const GLStr& typeName, const GLStr& objectName, bool runHooks);

    void sortIfDirty();
    // Resets every registered record to unbuilt and empties the map.
    void shutdown() override;

private:
    GLTypeMap();
    struct Entry {
        GLStr name;
        GLTypeDescriptor* record;
    };
    GLArray<Entry> entries_;
    Qd::u8 dirty_ = 0;
    Qd::s32 lowerBound(const GLStr& typeName);
};

// Calls every getter of the list in order, sorts the map and numbers the types.
void glRegistryStart(GLTypeRegistrar& registrar);
void glRegistryStart();

// True when the names are equal, or when the type registered under the
// derived name inherits from the base name.
bool glTypeIsA(const GLStr& baseName, const GLStr& derivedName);

// The program's explicit, ordered list of logic types (type_list.cpp).
void glRegisterProgramTypes(GLTypeRegistrar& registrar);
