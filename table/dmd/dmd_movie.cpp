// Movie playback and the movie records of table snapshots.
#include "logic/core/data_buffer.h"
#include "table/dmd/dmd_resources.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
// The head changes only when n is the first node. Both links are cleared at the end so that n
// keeps no pointer into the list it left.
void unlink(DmxProcessDump::Node* n, DmxProcessDump::Node** head) {
    if (n->prev)
        n->prev->next = n->next;
    else if (*head == n)
        *head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    n->prev = n->next = nullptr;
}

// n must already be out of its old list, because its links are overwritten without repairing the
// old neighbours.
void pushFront(DmxProcessDump::Node* n, DmxProcessDump::Node** head) {
    n->prev = nullptr;
    n->next = *head;
    if (*head)
        (*head)->prev = n;
    *head = n;
}
} // namespace

// The active flag tells which list holds the movie, so flag and list change together. Starting a
// movie that is already active returns early and leaves its place in the list alone.
void DotMatrixMovie::start() {
    if (active)
        return;
    unlink(this, idleHead);
    pushFront(this, activeHead);
    active = 1;
}

void DotMatrixMovie::stop() {
    if (!active)
        return;
    unlink(this, activeHead);
    pushFront(this, idleHead);
    active = 0;
}

void DotMatrixMovie::rewind() {
    position = 0.0f;
    // A negative speed runs the position backwards in process, so a rewound movie is turned
    // forwards again.
    speed = std::fabs(speed);
}

void DotMatrixMovie::playFrom(Qd::s32 frame) {
    // The frame is not checked against frameCount here; getCurrentFrame holds it in range when an
    // image is asked for.
    position = static_cast<float>(frame);
    speed = std::fabs(speed);
    start();
}

void DotMatrixMovie::setLoop(Qd::s32 start, Qd::s32 end, Qd::s32 count) {
    auto point = [&](Qd::s32 p) -> Qd::s32 {
        Qd::s64 v = p < 0 ? static_cast<Qd::s64>(frameCount) - p : p;
        // A point past the end is held to the last frame: with 10 frames, 12 becomes 9.
        return v >= frameCount ? frameCount - 1 : static_cast<Qd::s32>(v);
    };
    loopCount = count;
    loopStart = point(start);
    loopEnd = point(end);
}

Qd::s32 DotMatrixMovie::getCurrentFrame() const {
    if (frameCount <= 0)
        return 0;
    float f = std::floor(position);
    // Written as a negated test so that a position that is not a number also gives frame 0.
    if (!(f >= 0.0f))
        return 0;
    // Compared as floats before the cast, so a huge position never reaches the conversion to an
    // integer. A finished movie lies past its end and shows its last frame through this line.
    if (f >= static_cast<float>(frameCount - 1))
        return frameCount - 1;
    return static_cast<Qd::s32>(f);
}

const DotMatrixImage* DotMatrixMovie::currentImage() const {
    return frameCount > 0 ? &frames[getCurrentFrame()] : nullptr;
}

void DotMatrixMovie::process(float dt) {
    // Speed counts frames per unit of dt: 15 and a step of 0.1 move the position by 1.5 frames.
    position += speed * dt;
    // The wrap point lies one past the end frame, so that frame is shown for its full time. A loop
    // from 2 to 5 wraps at 6 with a span of 4, and position 6.5 becomes 2.5.
    const float wrapAt = static_cast<float>(loopEnd) + 1.0f;
    const float span = wrapAt - static_cast<float>(loopStart);
    // A loop whose start lies at or after its end moves the position forward
    // at each wrap, so a positive count runs out after its wraps; a negative
    // count never does, and such a loop does not wrap at all.
    if (loopCount != 0 && (span > 0.0f || loopCount > 0)) {
        // A negative count counts down too but never reaches 0; it stops at
        // the lowest value instead of wrapping around.
        auto countDown = [&](Qd::s64 k) {
            loopCount = static_cast<Qd::s32>(std::max<Qd::s64>(static_cast<Qd::s64>(loopCount) - k, INT32_MIN));
        };
        Qd::s32 wraps = 0;
        while (loopCount != 0 && position >= wrapAt && wraps < MaxWrapsPerStep) {
            position = position - wrapAt + static_cast<float>(loopStart);
            countDown(1);
            ++wraps;
        }
        if (loopCount != 0 && position >= wrapAt) {
            // The rest of the wraps of a very long step at once. A forward
            // loop's position never falls back below the wrap point, so all
            // of its remaining wraps happen.
            double k = loopCount;
            if (span > 0.0f) {
                // Counts the wraps still due. With wrap point 6, span 4 and position 14.5 it gives
                // floor(8.5 / 4) + 1 = 3, and 14.5 - 12 lands on 2.5. A positive loopCount limits
                // the result to the wraps that are left.
                k = std::floor((static_cast<double>(position) - wrapAt) / span) + 1.0;
                if (loopCount > 0 && k > loopCount)
                    k = loopCount;
            }
            if (k > 2147483647.0)
                k = 2147483647.0;
            position = static_cast<float>(position - k * span);
            countDown(static_cast<Qd::s64>(k));
        }
    }
    // Reaching frameCount exactly does not stop the movie; only passing it does. The position is
    // kept, so the last frame remains visible.
    if (position > static_cast<float>(frameCount))
        stop();
}

