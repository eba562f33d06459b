// Value providers: the typed description of one property of a logic type
// (default and unset value, text form, binary form, snapshot form, editor
// hint, type name, comparison). The base is type-erased; the template maps
// the erased operations onto typed ones for one value type T.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

class GLEngine;
class GLBlockAllocator;
class GLLogicReader;
class DataBufferStream;

// One token of logic text: a {data, length} view, not owned.
using GLToken = Qd::PureString;

class GLPropertyValueProviderBase {
public:
    Qd::u8 hasError = 0;
    GLStr errorText;

    GLPropertyValueProviderBase() = default;
    GLPropertyValueProviderBase(const GLPropertyValueProviderBase&) = delete;
    GLPropertyValueProviderBase& operator=(const GLPropertyValueProviderBase&) = delete;
    virtual ~GLPropertyValueProviderBase() = default;

    virtual bool isObjectReference() const { return false; }
    virtual const void* getDefault() const = 0;
    virtual const void* getUnsetValue() const = 0;
    virtual void getProviderText(GLStr& out, Qd::u32 context) const = 0;
    virtual void getTypeName(GLStr& out) const = 0;
    virtual void getDependencyName(GLStr& out) const { out.clear(); }
    virtual void toTextAny(GLStr& out, GLBlockAllocator& allocator, const void* value) const = 0;
    virtual void readStreamAny(GLEngine* engine, GLLogicReader& reader, void* destination) = 0;
    virtual const void* parseAny(GLEngine* engine, const GLToken& text) = 0;
    virtual void writeBufferAny(DataBufferStream& stream, const void* value, Qd::u32 version) const = 0;
    virtual void readBufferAny(GLEngine* engine, DataBufferStream& stream, void* destination, Qd::u32 version) = 0;
    virtual int compareAny(const void* a, const void* b) const = 0;

    // Providers live for the whole process, longer than any table, so the
    // error text is kept in the provider itself, never in the string pool
    // (whose blocks are freed when a table ends). Longer texts are cut.
    void setError(const char* text) {
        Qd::s32 n = 0;
        if (text)
            while (text[n] && n < ErrorCapacity - 1) {
                errorStore_[n] = text[n];
                ++n;
            }
        errorStore_[n] = 0;
        errorText.setExternal(errorStore_, n);
        hasError = 1;
    }
    void clearError() {
        hasError = 0;
        errorText.clear();
    }

    static constexpr Qd::s32 ErrorCapacity = 512;

private:
    char errorStore_[ErrorCapacity] = {};
};

template <typename T>
class GLPropertyValueProvider : public GLPropertyValueProviderBase {
public:
    T defaultValue{};
    T unsetValue{};
    T parsedValue{};

    void setDefault(const T& value) { defaultValue = value; }

    const void* getDefault() const override { return &defaultValue; }
    const void* getUnsetValue() const override { return &unsetValue; }
    void toTextAny(GLStr& out, GLBlockAllocator& allocator, const void* value) const override {
        toText(out, allocator, *static_cast<const T*>(value));
    }
    void readStreamAny(GLEngine* engine, GLLogicReader& reader, void* destination) override {
        readStream(engine, reader, *static_cast<T*>(destination));
    }
    const void* parseAny(GLEngine* engine, const GLToken& text) override {
        parsedValue = fromText(engine, text);
        return &parsedValue;
    }
    void writeBufferAny(DataBufferStream& stream, const void* value, Qd::u32 version) const override {
        writeBuffer(stream, *static_cast<const T*>(value), version);
    }
    void readBufferAny(GLEngine* engine, DataBufferStream& stream, void* destination, Qd::u32 version) override {
        readBuffer(engine, stream, *static_cast<T*>(destination), version);
    }
    int compareAny(const void* a, const void* b) const override {
        return compare(*static_cast<const T*>(a), *static_cast<const T*>(b));
    }

    virtual void formatValue(GLStr& out, GLBlockAllocator&, const T&) const { out.clear(); }
    virtual T parseValue(GLEngine*, const GLToken&) { return unsetValue; }
    virtual void toText(GLStr& out, GLBlockAllocator& allocator, const T& value) const {
        if (compare(value, unsetValue) == 0)
            out = GLStr::fromText("None");
        else
            formatValue(out, allocator, value);
    }
    virtual void readStream(GLEngine*, GLLogicReader&, T& destination) { destination = unsetValue; }
    virtual T fromText(GLEngine* engine, const GLToken& text) {
        if (Qd::qdStringsEqual(text, Qd::PureString("None", 4)))
            return unsetValue;
        return parseValue(engine, text);
    }
    virtual void writeBuffer(DataBufferStream& stream, const T& value, Qd::u32 version) const = 0;
    virtual void readBuffer(GLEngine* engine, DataBufferStream& stream, T& destination, Qd::u32 version) = 0;
    virtual T readBufferValue(GLEngine* engine, DataBufferStream& stream, Qd::u32 version) {
        T value{};
        readBuffer(engine, stream, value, version);
        return value;
    }
    virtual int compare(const T& a, const T& b) const = 0;
};
