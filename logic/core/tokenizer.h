// Splits one line of logic text into tokens: views into the line, no copies.
// Blanks (space, tab, NUL) separate; each of ,.=[]()# is a token of its own;
// a double or single quote starts a string token that runs to the same quote
// (no escapes); a "." between integer texts is merged into one number token.
#pragma once
#include "engine/core/string.h"
#include "logic/core/gl_array.h"
#include "logic/providers/value_provider.h"

using GLTokenList = GLArray<GLToken>;

void glTokenize(Qd::PureString line, GLTokenList& tokens);

// Not empty; an optional leading '-', then only digits ("-" alone counts).
bool glIsIntegerText(Qd::PureString text);
