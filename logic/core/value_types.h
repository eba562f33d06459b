// Value types of logic signals and properties that carry no engine type.
#pragma once

// The empty value of "void" signals and functions.
struct GLVoid {
    bool operator==(const GLVoid&) const { return true; }
};

namespace Physics {
struct Contact;
}