void DotMatrixResources::processMovies(float dt) {
    for (DmxProcessDump::Node* n = activeMovies; n;) {
        // process may stop the movie, which moves the node to the idle list and changes its next
        // pointer. Reading next first keeps this walk in the active list.
        DmxProcessDump::Node* next = n->next;
        n->process(dt);
        n = next;
    }
}

// ---- Snapshot records: flags, then the present fields, big-endian.

namespace {
void putU32(DataBufferStream& s, Qd::u32 v) {
    const Qd::u8 b[4] = {static_cast<Qd::u8>(v >> 24), static_cast<Qd::u8>(v >> 16), static_cast<Qd::u8>(v >> 8),
                         static_cast<Qd::u8>(v)};
    glBufferWriteBytes(s, b, 4);
}
Qd::u32 floatBits(float f) {
    Qd::u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}
bool getU32(DataBufferStream& s, Qd::u32& v) {
    Qd::u8 b[4];
    if (glBufferReadBytes(s, b, 4) != 4)
        return false;
    v = (Qd::u32(b[0]) << 24) | (Qd::u32(b[1]) << 16) | (Qd::u32(b[2]) << 8) | b[3];
    return true;
}
bool getFloat(DataBufferStream& s, float& f) {
    Qd::u32 v;
    if (!getU32(s, v))
        return false;
    std::memcpy(&f, &v, 4);
    // Refuses infinities and values that are not numbers, so a damaged record cannot bring them
    // into the playback arithmetic.
    return std::isfinite(f);
}
} // namespace

bool DotMatrixResources::writeState(DataBufferStream& stream) const {
    // Records carry no name or index; they follow the order of movies, so reading needs the same
    // movies created in the same order.
    for (const DotMatrixMovie* m : movies) {
        Qd::u8 flags = 0;
        if (m->active)
            flags |= 1;
        if (m->position != 0.0f)
            flags |= 2;
        if (m->speed != 0.0f)
            flags |= 4;
        if (m->loopCount != 0)
            flags |= 8;
        // A record takes 1 to 21 bytes: a position and a speed without a loop need 1 + 4 + 4 = 9.
        // The room is checked before the first byte goes out, so a record is not cut in half,
        // though earlier ones stay written.
        Qd::u32 need = 1 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 4 : 0) + ((flags & 8) ? 12 : 0);
        if (stream.remaining() < need)
            return false;
        glBufferWriteBytes(stream, &flags, 1);
        if (flags & 2)
            putU32(stream, floatBits(m->position));
        if (flags & 4)
            putU32(stream, floatBits(m->speed));
        if (flags & 8) {
            putU32(stream, static_cast<Qd::u32>(m->loopStart));
            putU32(stream, static_cast<Qd::u32>(m->loopEnd));
            putU32(stream, static_cast<Qd::u32>(m->loopCount));
        }
    }
    return true;
}

bool DotMatrixResources::readState(DataBufferStream& stream) {
    for (DotMatrixMovie* m : movies) {
        Qd::u8 flags;
        if (glBufferReadBytes(stream, &flags, 1) != 1)
            return false;
        // Fields that the flags leave out were zero when saved, so they come back as zero. Reading
        // into locals first keeps this movie unchanged if its record is short; the movies before
        // it have already been restored.
        float position = 0.0f, speed = 0.0f;
        Qd::u32 ls = 0, le = 0, lc = 0;
        if ((flags & 2) && !getFloat(stream, position))
            return false;
        if ((flags & 4) && !getFloat(stream, speed))
            return false;
        if ((flags & 8) && !(getU32(stream, ls) && getU32(stream, le) && getU32(stream, lc)))
            return false;
        m->position = position;
        m->speed = speed;
        m->loopStart = static_cast<Qd::s32>(ls);
        m->loopEnd = static_cast<Qd::s32>(le);
        m->loopCount = static_cast<Qd::s32>(lc);
        // start and stop also move the movie between the lists, which setting active directly
        // would not do.
        if (flags & 1)
            m->start();
        else
            m->stop();
    }
    return true;
}
