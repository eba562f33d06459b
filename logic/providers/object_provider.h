// Providers of object references: the text form is the referenced object's
// name, the binary-file and snapshot forms its 16-bit object index. A name or
// index that resolves to an object of another class is refused: the
// reference stays unset ("None") and the refusal is logged.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/target.h"
#include "logic/providers/value_provider.h"

// Shared, class-independent parts.
namespace GLObjectPVPDetail {
GLTarget* findByName(GLEngine* engine, const GLToken& text);
GLTarget* findByIndex(GLEngine* engine, Qd::u32 index);
void logRefusal(const GLTarget* object, const char* wantedType);
void writeIndex(DataBufferStream& stream, const GLTarget* object);
Qd::u16 readIndex(DataBufferStream& stream);
Qd::u16 readFileIndex(GLLogicReader& reader);
int compare(const GLTarget* a, const GLTarget* b);
void nameText(GLStr& out, const GLTarget* object);
} // namespace GLObjectPVPDetail

template <class X>
class GLObjectPVP : public GLPropertyValueProvider<X*> {
public:
    bool isObjectReference() const override { return true; }

    void toText(GLStr& out, GLBlockAllocator&, X* const& value) const override {
        GLObjectPVPDetail::nameText(out, value);
    }
    X* fromText(GLEngine* engine, const GLToken& text) override {
        return checked(GLObjectPVPDetail::findByName(engine, text));
    }
    void readStream(GLEngine* engine, GLLogicReader& reader, X*& destination) override {
        destination = checked(GLObjectPVPDetail::findByIndex(engine, GLObjectPVPDetail::readFileIndex(reader)));
    }
    void writeBuffer(DataBufferStream& stream, X* const& value, Qd::u32) const override {
        GLObjectPVPDetail::writeIndex(stream, value);
    }
    void readBuffer(GLEngine* engine, DataBufferStream& stream, X*& destination, Qd::u32) override {
        const Qd::u16 index = GLObjectPVPDetail::readIndex(stream);
        GLTarget* object = GLObjectPVPDetail::findByIndex(engine, index);
        destination = checked(object);
        // An index past the objects, or one of another type, is no state
        // this engine wrote.
        if ((index != 0xFFFF && !object) || (object && !destination))
            glBufferRefuse(stream, "a reference to no object of its type");
    }
    int compare(X* const& a, X* const& b) const override { return GLObjectPVPDetail::compare(a, b); }

private:
    X* checked(GLTarget* object) const {
        if (!object)
            return nullptr;
        X* typed = dynamic_cast<X*>(object);
        if (!typed) {
            GLStr wanted;
            this->getTypeName(wanted);
            GLObjectPVPDetail::logRefusal(object, wanted.text);
        }
        return typed;
    }
};

// A named provider class: GL_OBJECT_PVP(GLObjectPVPStateHolder, StateHolder, "StateHolder").
#define GL_OBJECT_PVP(ProviderClass, Pointee, TypeName)                                            \
    class ProviderClass : public GLObjectPVP<Pointee> {                                            \
    public:                                                                                        \
        void getProviderText(GLStr& out, Qd::u32) const override {                                 \
            out = GLStr::fromText("ObjectSelector(" TypeName ",True)");                            \
        }                                                                                          \
        void getTypeName(GLStr& out) const override { out = GLStr::fromText(TypeName); }           \
    }

GL_OBJECT_PVP(GLObjectPVPGLTarget, GLTarget, "GLTarget");
