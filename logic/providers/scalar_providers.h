// Providers of the basic value types: GLVoid, bool, 32-bit int, Qd::s64,
// float and the 16-bit text GLUcs2.
#pragma once
#include "logic/core/value_types.h"
#include "logic/providers/value_provider.h"

#include <cstdint>
#include <limits>

// A value without content: stream and buffer methods move no bytes, so the position in the data
// stays where it was, and two values compare as equal.
class GLVoidPVP : public GLPropertyValueProvider<GLVoid> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("None"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("void"); }
    void toText(GLStr& out, GLBlockAllocator&, const GLVoid&) const override { out = GLStr::fromText("None"); }
    GLVoid fromText(GLEngine*, const GLToken&) override { return GLVoid{}; }
    void readStream(GLEngine*, GLLogicReader&, GLVoid&) override {}
    void writeBuffer(DataBufferStream&, const GLVoid&, Qd::u32) const override {}
    void readBuffer(GLEngine*, DataBufferStream&, GLVoid&, Qd::u32) override {}
    int compare(const GLVoid&, const GLVoid&) const override { return 0; }
};

// Overrides toText and fromText themselves and so steps around the base's "None" handling. That
// matters because unsetValue stays false here: the base toText would print "None" for every false
// value.
class GLBoolPVP : public GLPropertyValueProvider<bool> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("BoolProvider()"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("bool"); }
    void toText(GLStr& out, GLBlockAllocator&, const bool& v) const override {
        out = GLStr::fromText(v ? "True" : "False");
    }
    bool fromText(GLEngine*, const GLToken& text) override;
    void readStream(GLEngine*, GLLogicReader& reader, bool& destination) override;
    void writeBuffer(DataBufferStream& stream, const bool& v, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, bool& destination, Qd::u32) override;
    // The sign is reversed from strcmp: compare(false, true) gives 1 and compare(true, false)
    // gives -1. The numeric providers below follow the same b-against-a direction.
    int compare(const bool& a, const bool& b) const override { return (b ? 1 : 0) - (a ? 1 : 0); }
};

class GLIntPVP : public GLPropertyValueProvider<Qd::s32> {
public:
    // The lowest int marks "not set": the base toText prints it as "None" and the base fromText
    // turns "None" back into it. An ordinary property therefore cannot use -2147483648 as a
    // number.
    GLIntPVP() { unsetValue = std::numeric_limits<Qd::s32>::min(); }
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("int"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("int"); }
    void formatValue(GLStr& out, GLBlockAllocator& allocator, const Qd::s32& v) const override;
    Qd::s32 parseValue(GLEngine*, const GLToken& text) override;
    void readStream(GLEngine*, GLLogicReader& reader, Qd::s32& destination) override;
    void writeBuffer(DataBufferStream& stream, const Qd::s32& v, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, Qd::s32& destination, Qd::u32) override;
    // b - a with 32-bit wrap-around: 0 exactly when equal.
    int compare(const Qd::s32& a, const Qd::s32& b) const override {
        // Subtracting as unsigned avoids signed overflow. compare(3, 5) gives 2, but for values
        // more than the int range apart the sign wraps: a = -2147483648 and b = 1 give a negative
        // result although a is smaller. Only the test against 0 holds over the full range.
        return static_cast<Qd::s32>(static_cast<Qd::u32>(b) - static_cast<Qd::u32>(a));
    }
};

class GLInt64PVP : public GLPropertyValueProvider<Qd::s64> {
public:
    // The same scheme as the 32-bit int, with the lowest s64 as the value that stands for "None".
    GLInt64PVP() { unsetValue = std::numeric_limits<Qd::s64>::min(); }
    // The provider text is "int" as for the 32-bit provider; only the type name tells the two
    // apart.
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("int"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("s64"); }
    void formatValue(GLStr& out, GLBlockAllocator& allocator, const Qd::s64& v) const override;
    Qd::s64 parseValue(GLEngine*, const GLToken& text) override;
    void readStream(GLEngine*, GLLogicReader& reader, Qd::s64& destination) override;
    void writeBuffer(DataBufferStream& stream, const Qd::s64& v, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, Qd::s64& destination, Qd::u32) override;
    // Compared rather than subtracted, because a 64-bit difference does not fit the int result:
    // for a = 0 and b = 4294967296 the low 32 bits are all 0 and the two would look equal.
    int compare(const Qd::s64& a, const Qd::s64& b) const override { return a < b ? 1 : (a > b ? -1 : 0); }
};

class GLFloatPVP : public GLPropertyValueProvider<float> {
public:
    // The lowest finite float marks "not set". The base fromText hands it out for "None", so
    // parseValue sees only other tokens.
    GLFloatPVP() { unsetValue = -std::numeric_limits<float>::max(); }
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("float"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("float"); }
    // Replaces the base toText, so "None" is chosen by a range test and not by equality with
    // unsetValue; formatValue is not used for floats.
    void toText(GLStr& out, GLBlockAllocator& allocator, const float& v) const override;
    float parseValue(GLEngine*, const GLToken& text) override;
    void readStream(GLEngine*, GLLogicReader& reader, float& destination) override;
    void writeBuffer(DataBufferStream& stream, const float& v, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, float& destination, Qd::u32) override;
    int compare(const float& a, const float& b) const override { return a < b ? 1 : (a > b ? -1 : 0); }
};

// Keeps the base toText but replaces fromText. A value equal to unsetValue prints as a bare None
// and other values print in quotes, while the token None is read as an ordinary four-letter text.
class GLUcs2PVP : public GLPropertyValueProvider<GLUcs2> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("str"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("GLUcs2"); }
    void formatValue(GLStr& out, GLBlockAllocator& allocator, const GLUcs2& v) const override;
    GLUcs2 fromText(GLEngine* engine, const GLToken& text) override;
    // The stream form counts 16-bit units after its length byte, whereas the buffer form below
    // counts UTF-8 bytes, so the two are not interchangeable.
    void readStream(GLEngine* engine, GLLogicReader& reader, GLUcs2& destination) override;
    void writeBuffer(DataBufferStream& stream, const GLUcs2& v, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, GLUcs2& destination, Qd::u32) override;
    int compare(const GLUcs2& a, const GLUcs2& b) const override;

    // The default from 8-bit text, kept in glGlobalAllocator; null: empty.
    void setDefaultText(const char* text);
};
