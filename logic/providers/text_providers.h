// Providers of 8-bit text properties (GLStr) and the selector providers that
// differ from them only in the editor hint the authoring tools read.
#pragma once
#include "logic/providers/value_provider.h"

class GLStringPVP : public GLPropertyValueProvider<GLStr> {
public:
    // Stored texts carry one length byte.
    static constexpr Qd::s32 MaxStoredLength = 255;

    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("str"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("GLStr"); }
    void formatValue(GLStr& out, GLBlockAllocator& allocator, const GLStr& value) const override;
    void readStream(GLEngine* engine, GLLogicReader& reader, GLStr& destination) override;
    GLStr fromText(GLEngine* engine, const GLToken& text) override;
    // A text longer than 255 bytes is stored cut to its first 255 bytes, so
    // the length byte always matches the bytes that follow.
    void writeBuffer(DataBufferStream& stream, const GLStr& value, Qd::u32) const override;
    void readBuffer(GLEngine*, DataBufferStream& stream, GLStr& destination, Qd::u32) override;
    int compare(const GLStr& a, const GLStr& b) const override;
};

#define GL_SELECTOR_PVP(ProviderClass, Hint)                                                      \
    class ProviderClass : public GLStringPVP {                                                    \
    public:                                                                                       \
        void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText(Hint); } \
    }

GL_SELECTOR_PVP(GLGeometryPVPTable, "GeometrySelector(\"table.qdm\")");
GL_SELECTOR_PVP(GLGeometryPVPBall, "GeometrySelector(\"ball.qdm\")");
GL_SELECTOR_PVP(GLGeometryPVPPlayfield, "GeometrySelector(\"playfield.qdm\")");
GL_SELECTOR_PVP(GLAnimationPVP, "AnimationSelector()");
GL_SELECTOR_PVP(GLDotmatrixAnimationPVP, "DotmatrixAnimationSelector()");
GL_SELECTOR_PVP(GLSamplePVP, "SoundSampleSelector()");

// Clip names within the animation named by the same object's "Animation".
class GLClipSelectorPVPAnimation : public GLStringPVP {
public:
    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("ClipSelector(\"Animation\")"); }
    void getDependencyName(GLStr& out) const override { out = GLStr::fromText("Animation"); }
};
