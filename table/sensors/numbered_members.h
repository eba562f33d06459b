// Numbered members with the naming of this subsystem's types: the prefix
// followed by the number in decimal, zero-filled to two digits or not, from
// a first number on. The member index (handed to setters, getters and
// functions) is the position in the family, 0 for the first number.
#pragma once
#include "logic/core/type_builder.h"

// "prefix" + number + "suffix", kept in the global allocator.
GLStr glNumberedName(const char* prefix, Qd::s32 number, bool zeroFill, const char* suffix = "");

Qd::s32 glNumberedProperties(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, bool zeroFill,
                             GLPropertyValueProviderBase* provider, GLMemberCall::Thunk setter,
                             GLMemberCall::Thunk getter, Qd::u32 flags);
// The same with a suffix after the number; the family (the shared name the
// order hints use) is given apart.
Qd::s32 glNumberedPropertiesWithSuffix(GLTypeBuilder& b, const char* family, const char* prefix, const char* suffix,
                                       Qd::s32 count, GLPropertyValueProviderBase* provider,
                                       GLMemberCall::Thunk setter, GLMemberCall::Thunk getter, Qd::u32 flags);
Qd::s32 glNumberedFunctions(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, bool zeroFill,
                            const char* argumentType, GLMemberCall::Thunk call);
Qd::s32 glNumberedSignals(GLTypeBuilder& b, const char* prefix, Qd::s32 first, Qd::s32 count, bool zeroFill,
                          const char* valueType);
