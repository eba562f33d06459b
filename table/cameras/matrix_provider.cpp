/*
 * Converts 4x4 matrices to and from text and snapshot bytes, and compares them. Elements are
 * visited in row order, with k / 4 as the row and k % 4 as the column, so k = 6 is m[1][2]. Text
 * keeps six decimals, while the snapshot keeps the raw float bits.
 */
#include "table/cameras/matrix_provider.h"

#include "engine/core/exception.h"
#include "engine/core/string.h"
#include "logic/core/data_buffer.h"
#include "logic/core/string_makers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

GLMatrixPVP::GLMatrixPVP() {
    defaultValue = Qd::Matrix_float::identity();
    for (auto& row : unsetValue.m)
        for (float& e : row)
            e = 0.0f;
    // Copied in as bits to get exactly this NaN. As a NaN equals nothing, glMatricesEqual fails
    // even for unsetValue against itself.
    const Qd::u32 quietNan = 0x7FC00000u;
    std::memcpy(&unsetValue.m[0][0], &quietNan, 4);
}

void GLMatrixPVP::toText(GLStr& out, GLBlockAllocator& allocator, const Qd::Matrix_float& value) const {
    std::string s = "{";
    for (int r = 0; r < 4; ++r) {
        s += r ? ", {" : "{";
        for (int c = 0; c < 4; ++c) {
            char b[64];
            int n = std::snprintf(b, sizeof b, "%f", static_cast<double>(value.m[r][c]));
            if (c)
                s += ", ";
            // The largest float needs 47 characters with "%f" (sign, 39 digits, point, six
            // decimals), so it fits in b. A failed or cut-off conversion would append nothing.
            s.append(b, n > 0 && n < static_cast<int>(sizeof b) ? static_cast<size_t>(n) : 0);
        }
        s += "}";
    }
    s += "}";
    out = glMakeStr(allocator, s.data(), static_cast<Qd::s32>(s.size()));
}

Qd::Matrix_float GLMatrixPVP::fromText(GLEngine*, const GLToken& text) {
    if (Qd::qdStringsEqual(text, Qd::PureString("None", 4)))
        return unsetValue;
    Qd::Matrix_float m = Qd::Matrix_float::identity();
    const char* t = text.data ? text.data : "";
    const Qd::s32 n = text.length;
    auto separator = [](char c) { return c == '{' || c == '}' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    int k = 0;
    for (Qd::s32 i = 0; i < n;) {
        if (separator(t[i])) {
            ++i;
            continue;
        }
        Qd::s32 j = i;
        while (j < n && !separator(t[j]))
            ++j;
        // Converted even when k is past 15, so a malformed surplus token still throws.
        double v = Qd::PureString(t + i, j - i).toDouble();
        if (k < 16)
            m.m[k / 4][k % 4] = static_cast<float>(v);
        ++k;
        i = j;
    }
    return m;
}

void GLMatrixPVP::writeBuffer(DataBufferStream& stream, const Qd::Matrix_float& value, Qd::u32) const {
    // Elements that no longer fit are dropped without an error.
    for (int k = 0; k < 16; ++k)
        if (stream.remaining() >= 4)
            glBufferWriteBytes(stream, &value.m[k / 4][k % 4], 4);
}

void GLMatrixPVP::readBuffer(GLEngine*, DataBufferStream& stream, Qd::Matrix_float& destination, Qd::u32) {
    for (int k = 0; k < 16; ++k) {
        float f = 0.0f;
        if (stream.remaining() >= 4)
            glBufferReadBytes(stream, &f, 4);
        // A NaN or infinity is reported and stored as 0.0, and reading goes on with the next
        // element.
        if (!std::isfinite(f)) {
            f = 0.0f;
            glBufferRefuse(stream, "a matrix element that is not finite");
        }
        destination.m[k / 4][k % 4] = f;
    }
}

int GLMatrixPVP::compare(const Qd::Matrix_float& a, const Qd::Matrix_float& b) const {
    for (int k = 0; k < 16; ++k) {
        float x = a.m[k / 4][k % 4], y = b.m[k / 4][k % 4];
        if (y < x)
            return 1;
        if (y > x)
            return -1;
    }
    return 0;
}

// Stricter than compare, which skips NaN pairs and can return 0 where this returns false.
bool glMatricesEqual(const Qd::Matrix_float& a, const Qd::Matrix_float& b) {
    for (int k = 0; k < 16; ++k)
        if (!(a.m[k / 4][k % 4] == b.m[k / 4][k % 4]))
            return false;
    return true;
}
