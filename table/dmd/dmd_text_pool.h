// The display's pool of laid-out texts. Run-time messages hold their laid-out
// text by counted reference; a released record goes back to the free list
// with its placement array, so a text of a length seen before lays out
// without allocating.
#pragma once
#include "logic/core/gl_array.h"
#include "logic/core/shutdownable.h"
#include "table/dmd/dmd_resources.h"

class GLFont;
class GLUcs2;

struct GLDotMatrixText {
    DotMatrixTextLayout layout;
    Qd::s32 references = 0;

    static void release(GLDotMatrixText* record);
};

// A counted reference to a pooled text record.
class GLDotMatrixTextRef {
public:
    GLDotMatrixTextRef() = default;
    GLDotMatrixTextRef(const GLDotMatrixTextRef& other) { assign(other.record_); }
    GLDotMatrixTextRef& operator=(const GLDotMatrixTextRef& other) {
        assign(other.record_);
        return *this;
    }
    ~GLDotMatrixTextRef() { reset(); }
    // The new record gains a reference before the old one loses one.
    void assign(GLDotMatrixText* record) {
        if (record == record_)
            return;
        if (record)
            ++record->references;
        GLDotMatrixText* old = record_;
        record_ = record;
        GLDotMatrixText::release(old);
    }
    void reset() { assign(nullptr); }
    GLDotMatrixText* get() const { return record_; }
    GLDotMatrixText* operator->() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    GLDotMatrixText* record_ = nullptr;
};

class GLDotMatrixTextPool : public Shutdownable {
public:
    static GLDotMatrixTextPool& instance();

    // The most recently returned record, else a new one with every field 0.
    GLDotMatrixText* take();
    void giveBack(GLDotMatrixText* record);
    // A record laid out in the font, held by the returned reference.
    GLDotMatrixTextRef layoutText(const GLFont* font, const GLUcs2& text);
    // Deletes every record on the free list.
    void freeAll();
    void shutdown() override { freeAll(); }
    Qd::s32 freeCount() const { return free_.count(); }
    Qd::s32 liveCount() const { return live_; }

private:
    GLDotMatrixTextPool() = default;
    ~GLDotMatrixTextPool() override;
    GLArray<GLDotMatrixText*> free_;
    Qd::s32 live_ = 0;
};

// Offset of a back-and-forth scroll over range dots with the period in
// seconds: 0 at the start, -range half a period later, resting at each end.
float dmPingPongScrollOffset(float start, float now, float range, float period);
