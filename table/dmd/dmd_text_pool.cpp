/*
 * Recycles laid-out text records through one shared pool and computes the offset of a
 * back-and-forth scroll. layoutText takes a record, wraps it in a counted reference and fills it;
 * when the last reference goes, release hands the record back to the free list.
 */
#include "table/dmd/dmd_text_pool.h"

#include "logic/core/memory_holder.h"
#include "table/dmd/dmd_messages.h"

#include <cmath>

void GLDotMatrixText::release(GLDotMatrixText* record) {
    if (record && --record->references == 0)
        GLDotMatrixTextPool::instance().giveBack(record);
}

GLDotMatrixTextPool& GLDotMatrixTextPool::instance() {
    static GLDotMatrixTextPool* pool = [] {
        auto* p = new GLDotMatrixTextPool();
        GLGlobalMemoryHolderManager::instance().addHolder([] { GLDotMatrixTextPool::instance().freeAll(); });
        return p;
    }();
    return *pool;
}

GLDotMatrixTextPool::~GLDotMatrixTextPool() { freeAll(); }

GLDotMatrixText* GLDotMatrixTextPool::take() {
    ++live_;
    if (free_.count()) {
        GLDotMatrixText* r = free_.last();
        free_.truncate(free_.count() - 1);
        return r;
    }
    return new GLDotMatrixText();
}

void GLDotMatrixTextPool::giveBack(GLDotMatrixText* record) {
    --live_;
    record->references = 0;
    free_.append(record);
}

void GLDotMatrixTextPool::freeAll() {
    for (GLDotMatrixText* r : free_)
        delete r;
    free_.release();
}

GLDotMatrixTextRef GLDotMatrixTextPool::layoutText(const GLFont* font, const GLUcs2& text) {
    GLDotMatrixTextRef ref;
    ref.assign(take());
    // A recycled record still holds its previous text, so without a font the counts are cleared.
    if (font)
        font->layoutText(*ref.get(), text);
    else
        ref->layout.count = ref->layout.width = ref->layout.height = 0;
    return ref;
}

// The sine starts at its peak; the gain of 1.2 with the clamp makes the rests. For range 40 and
// period 4 the offset is 0 at 0 s, -20 at 1 s and -40 at 2 s. period must not be 0.
float dmPingPongScrollOffset(float start, float now, float range, float period) {
    const float pi = 3.14159265358979f;
    float phase = (now - start) / period * (2.0f * pi) + pi * 0.5f;
    float s = 1.2f * std::sin(phase);
    if (s < -1.0f)
        s = -1.0f;
    if (s > 1.0f)
        s = 1.0f;
    return range * (s - 1.0f) * 0.5f;
}
