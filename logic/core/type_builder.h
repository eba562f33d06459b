// Helper through which a type's builder fills its record: start from the base
// record, name the type, append members (inherited indices stay as they are),
// then publish. Member indices are returned for the class to keep.
#pragma once
#include "logic/core/type_descriptor.h"

#include <initializer_list>

class GLTypeBuilder {
public:
    // Copies the base record (GLTypeDescriptor::getBlank() for a root type)
    // and points the record at the builder's built byte.
    GLTypeBuilder(GLTypeDescriptor& record, Qd::u8& builtFlag, const GLTypeDescriptor& base);

    GLTypeBuilder& name(const char* typeName);
    GLTypeBuilder& factory(GLFactory f);
    GLTypeBuilder& abstract(bool on);
    GLTypeBuilder& versions(Qd::u32 minVersion, Qd::u32 maxVersion);
    GLTypeBuilder& variantNamePattern(const char* pattern);
    GLTypeBuilder& noTypeIndex(bool on);
    GLTypeBuilder& valueClass(bool on);
    GLTypeBuilder& sizes(std::initializer_list<Qd::s32> offered);
    GLTypeBuilder& interface(const char* interfaceName);
    GLTypeBuilder& orderHint(const char* anchor, const char* moved);

    Qd::s32 property(const char* propertyName, GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter,
                     GLMemberCall::Thunk getter, Qd::u32 flags, Qd::u32 minVersion = 0,
                     Qd::u32 maxVersion = GLAllVersions);
    // Members family0 .. family(count-1), element indices 0 .. count-1; the
    // element index is the member call's index. Returns the first index.
    Qd::s32 propertyFamily(const char* family, Qd::s32 count, GLPropertyValueProviderBase* provider,
                           GLMemberCall::Thunk setter, GLMemberCall::Thunk getter, Qd::u32 flags,
                           Qd::u32 minVersion = 0, Qd::u32 maxVersion = GLAllVersions);
    Qd::s32 function(const char* functionName, const char* argumentType, GLMemberCall::Thunk call);
    Qd::s32 functionFamily(const char* family, Qd::s32 count, const char* argumentType, GLMemberCall::Thunk call);
    Qd::s32 signal(const char* signalName, const char* valueType);
    Qd::s32 signalFamily(const char* family, Qd::s32 count, const char* valueType);

    Qd::s32 publish() { return record_.publish(); }
    GLTypeDescriptor& record() { return record_; }

private:
    GLTypeDescriptor& record_;
};

// "family" followed by the decimal element index, kept in the global allocator.
GLStr glFamilyMemberName(const char* family, Qd::s32 index);
