// The logic's strings: GLStr (8-bit) and GLUcs2 (16-bit units). Each either
// owns a block of the GLStringPool (shared == 0) or points at text that lives
// elsewhere: a literal, block-allocator text or the shared empty text
// (shared == 1). The text pointer is never null.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <cstring>
#include <type_traits>

// A 32-bit length followed by the characters: the result form of the
// formatting helpers.
template <typename Unit, int Capacity>
struct GLCountedText {
    Qd::s32 length = 0;
    Unit chars[Capacity];
};

template <typename Unit>
class GLStringT {
public:
    using View = std::conditional_t<sizeof(Unit) == 1, Qd::PureString, Qd::PureUcs2>;

    const Unit* text;
    Qd::s32 length;
    Qd::u8 shared;

    GLStringT() : text(emptyText()), length(0), shared(1) {}
    GLStringT(const GLStringT& other) : GLStringT() { *this = other; }
    GLStringT(GLStringT&& other) noexcept : text(other.text), length(other.length), shared(other.shared) {
        other.text = emptyText();
        other.length = 0;
        other.shared = 1;
    }
    template <int N>
    explicit GLStringT(const GLCountedText<Unit, N>& counted) : GLStringT() {
        assign(counted.chars, counted.length);
    }
    ~GLStringT() { clear(); }

    GLStringT& operator=(const GLStringT& source);
    GLStringT& operator=(GLStringT&& source) noexcept;
    template <int N>
    GLStringT& operator=(const GLCountedText<Unit, N>& counted) {
        assign(counted.chars, counted.length);
        return *this;
    }

    // Shared string over a NUL-terminated text (null gives the empty string).
    static GLStringT fromText(const Unit* literal);
    // Shared string over n units (null gives the empty string).
    static GLStringT fromTextRange(const Unit* data, Qd::s32 n);
    static GLStringT fromView(View v) { return fromTextRange(v.data, v.length); }

    // Owned copy of n units (n == 0: the shared empty string).
    void assign(const Unit* data, Qd::s32 n);
    // Shared over external text, no copy; an owned text is given back first.
    void setExternal(const Unit* data, Qd::s32 n);
    // Owned text back to the pool; the string becomes the shared empty string.
    void clear();

    View view() const { return View(text, length); }
    bool isEmpty() const { return length == 0; }
    bool isOwned() const { return shared == 0; }
    bool equals(const GLStringT& other) const {
        return length == other.length && std::memcmp(text, other.text, length * sizeof(Unit)) == 0;
    }
    bool equalsText(const char* literal) const;

    static const Unit* emptyText();

private:
    void releaseOwned();
};

class GLStr : public GLStringT<char> {
public:
    using GLStringT<char>::GLStringT;
    using GLStringT<char>::operator=;
    GLStr() = default;
    GLStr(const GLStringT<char>& s) : GLStringT<char>(s) {}
    GLStr(GLStringT<char>&& s) noexcept : GLStringT<char>(static_cast<GLStringT<char>&&>(s)) {}

    static GLStr fromText(const char* literal) { return GLStr(GLStringT<char>::fromText(literal)); }
    static GLStr fromTextRange(const char* d, Qd::s32 n) { return GLStr(GLStringT<char>::fromTextRange(d, n)); }
    static GLStr fromView(Qd::PureString v) { return fromTextRange(v.data, v.length); }

    // assign with the length of a NUL-terminated text; null gives empty.
    void assignText(const char* data) { assign(data, data ? static_cast<Qd::s32>(std::strlen(data)) : 0); }
    // Owned copy of the UTF-8 form of a 16-bit text.
    void assignFromUcs2(const GLStringT<Qd::u16>& s);
};

class GLUcs2 : public GLStringT<Qd::u16> {
public:
    using GLStringT<Qd::u16>::GLStringT;
    using GLStringT<Qd::u16>::operator=;
    GLUcs2() = default;
    GLUcs2(const GLStringT<Qd::u16>& s) : GLStringT<Qd::u16>(s) {}
    GLUcs2(GLStringT<Qd::u16>&& s) noexcept : GLStringT<Qd::u16>(static_cast<GLStringT<Qd::u16>&&>(s)) {}

    static GLUcs2 fromTextRange(const Qd::u16* d, Qd::s32 n) {
        return GLUcs2(GLStringT<Qd::u16>::fromTextRange(d, n));
    }
    static GLUcs2 fromView(Qd::PureUcs2 v) { return fromTextRange(v.data, v.length); }

    // Owned text of n units from n 8-bit characters. Bytes are taken as
    // unsigned (Latin-1): 0xE9 becomes U+00E9.
    void assignChars(const char* data, Qd::s32 n);
    void assignText(const char* data) { assignChars(data, data ? static_cast<Qd::s32>(std::strlen(data)) : 0); }
    // Owned decoding of UTF-8 bytes (at most 1024 units); invalid sequences
    // end the text.
    void assignFromUtf8(const char* data, Qd::s32 n);
};

// Widening of one 8-bit character of logic text to a 16-bit unit.
inline Qd::u16 glWidenChar(char c) { return static_cast<Qd::u16>(static_cast<unsigned char>(c)); }
