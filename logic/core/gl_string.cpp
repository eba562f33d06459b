/*
 * Implements the two ownership states of the logic's strings. Assigning from raw units or
 * converting between encodings fills a new pool block, while fromText(), fromTextRange() and
 * setExternal() merely point at the caller's text, which must outlive the string. Every change of
 * an existing string passes through clear(), which returns an owned block and restores the shared
 * empty state. The new pointer, length and flag are set after that.
 */
#include "logic/core/gl_string.h"

#include "logic/core/string_pool.h"

#include "engine/io/text_convert.h"

namespace {
const char emptyChar[1] = {0};
const Qd::u16 emptyUnit[1] = {0};

template <typename Unit>
Qd::s32 measure(const Unit* s) {
    Qd::s32 n = 0;
    while (s[n])
        ++n;
    return n;
}
} // namespace

template <typename Unit>
const Unit* GLStringT<Unit>::emptyText() {
    // Each unit width has its own static terminator, so even an empty string points at readable,
    // terminated text.
    if constexpr (sizeof(Unit) == 1)
        return emptyChar;
    else
        return emptyUnit;
}

template <typename Unit>
void GLStringT<Unit>::releaseOwned() {
    // The byte count is recomputed from length and must equal the one given to allocate(), so
    // length must not be altered while the text is owned. An owned string always has a length
    // above 0.
    if (!shared && length > 0)
        GLStringPool::instance().release(static_cast<Qd::u32>(length) * sizeof(Unit),
                                         const_cast<Unit*>(text), sizeof(Unit));
}

template <typename Unit>
void GLStringT<Unit>::clear() {
    releaseOwned();
    text = emptyText();
    length = 0;
    shared = 1;
}

template <typename Unit>
GLStringT<Unit> GLStringT<Unit>::fromText(const Unit* literal) {
    GLStringT s;
    if (literal) {
        s.text = literal;
        s.length = measure(literal);
    }
    return s;
}

template <typename Unit>
GLStringT<Unit> GLStringT<Unit>::fromTextRange(const Unit* data, Qd::s32 n) {
    GLStringT s;
    if (data && n > 0) {
        s.text = data;
        s.length = n;
    }
    return s;
}

template <typename Unit>
void GLStringT<Unit>::assign(const Unit* data, Qd::s32 n) {
    // Assigning a string's own complete text to itself needs no new block.
    if (data == text && shared == 0 && n == length)
        return;
    // The source may lie inside the current owned text: copy before releasing.
    Unit* block = nullptr;
    if (n > 0 && data) {
        block = static_cast<Unit*>(GLStringPool::instance().allocate(static_cast<Qd::u32>(n) * sizeof(Unit), sizeof(Unit)));
        std::memcpy(block, data, static_cast<size_t>(n) * sizeof(Unit));
        block[n] = 0;
    }
    // Null data or n of 0 or less leaves block null, and the string ends here as the shared empty
    // one.
    clear();
    if (block) {
        text = block;
        length = n;
        shared = 0;
    }
}

template <typename Unit>
void GLStringT<Unit>::setExternal(const Unit* data, Qd::s32 n) {
    clear();
    if (data && n > 0) {
        text = data;
        length = n;
    }
}

template <typename Unit>
GLStringT<Unit>& GLStringT<Unit>::operator=(const GLStringT& source) {
    if (this == &source)
        return *this;
    // Copying a shared string copies only the pointer, so both strings depend on the same outside
    // text. An owned source is duplicated by assign() instead.
    if (source.shared) {
        if (text != source.text || length != source.length || shared != 1) {
            clear();
            text = source.text;
            length = source.length;
        }
        return *this;
    }
    assign(source.text, source.length);
    return *this;
}

template <typename Unit>
GLStringT<Unit>& GLStringT<Unit>::operator=(GLStringT&& source) noexcept {
    if (this == &source)
        return *this;
    clear();
    text = source.text;
    length = source.length;
    shared = source.shared;
    // The block now belongs to this string; resetting source keeps its destructor from releasing
    // it a second time.
    source.text = emptyText();
    source.length = 0;
    source.shared = 1;
    return *this;
}

template <typename Unit>
bool GLStringT<Unit>::equalsText(const char* literal) const {
    // A null literal compares as the empty text.
    Qd::s32 n = literal ? static_cast<Qd::s32>(std::strlen(literal)) : 0;
    if (n != length)
        return false;
    for (Qd::s32 i = 0; i < n; ++i)
        if (static_cast<Qd::u16>(text[i]) != static_cast<Qd::u16>(static_cast<Unit>(literal[i])))
            return false;
    return true;
}

// The member bodies are visible only here, so these instantiations supply the code for other
// files; another unit type would need its own line.
template class GLStringT<char>;
template class GLStringT<Qd::u16>;

void GLUcs2::assignChars(const char* data, Qd::s32 n) {
    if (!data || n <= 0) {
        clear();
        return;
    }
    // The size is in bytes and leaves out the terminator: 5 characters request 10 bytes, and the
    // zero goes to block[5].
    auto* block = static_cast<Qd::u16*>(GLStringPool::instance().allocate(static_cast<Qd::u32>(n) * 2, 2));
    for (Qd::s32 i = 0; i < n; ++i)
        block[i] = glWidenChar(data[i]);
    block[n] = 0;
    clear();
    text = block;
    length = n;
    shared = 0;
}

void GLStr::assignFromUcs2(const GLStringT<Qd::u16>& s) {
    // The length is measured first because the conversion below takes no limit. It counts bytes,
    // not units: the units 0x0061 and 0x00E9 give 3.
    Qd::s32 n = Qd::qdUtf8LengthOfUcs2(s.text, s.length);
    if (n <= 0) {
        clear();
        return;
    }
    auto* block = static_cast<char*>(GLStringPool::instance().allocate(static_cast<Qd::u32>(n), 1));
    Qd::qdUcs2ToUtf8Unbounded(block, s.text, s.length);
    block[n] = 0;
    clear();
    text = block;
    length = n;
    shared = 0;
}

void GLUcs2::assignFromUtf8(const char* data, Qd::s32 n) {
    Qd::Utf8DecodeBuffer decoded;
    Qd::qdUtf8DecodeToBuffer(data, n, decoded);
    // The decoded units sit in a local buffer, so they have to be copied into an owned block.
    assign(decoded.units, static_cast<Qd::s32>(decoded.count));
}
