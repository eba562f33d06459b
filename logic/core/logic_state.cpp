// The logic-state record of a whole engine: 32 reserved bytes, the time,
// then every object's record in object order.
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"

#include <cmath>
#include <limits>

namespace {
constexpr Qd::u32 ReservedBytes = 32;

Qd::u64 freshStamp() { return Qd::qdSharedRandom.uniform64(std::numeric_limits<Qd::u64>::max()); }
} // namespace

bool GLEngine::saveLogicState(DataBufferStream& stream) {
    snapshotStamp = freshStamp();
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        objects[i]->beforeSnapshotWrite();
    bool failedBefore = stream.writeFailed;
    stream.writeFailed = false;
    static const Qd::u8 reserved[ReservedBytes] = {};
    glBufferWriteBytes(stream, reserved, ReservedBytes);
    glBufferWriteFloat(stream, time);
    bool ok = !stream.writeFailed;
    Qd::u32 version = static_cast<Qd::u32>(snapshotFormat);
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        if (!objects[i]->writeSnapshot(stream, version))
            ok = false;
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        objects[i]->afterSnapshotWrite();
    ok = ok && !stream.writeFailed && stream.position <= stream.size;
    if (!ok)
        glLog("logic state of %.*s does not fit in %u bytes: the record is incomplete", name.length, name.text,
              stream.size);
    stream.writeFailed = stream.writeFailed || failedBefore || !ok;
    return ok;
}

bool GLEngine::restoreLogicState(DataBufferStream& stream) {
    snapshotStamp = freshStamp();
    const char* refusedBefore = stream.refusal;
    stream.refusal = nullptr;
    for (GLProcessList* list : processLists)
        list->clear();
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        objects[i]->beforeSnapshotRead();

    Qd::u32 skip = ReservedBytes < stream.remaining() ? ReservedBytes : stream.remaining();
    stream.position += skip;
    // The stored time is not the engine's again; objects that keep times
    // relative to the writing see when that was.
    snapshotWriteTime = 0.0f;
    if (stream.remaining() >= 4) {
        const float written = glBufferReadFloatBits(stream);
        snapshotWriteTime = std::isfinite(written) ? written : 0.0f;
        if (!std::isfinite(written))
            glBufferRefuse(stream, "its time is not finite");
    } else
        stream.position = stream.size;

    Qd::u32 version = static_cast<Qd::u32>(snapshotFormat);
    for (Qd::s32 i = 0; i < objects.count(); ++i)
        objects[i]->readSnapshot(stream, version);

    for (Qd::s32 i = 0; i < afterRestoreCalls.count(); ++i) {
        AfterRestoreCall c = afterRestoreCalls[i];
        if (c.object)
            c.callback(c.object);
    }

    // Objects asking for the late pass, ordered by restoreOrder. Among equal
    // keys a new object goes in front of the equal entry the search meets.
    GLArray<GLTarget*> late;
    for (Qd::s32 i = 0; i < objects.count(); ++i) {
        GLTarget* o = objects[i];
        if (!o->afterSnapshotRead())
            continue;
        Qd::s32 lo = 0, hi = late.count() - 1, at = -1;
        while (lo <= hi) {
            Qd::s32 mid = (lo + hi) / 2;
            if (late[mid]->restoreOrder == o->restoreOrder) {
                at = mid;
                break;
            }
            if (o->restoreOrder > late[mid]->restoreOrder)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        late.insertAt(at >= 0 ? at : lo, o);
    }
    for (GLTarget* o : late)
        o->lateAfterSnapshotRead();
    // A value a reader refused is no state this program wrote: the caller
    // refuses the record (its reason stays on the stream).
    const bool taken = stream.refusal == nullptr;
    if (!taken)
        glLog("logic state of %.*s refused: %s", name.length, name.text, stream.refusal);
    if (refusedBefore)
        stream.refusal = refusedBefore;
    return taken;
}
