// What the display can say: fonts ("Font"), message templates
// ("MessageBase", "Message", "ScrolledMessage"), horizontal windows
// ("DotmatrixMessageClip"), and the run-time messages and lifetime timers a
// template makes for each showing ("Msg", "ScrolledMsg", "SimpleTimer",
// "EndlessTimer", "VideoTimer"). Run-time objects come from one pool per
// class and are held by counted reference.
#pragma once
#include "logic/blocks/number_variable.h"
#include "logic/core/engine.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/runtime_object_providers.h"
#include "table/dmd/dmd_resources.h"
#include "table/dmd/dmd_text_pool.h"

class DotmatrixAnimation;
class MsgBase;
class TimerBase;

// Whoever owns a table's engine gives the display logic its resource set:
// the engine itself, or the play table of a GLTable.
class DmResourceHost {
public:
    virtual ~DmResourceHost() = default;
    virtual DotMatrixResources* dotMatrixResources() = 0;
};
DotMatrixResources* dmResourcesOf(GLEngine* engine);

// ---- Fonts

class GLFont : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    bool AllCaps = false;
    GLStr font_file;
    Qd::s64 space1 = 0;
    Qd::s64 space2 = 0;
    Qd::s32 Border = 0;
    DotMatrixFont* resource = nullptr;

    void bindResources() override;
    // Lays the text out into the record (upper-cased first with AllCaps);
    // without a resource the record is empty.
    void layoutText(GLDotMatrixText& record, const GLUcs2& text) const;
};
GL_OBJECT_PVP(GLObjectPVPGLFont, GLFont, "Font");

class DotmatrixMessageClip : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Offset = 0;
    Qd::s64 Width = 128;
};
GL_OBJECT_PVP(GLObjectPVPDotmatrixMessageClip, DotmatrixMessageClip, "DotmatrixMessageClip");

// The display language code ("lang_ENG", ...): the text of "LANG_LANG".
GLStr glEngineLanguageCode(GLEngine& engine);

// ---- Templates

class MessageBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    GLFont* font = nullptr;
    GLFont* font_lang_ENG = nullptr;
    GLFont* font_lang_FR = nullptr;
    GLFont* font_lang_IT = nullptr;
    GLFont* font_lang_GER = nullptr;
    GLFont* font_lang_SPA = nullptr;
    GLFont* font_lang_JAP = nullptr;
    GLStr msg;

    GLFont* chosenFont = nullptr;
    GLUcs2 resolvedText;
    bool placeholder = false;
    Qd::u8 translateCopy = 0;

    void onStart() override;
    bool afterSnapshotRead() override;
    void reset() override;
    // The text of one showing: the resolved text with the data text in
    // place of its "$".
    GLUcs2 getText(const GLUcs2& data);
    virtual GLPtr<MsgBase> createRuntimeMessage(DotmatrixAnimation* animation, DotmatrixMessageClip* clip,
                                                const GLUcs2& data);
};
GL_OBJECT_PVP(GLObjectPVPMessageBase, MessageBase, "MessageBase");

class Message : public MessageBase {
public:
    static const GLTypeDescriptor* getType();

    GLStr horizontal = GLStr::fromText("Left");
    GLStr vertical = GLStr::fromText("Up");
    float time = -1.0f;
    bool ReplaceOnly = false;

    GLPtr<MsgBase> createRuntimeMessage(DotmatrixAnimation* animation, DotmatrixMessageClip* clip,
                                        const GLUcs2& data) override;
};
GL_OBJECT_PVP(GLObjectPVPMessage, Message, "Message");

class ScrolledMessage : public MessageBase {
public:
    static const GLTypeDescriptor* getType();

    Qd::s64 y_offset = 0;
    float speed = 2.0f;
    IntNumber* clip_X = nullptr;
    IntNumber* clip_Y = nullptr;
    IntNumber* clip_Width = nullptr;
    IntNumber* clip_Height = nullptr;
    float startSpeed = 2.0f;

    void onStart() override;
    void reset() override;
    GLPtr<MsgBase> createRuntimeMessage(DotmatrixAnimation* animation, DotmatrixMessageClip* clip,
                                        const GLUcs2& data) override;

private:
    void setSpeed(const Qd::s64* v) { speed = static_cast<float>(*v); }
};

// ---- Lifetime timers

