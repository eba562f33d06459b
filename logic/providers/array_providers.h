// Array providers: list-valued properties, every form assembled from the
// element provider's form of each element. The value is the logic's growable
// array GLArray<T>.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/gl_array.h"
#include "logic/core/tokenizer.h"
#include "logic/providers/element_equality.h"
#include "logic/providers/provider_text.h"
#include "logic/providers/scalar_providers.h"

#include <string>

// The one program-wide instance of an element provider, shared by every
// container provider over it.
template <class P>
P& glElementProvider() {
    static P provider;
    return provider;
}


namespace GLArrayDetail {
void logUnparsedElement(const GLToken& token);
void logCappedCount(Qd::s32 count);
} // namespace GLArrayDetail

template <typename T, class P>
class GLArrayPVP : public GLPropertyValueProvider<GLArray<T>> {
public:
    using Array = GLArray<T>;
    // The stored count is 16 bits, read back as signed.
    static constexpr Qd::s32 MaxStoredCount = 32767;

    static P& element() { return glElementProvider<P>(); }

    void getProviderText(GLStr& out, Qd::u32) const override {
        static const GLStr kept = glKeptStr(elementTypeName() + "[]");
        out = kept;
    }
    void getTypeName(GLStr& out) const override {
        static const GLStr kept = glKeptStr("[" + elementTypeName() + "]");
        out = kept;
    }

    const void* parseAny(GLEngine* engine, const GLToken& text) override {
        Array parsed = fromText(engine, text);
        this->parsedValue = parsed;
        return &this->parsedValue;
    }

    // "{a, b, c}"; never "None".
    void toText(GLStr& out, GLBlockAllocator& allocator, const Array& value) const override {
        std::string s = "{";
        for (Qd::s32 i = 0; i < value.count(); ++i) {
            if (i)
                s += ", ";
            GLStr e = elementText(allocator, value[i]);
            s += glStdString(e);
        }
        s += "}";
        out = glOwnedStr(s);
    }
    void readStream(GLEngine*, GLLogicReader&, Array& destination) override { destination = this->unsetValue; }

    // Tokens "{", "," and "}" are skipped; every other token is one element.
    Array fromText(GLEngine* engine, const GLToken& text) override {
        Array result;
        result.setCapacity(16);
        GLTokenList tokens;
        tokens.setCapacity(16);
        glTokenize(text, tokens);
        for (const GLToken& token : tokens) {
            if (glTokenIs(token, '{') || glTokenIs(token, ',') || glTokenIs(token, '}'))
                continue;
            GLToken t = glStripElementBraces(token);
            if constexpr (requires { P::hasTextParse; }) {
                if (!P::hasTextParse) {
                    GLArrayDetail::logUnparsedElement(t);
                    continue;
                }
            }
            result.append(element().fromText(engine, t));
        }
        return result;
    }

    // Count (16 bits, at most 32767 elements are stored) then the elements.
    void writeBuffer(DataBufferStream& stream, const Array& value, Qd::u32 version) const override {
        Qd::s32 n = value.count();
        if (n > MaxStoredCount) {
            GLArrayDetail::logCappedCount(n);
            n = MaxStoredCount;
        }
        glBufferWriteU16(stream, static_cast<Qd::u16>(n));
        for (Qd::s32 i = 0; i < n; ++i)
            element().writeBuffer(stream, value[i], version);
    }
    void readBuffer(GLEngine* engine, DataBufferStream& stream, Array& destination, Qd::u32 version) override {
        Qd::s32 n = static_cast<Qd::s16>(glBufferReadU16(stream));
        destination.clear();
        if (n <= 0)
            return;
        destination.setCapacity(n);
        for (Qd::s32 i = 0; i < n; ++i)
            destination.append(element().readBufferValue(engine, stream, version));
    }
    Array readBufferValue(GLEngine* engine, DataBufferStream& stream, Qd::u32 version) override {
        Array a;
        readBuffer(engine, stream, a, version);
        return a;
    }

    // An equality test with the length order: count(b) - count(a) when the
    // counts differ, else 1 at the first unequal pair, else 0.
    int compare(const Array& a, const Array& b) const override {
        if (a.count() != b.count())
            return b.count() - a.count();
        for (Qd::s32 i = 0; i < a.count(); ++i)
            if (!GLArrayElementEquality<T>::equal(a[i], b[i]))
                return 1;
        return 0;
    }

private:
    static std::string elementTypeName() {
        GLStr name;
        element().getTypeName(name);
        return glStdString(name);
    }
    static GLStr elementText(GLBlockAllocator& allocator, const T& e) {
        if constexpr (requires { element().plainText(e); }) {
            return element().plainText(e);
        } else {
            GLStr out;
            element().toText(out, allocator, e);
            return out;
        }
    }
};

class GLIntArrayPVP : public GLArrayPVP<Qd::s32, GLIntPVP> {};
class GLFloatArrayPVP : public GLArrayPVP<float, GLFloatPVP> {};
