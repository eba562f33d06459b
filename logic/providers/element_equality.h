// Element equality of the container comparisons: numbers by value (a NaN
// never equals), references by identity. Element types with an equality of
// their own specialise it.
#pragma once

template <typename T>
struct GLArrayElementEquality {
    static bool equal(const T& a, const T& b) { return a == b; }
};
