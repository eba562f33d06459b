// Enumeration providers. GLEnumPVP serves a list of named entries (the value
// of a property is one entry's value; its text is the entry's name; stored
// forms hold the entry's position in one byte). GLIntEnumPVP serves plain
// 32-bit enumerations without names.
//
// A list class supplies: count(), name(i) (Qd::PureString), value(i),
// typeName(), unset() and the value equality equal(a, b).
#pragma once
#include "logic/providers/value_provider.h"

#include <string>

namespace GLEnumDetail {
// "StringListProvider([\"A\", \"B\"])" over the names of a list.
std::string providerText(Qd::s32 count, Qd::PureString (*name)(Qd::s32));
void quotedName(GLStr& out, GLBlockAllocator& allocator, Qd::PureString name);
std::string invalidValueMessage(const GLToken& text, const GLStr& providerText);
// A stored position byte at or beyond the list is refused (the unset value).
void logBadPosition(const char* typeName, Qd::u32 position, Qd::s32 count);
} // namespace GLEnumDetail

template <class List, typename V>
class GLEnumPVP : public GLPropertyValueProvider<V> {
public:
    // Positions are stored in one byte; 0xFF stands for a value outside it.
    static constexpr Qd::u8 NotInList = 0xFF;

    GLEnumPVP() {
        this->defaultValue = List::value(0);
        this->unsetValue = List::unset();
    }

    void getProviderText(GLStr& out, Qd::u32) const override {
        static const GLStr kept = makeProviderText();
        out = kept;
    }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText(List::typeName()); }

    // The position of the first entry equal to the value, -1 when none.
    static Qd::s32 position(const V& value) {
        for (Qd::s32 i = 0; i < List::count(); ++i)
            if (List::equal(List::value(i), value))
                return i;
        return -1;
    }

    // A value that is neither unset nor an entry's prints as the unset value.
    void toText(GLStr& out, GLBlockAllocator& allocator, const V& value) const override {
        Qd::s32 p = List::equal(value, this->unsetValue) ? -1 : position(value);
        if (p < 0)
            out = GLStr::fromText("None");
        else
            GLEnumDetail::quotedName(out, allocator, List::name(p));
    }
    void readStream(GLEngine*, GLLogicReader& reader, V& destination) override;
    // An unknown name is reported through the error state, never thrown.
    V fromText(GLEngine*, const GLToken& text) override {
        this->clearError();
        for (Qd::s32 i = 0; i < List::count(); ++i)
            if (Qd::qdStringsEqual(List::name(i), Qd::PureString(text.data ? text.data : "", text.length)))
                return List::value(i);
        GLStr hint;
        getProviderText(hint, 0);
        std::string message = GLEnumDetail::invalidValueMessage(text, hint);
        this->setError(message.c_str());
        return this->unsetValue;
    }
    void writeBuffer(DataBufferStream& stream, const V& value, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, V& destination, Qd::u32) override;
    int compare(const V& a, const V& b) const override { return position(b) - position(a); }

private:
    static GLStr makeProviderText();
    // Entry n, or the unset value for a position outside the list.
    V entryAt(Qd::u32 n) const {
        if (n < static_cast<Qd::u32>(List::count()))
            return List::value(static_cast<Qd::s32>(n));
        GLEnumDetail::logBadPosition(List::typeName(), n, List::count());
        return this->unsetValue;
    }
};

class GLIntEnumPVP : public GLPropertyValueProvider<Qd::s32> {
public:
    GLIntEnumPVP() { unsetValue = INT32_MIN; }
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("int"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("int"); }
    void toText(GLStr& out, GLBlockAllocator& allocator, const Qd::s32& value) const override;
    void readStream(GLEngine*, GLLogicReader& reader, Qd::s32& destination) override;
    Qd::s32 fromText(GLEngine*, const GLToken& text) override;
    void writeBuffer(DataBufferStream& stream, const Qd::s32& value, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, Qd::s32& destination, Qd::u32) override;
    int compare(const Qd::s32& a, const Qd::s32& b) const override {
        return static_cast<Qd::s32>(static_cast<Qd::u32>(b) - static_cast<Qd::u32>(a));
    }
};

// ---- Value types of the lists.

enum class GLCameraDisableMode : Qd::s32 { True = 0, False = 1, PlatformDefault = 2 };

// Red, green, blue on a 0 to 255 scale.
struct GLColorRgb3f {
    float red = 0.0f, green = 0.0f, blue = 0.0f;
};

// ---- The lists.

#define GL_ENUM_LIST(ListName, ValueType)                  \
    struct ListName {                                      \
        using Value = ValueType;                           \
        static Qd::s32 count();                            \
        static Qd::PureString name(Qd::s32 i);             \
        static const Value& value(Qd::s32 i);              \
        static const char* typeName();                     \
        static Value unset();                              \
        static bool equal(const Value& a, const Value& b); \
    }

GL_ENUM_LIST(GLQueueTypeList, Qd::s32);
GL_ENUM_LIST(PauseModeList, Qd::s32);
GL_ENUM_LIST(GLExpressionList, Qd::s32);
GL_ENUM_LIST(GameModeMultiSwitchModeList, Qd::s32);
GL_ENUM_LIST(DotmatrixPositionList, Qd::s32);
GL_ENUM_LIST(BorderList, Qd::s32);
GL_ENUM_LIST(GLCameraDisableModeList, GLCameraDisableMode);
GL_ENUM_LIST(GLOSBList, Qd::s64);
GL_ENUM_LIST(GLOSBPosList, Qd::s64);
GL_ENUM_LIST(LauncherModeList, Qd::s64);
GL_ENUM_LIST(DebugColorList, GLColorRgb3f);
GL_ENUM_LIST(HPosList, GLStr);
GL_ENUM_LIST(VPosList, GLStr);
GL_ENUM_LIST(FloatFormatList, GLUcs2);

#undef GL_ENUM_LIST

// ---- Template parts that need the buffer and reader.

#include "logic/core/data_buffer.h"
#include "logic/core/logic_reader.h"
#include "logic/providers/provider_text.h"

template <class List, typename V>
GLStr GLEnumPVP<List, V>::makeProviderText() {
    return glKeptStr(GLEnumDetail::providerText(List::count(), &List::name));
}

template <class List, typename V>
void GLEnumPVP<List, V>::readStream(GLEngine*, GLLogicReader& reader, V& destination) {
    destination = entryAt(reader.readU8());
}

template <class List, typename V>
void GLEnumPVP<List, V>::writeBuffer(DataBufferStream& stream, const V& value, Qd::u32) const {
    if (stream.remaining() < 1)
        return;
    Qd::s32 p = position(value);
    glBufferWriteU8(stream, p < 0 ? NotInList : static_cast<Qd::u8>(p));
}

template <class List, typename V>
void GLEnumPVP<List, V>::readBuffer(GLEngine*, DataBufferStream& stream, V& destination, Qd::u32) {
    if (stream.remaining() < 1) {
        destination = List::value(0);
        return;
    }
    destination = entryAt(glBufferReadU8(stream));
}