class TimerBase : public GLRuntimeObject {
public:
    static const GLTypeDescriptor* getType();
    virtual bool isFinished() { return false; }
    virtual bool isRunning() { return false; }
    virtual float getLength() { return 0.0f; }
};
GL_DYN_OBJECT_PVP(GLDynObjectPVPTimerBase, TimerBase, "TimerBase");

class VideoTimer : public TimerBase, public PooledObject<VideoTimer> {
public:
    using PooledObject<VideoTimer>::operator new;
    using PooledObject<VideoTimer>::operator delete;
    static const GLTypeDescriptor* getType();
    DotmatrixAnimation* Anim = nullptr;
    bool isFinished() override;
    bool isRunning() override;
    float getLength() override;
};

class SimpleTimer : public TimerBase, public PooledObject<SimpleTimer> {
public:
    using PooledObject<SimpleTimer>::operator new;
    using PooledObject<SimpleTimer>::operator delete;
    static const GLTypeDescriptor* getType();
    float Length = 0.0f;
    float Start = 0.0f;
    bool isFinished() override;
    bool isRunning() override;
    float getLength() override { return Length; }
    // The start time is stored relative to the engine time of the write.
    bool writeSnapshot(DataBufferStream& stream, Qd::u32 version) override;
    bool afterSnapshotRead() override;
};

class EndlessTimer : public TimerBase, public PooledObject<EndlessTimer> {
public:
    using PooledObject<EndlessTimer>::operator new;
    using PooledObject<EndlessTimer>::operator delete;
    static const GLTypeDescriptor* getType();
    bool isFinished() override { return false; }
    bool isRunning() override { return true; }
    float getLength() override { return 1e8f; }
};

// ---- Run-time messages

class MsgBase : public GLRuntimeObject {
public:
    static const GLTypeDescriptor* getType();

    GLStr Key;
    GLFont* Font = nullptr;
    GLUcs2 Txt;
    GLPtr<TimerBase> Timer;
    GLStr Horizontal;
    GLStr Vertical;
    float StartTime = -3.4028235e38f;
    float PosX = 0.0f;
    float PosY = 0.0f;
    bool PosValid = false;
    float ClipOffset = 0.0f;
    float ClipWidth = 128.0f;
    float ClipLast = 0.0f;
    float Length = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
    bool First = false;
    bool ReplaceOnly = false;

    GLDotMatrixTextRef laidOut;
    float fullWidth = 0.0f;

    void init(const GLUcs2& text, TimerBase* timer, const GLStr& horizontal, const GLStr& vertical,
              DotmatrixMessageClip* clip, GLFont* font);
    virtual void paint(DotMatrixResources& display);
    virtual bool isFinished();
    virtual void computePosition(DotMatrixResources& display);
    virtual void layout();
    void setText(const GLUcs2& text);

    // The start time is stored relative to the engine time of the write.
    bool writeSnapshot(DataBufferStream& stream, Qd::u32 version) override;
    bool afterSnapshotRead() override;

protected:
    float now() const { return engine ? engine->time : 0.0f; }
};
GL_DYN_OBJECT_PVP(GLDynObjectPVPMsgBase, MsgBase, "MsgBase");

class Msg : public MsgBase, public PooledObject<Msg> {
public:
    using PooledObject<Msg>::operator new;
    using PooledObject<Msg>::operator delete;
    static const GLTypeDescriptor* getType();
};

class ScrolledMsg : public MsgBase, public PooledObject<ScrolledMsg> {
public:
    using PooledObject<ScrolledMsg>::operator new;
    using PooledObject<ScrolledMsg>::operator delete;
    static const GLTypeDescriptor* getType();

    IntNumber* Clip_X = nullptr;
    IntNumber* Clip_Y = nullptr;
    IntNumber* Clip_Width = nullptr;
    IntNumber* Clip_Height = nullptr;
    float Speed = 0.0f;
    float FullTime = 0.0f;
    GLUcs2 EngMsg;
    bool End = false;

    float engWidth = 0.0f;
    Qd::s32 verticalOffset = 0;

    void init(IntNumber* clipX, IntNumber* clipY, IntNumber* clipWidth, IntNumber* clipHeight, GLFont* font,
              const GLUcs2& text, float speed, const GLUcs2& templateText, Qd::s32 verticalOffset);
    void paint(DotMatrixResources& display) override;
    bool isFinished() override;
    void computePosition(DotMatrixResources& display) override;
    void layout() override;
};

// Nearest integer, halves away from zero.
Qd::s32 dmNearest(float v);
