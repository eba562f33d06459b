// The fragment-combiner description: a short text of assignments to
// combiner-stage, texture-unit and fragment-light variables, compiled into
// three byte streams (combiner, texture, light) of (id, value) records.
#pragma once
#include "engine/core/string.h"

#include <string>
#include <vector>

namespace Qd {

struct CombinerParserState {
    PureString text; // what is left to read
    s32 line = 1;    // counted by the tokenizer
};

// Longest name a stream record holds (one length byte).
constexpr s32 kCombinerMaxName = 255;

// True when the whole text parsed; false after the first error, appended to
// `errors` as "error at line N: message". The streams keep what was written
// before the error; the caller discards them.
bool qdParseCombinerDescription(std::vector<u8>& textureStream, std::string& errors, CombinerParserState& state,
                                std::vector<u8>& combinerStream, std::vector<u8>& lightStream);

} // namespace Qd
