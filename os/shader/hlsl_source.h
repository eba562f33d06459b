// The source pass in front of the HLSL front end: effect syntax that the
// front end does not take (technique blocks, annotations, sampler_state
// initialisers, texture declarations) is blanked, bool and int globals are
// declared float, initial values of globals are read, explicit register(cN) and
// register(sN) bindings of globals are taken out and returned, and the
// entry's POSITION output (vertex) or DEPTH output (pixel) semantic becomes
// SV_Position or SV_Depth. Blanked text
// keeps its line feeds, so messages keep their line numbers.
#pragma once
#include "os/core/os_types.h"
#include <string>
#include <vector>

namespace Qd {

struct HlslRegisterBinding {
    std::string name;
    char kind = 'c'; // 'c' float constant, 's' sampler
    u32 index = 0;
};

// A global the source declares bool or int (scalar, vector or matrix): the
// stages hold every constant in float registers, so the pass declares it
// float and the constant table keeps its own type.
struct HlslNonFloatGlobal {
    std::string name;
    bool isBool = false; // else int (uint too)
};

// The initial value of a global constant: its numbers in source order
// (true and false as 1 and 0). Absent when the initialiser holds anything
// but numbers, signs, braces, commas and type constructors.
struct HlslInitialValue {
    std::string name;
    std::vector<double> values;
};

struct HlslPrepared {
    std::string text;
    std::vector<HlslRegisterBinding> bindings;
    std::vector<HlslNonFloatGlobal> nonFloat;
    std::vector<HlslInitialValue> initialValues;
    std::vector<std::string> globals; // names declared at the top level, in order
    bool entryFound = false;          // a top-level function of the entry's name
    // A global variable declared a second time after a type (the front end
    // fails on that inside its own code, so a compile refuses it first).
    std::string redeclared;
};

// Deepest nesting of (), [] and {} outside comments and strings; a
// directive line is counted on its own. The front end recurses once per
// level, so a compile refuses more than kHlslMaxNesting.
constexpr u32 kHlslMaxNesting = 200;
u32 hlslNestingDepth(const char* source, size_t length);

// Most operator characters (and commas) in one statement, outside comments
// and strings; statements end at ';', '{' and '}'. The front end builds a
// chain of operators as a tree as deep as the chain and walks it
// recursively (a chain of some 20,000 overflows its stack), so a compile
// refuses more than kHlslMaxOperators.
constexpr u32 kHlslMaxOperators = 1024;
u32 hlslLongestOperatorChain(const char* source, size_t length);

// Only the technique blocks blanked (the Direct3D 11 reading of an effect
// source, whose other syntax the front end takes).
// `redeclared` as in HlslPrepared.
void hlslBlankTechniques(const char* source, size_t length, std::string& out, std::string& redeclared);

void hlslPrepareSource(const char* source, size_t length, bool vertex, const std::string& entry, HlslPrepared& out);

} // namespace Qd
