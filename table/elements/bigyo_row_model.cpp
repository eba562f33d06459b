/*
 * Plays frame animations as textures on rows of panels, with at most one row active and visible.
 * Rows are added first, then bind finds their scene nodes and sizes the texture cache, and advance
 * moves the active row on. A row has one background frame shared by its parts, while each part has
 * its own foreground frame and clock. Texture changes go through setTexture, which compares them
 * with shown_ and sends the scene only real changes. WriteState and ReadState carry the playback
 * state, not the texture lists or names.
 */
#include "table/elements/bigyo_row_model.h"

#include "logic/core/data_buffer.h"
#include "physics/services.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Reads from a snapshot; every read past the end clears ok.
struct StateReader {
    DataBufferStream& s;
    bool ok = true;
    // Most significant byte first: bytes 0, 0, 1, 2 give 258. Once ok is cleared it stays cleared,
    // so callers can read a whole record and test it once.
    Qd::u32 be32() {
        Qd::u8 b[4] = {0, 0, 0, 0};
        if (glBufferReadBytes(s, b, 4) != 4)
            ok = false;
        return (Qd::u32(b[0]) << 24) | (Qd::u32(b[1]) << 16) | (Qd::u32(b[2]) << 8) | b[3];
    }
    // Takes the four bytes as the bits of a float. Infinity is refused as well as NaN, since a
    // clock holding it could not be run down by subtraction.
    float time() {
        const Qd::u32 v = be32();
        float f;
        std::memcpy(&f, &v, 4);
        if (!std::isfinite(f))
            ok = false;
        return f;
    }
    // A frame time may be +infinity (a foreground rate of 0), never NaN.
    float frameTime() {
        const Qd::u32 v = be32();
        float f;
        std::memcpy(&f, &v, 4);
        if (std::isnan(f))
            ok = false;
        return f;
    }
    Qd::u8 byte() {
        Qd::u8 b = 0;
        if (glBufferReadBytes(s, &b, 1) != 1)
            ok = false;
        return b;
    }
};
} // namespace

// Turns rates into seconds per frame: 25 frames per second becomes 0.04. A background rate of 0 is
// stored as 0, which advance takes as standing still. A foreground rate of 0 becomes infinity,
// which no finite clock reaches. A negative part count gives a row without parts. The return value
// is the new row's index.
Qd::s32 BigyoRowModel::addRow(const std::string& baseName, Qd::s32 partCount, float backgroundFps,
                              float foregroundFps, bool looped) {
    Row r;
    r.baseName = baseName;
    r.parts.resize(static_cast<size_t>(partCount > 0 ? partCount : 0));
    r.backgroundSecondsPerFrame = backgroundFps == 0.0f ? 0.0f : 1.0f / backgroundFps;
    r.foregroundSecondsPerFrame = 1.0f / foregroundFps;
    r.looped = looped;
    rows_.push_back(std::move(r));
    return static_cast<Qd::s32>(rows_.size()) - 1;
}

// Looks up each part by the row's base name and a two-digit index: base "row" gives row_00, row_01
// and so on. A node that isn't found stays null and is skipped when rows are shown. All found
// nodes start hidden and every row is rewound.
void BigyoRowModel::bind() {
    size_t largest = 0;
    for (Row& r : rows_) {
        for (size_t k = 0; k < r.parts.size(); ++k) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_%02d", static_cast<int>(k));
            std::string nodeName = r.baseName + suffix;
            Part& p = r.parts[k];
            p.node = scene_ ? scene_->findNode(GLStr::fromTextRange(nodeName.data(), static_cast<Qd::s32>(nodeName.size())))
                            : nullptr;
            if (p.node)
                p.node->setVisible(false);
            p.frame = 0;
            p.time = 0.0f;
            p.playing = false;
        }
        if (r.parts.size() > largest)
            largest = r.parts.size();
        r.backgroundFrame = 0;
        r.backgroundTime = 0.0f;
    }
    // The rows share panel slots, so the largest row sets how many are needed. With no scene or no
    // parts the sampler mask is 0 and setTexture does nothing.
    samplers_ = scene_ && largest > 0 ? scene_->bindPanelMaterials(*this, static_cast<Qd::s32>(largest)) : 0;
    // -1 stands for no texture, so the first real texture for a slot counts as a change.
    shown_.assign(largest, {-1, -1});
    active_ = -1;
    bound_ = true;
}

// Only the active row's clocks move; the other rows keep their place.
void BigyoRowModel::advance(float dt) {
    if (active_ < 0 || active_ >= rowCount())
        return;
    Row& r = rows_[static_cast<size_t>(active_)];
    const Qd::s32 b = static_cast<Qd::s32>(r.background.size());
    const float s = r.backgroundSecondsPerFrame;
    if (b > 0 && s > 0.0f) {
        r.backgroundTime += dt;
        if (r.backgroundTime >= s) {
            Qd::s32 steps = 0;
            // Uses up whole frames and keeps the remainder: with 0.25 s per frame and 0.6 s on the
            // clock, it steps twice and leaves 0.1. The step cap bounds the work after a very long
            // dt.
            do {
                ++r.backgroundFrame;
                r.backgroundTime -= s;
            } while (s <= r.backgroundTime && ++steps < MaxStepsPerAdvance);
            while (r.backgroundFrame >= b)
                r.backgroundFrame -= b;
            // After a capped loop the clock may still hold a full cycle. One cycle is taken off
            // without changing the frame, as a full cycle ends where it began: 4 frames of 0.25 s
            // with 1.5 s left keep 0.5 s.
            if (static_cast<float>(b) * s <= r.backgroundTime)
                r.backgroundTime -= static_cast<float>(b) * s;
        }
    }
    const Qd::s32 f = static_cast<Qd::s32>(r.foreground.size());
    const float t = r.foregroundSecondsPerFrame;
    for (Part& p : r.parts) {
        if (!p.playing || !(t > 0.0f) || f <= 0)
            continue;
        p.time += dt;
        if (p.time >= t) {
            Qd::s32 steps = 0;
            do {
                ++p.frame;
                p.time -= t;
            } while (t <= p.time && ++steps < MaxStepsPerAdvance);
            if (p.frame >= f) {
                // Looping returns to frame 1, so frame 0 is an intro shown once. With 5 frames,
                // frame 5 becomes 1 and frame 7 becomes 3. The f > 1 test also prevents a modulo
                // by zero.
                if (r.looped && f > 1) {
                    p.frame = ((p.frame - 1) % (f - 1)) + 1;
                } else {
                    // A part that doesn't loop, or has a single frame, stops on its last frame.
                    // PlayFrameNode alone would resume from there, so rewindRow is needed to play
                    // it again from the start.
                    p.frame = f - 1;
                    p.playing = false;
                }
            }
        }
    }
    applyTextures(r);
}

void BigyoRowModel::resetAll() {
    for (Row& r : rows_) {
        r.backgroundFrame = 0;
        r.backgroundTime = 0.0f;
        for (Part& p : r.parts) {
            p.frame = 0;
            p.time = 0.0f;
            p.playing = false;
        }
    }
    // Hides the active row before the textures are removed from the slots below.
    SetActiveRow(-1);
    for (size_t k = 0; k < shown_.size(); ++k)
        for (Qd::s32 sampler = 0; sampler < 2; ++sampler)
            setTexture(static_cast<Qd::s32>(k), sampler, -1);
}

// Leaves the background and the shown textures alone. If the row is active, the next advance
// applies frame 0.
void BigyoRowModel::rewindRow(Qd::s32 row) {
    if (row < 0 || row >= rowCount())
        return;
    for (Part& p : rows_[static_cast<size_t>(row)].parts) {
        p.frame = 0;
        p.time = 0.0f;
        p.playing = false;
    }
}

// An index out of range means no row. Choosing the active row again changes nothing, and a row
// that comes back continues from its stored frames, because switching doesn't rewind. Textures are
// applied at once instead of waiting for advance.
void BigyoRowModel::SetActiveRow(Qd::s32 row) {
    if (row < -1 || row >= rowCount())
        row = -1;
    if (row == active_)
        return;
    if (active_ >= 0)
        showRow(active_, false);
    active_ = row;
    if (row >= 0) {
        showRow(row, true);
        applyTextures(rows_[static_cast<size_t>(row)]);
    }
}

void BigyoRowModel::showRow(Qd::s32 row, bool visible) {
    for (Part& p : rows_[static_cast<size_t>(row)].parts)
        if (p.node && p.node->isVisible() != visible)
            p.node->setVisible(visible);
}

// Clamps the frame to the list: frame 9 of 5 entries gives the last one. An empty list gives -1.
Qd::s32 BigyoRowModel::frameTexture(const std::vector<Qd::s32>& list, Qd::s32 frame) {
    if (list.empty())
        return -1;
    if (frame < 0)
        frame = 0;
    if (frame >= static_cast<Qd::s32>(list.size()))
        frame = static_cast<Qd::s32>(list.size()) - 1;
    return list[static_cast<size_t>(frame)];
}

// A part with no foreground texture keeps what its slot shows. Without a background list the
// foreground goes to both samplers. With one, the background takes sampler 0 and the foreground
// sampler 1, but if the material lacks the second sampler the foreground alone is shown.
void BigyoRowModel::applyTextures(const Row& r) {
    const bool hasBackground = !r.background.empty();
    for (size_t i = 0; i < r.parts.size() && i < shown_.size(); ++i) {
        const auto part = static_cast<Qd::s32>(i);
        const Qd::s32 fg = frameTexture(r.foreground, r.parts[i].frame);
        if (fg < 0)
            continue;
        if (!hasBackground) {
            setTexture(part, 0, fg);
            setTexture(part, 1, fg);
        } else if (samplers_ & Texture2Sampler) {
            setTexture(part, 0, frameTexture(r.background, r.backgroundFrame));
            setTexture(part, 1, fg);
        } else {
            setTexture(part, 0, fg);
        }
    }
}

void BigyoRowModel::setTexture(Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) {
    if (!bound_ || part < 0 || part >= static_cast<Qd::s32>(shown_.size()))
        return;
    if (!(samplers_ & (sampler == 0 ? TextureSampler : Texture2Sampler)))
        return;
    // The cache is kept per panel slot, not per row, so a row switch resends only textures that
    // differ from the previous row's.
    Qd::s32& current = shown_[static_cast<size_t>(part)][static_cast<size_t>(sampler)];
    if (current == texture)
        return;
    current = texture;
    if (scene_)
        scene_->setPanelTexture(*this, part, sampler, texture);
}

// Starts or resumes one part of the active row from its current frame; an index outside the row is
// ignored.
void BigyoRowModel::PlayFrameNode(Qd::s32 n) {
    if (active_ < 0 || active_ >= rowCount())
        return;
    auto& parts = rows_[static_cast<size_t>(active_)].parts;
    if (n >= 0 && n < static_cast<Qd::s32>(parts.size()))
        parts[static_cast<size_t>(n)].playing = true;
}

// No row or part counts are written, so the reader must have the same rows with the same part
// counts. The field order must match ReadState. One row of 3 parts takes 4 + 3 * 9 + 17 = 48
// bytes. An active row of -1 survives the unsigned cast and back.
void BigyoRowModel::WriteState(DataBufferStream& s) const {
    glBufferWriteU32BE(s, static_cast<Qd::u32>(active_));
    for (const Row& r : rows_) {
        for (const Part& p : r.parts) {
            glBufferWriteU32BE(s, static_cast<Qd::u32>(p.frame));
            glBufferWriteFloatBE(s, p.time);
            glBufferWriteU8(s, p.playing ? 1 : 0);
        }
        glBufferWriteFloatBE(s, r.backgroundSecondsPerFrame);
        glBufferWriteFloatBE(s, r.foregroundSecondsPerFrame);
        glBufferWriteU8(s, r.looped ? 1 : 0);
        glBufferWriteU32BE(s, static_cast<Qd::u32>(r.backgroundFrame));
        glBufferWriteFloatBE(s, r.backgroundTime);
    }
}

bool BigyoRowModel::ReadState(DataBufferStream& s) {
    StateReader in{s};
    const auto active = static_cast<Qd::s32>(in.be32());
    // Read into a copy: a bad record leaves the rows as they were.
    std::vector<Row> read = rows_;
    for (Row& r : read) {
        for (Part& p : r.parts) {
            p.frame = static_cast<Qd::s32>(in.be32());
            p.time = in.time();
            p.playing = in.byte() != 0;
        }
        r.backgroundSecondsPerFrame = in.frameTime();
        r.foregroundSecondsPerFrame = in.frameTime();
        r.looped = in.byte() != 0;
        r.backgroundFrame = static_cast<Qd::s32>(in.be32());
        r.backgroundTime = in.time();
        if (!in.ok)
            return false;
    }
    // ok is tested again because the loop above doesn't run when there are no rows.
    if (!in.ok || active < -1 || active >= rowCount())
        return false;
    for (size_t i = 0; i < read.size(); ++i) {
        // Frames stay inside the texture lists they index.
        Row& r = read[i];
        const auto b = static_cast<Qd::s32>(r.background.size());
        // A frame outside its list restarts at 0 instead of failing the load. With an empty
        // foreground list only frame 0 is accepted.
        if (r.backgroundFrame < 0 || (b > 0 && r.backgroundFrame >= b))
            r.backgroundFrame = 0;
        const auto f = static_cast<Qd::s32>(r.foreground.size());
        for (Part& p : r.parts)
            if (p.frame < 0 || p.frame >= (f > 0 ? f : 1))
                p.frame = 0;
        rows_[i].parts = std::move(r.parts);
        rows_[i].backgroundSecondsPerFrame = r.backgroundSecondsPerFrame;
        rows_[i].foregroundSecondsPerFrame = r.foregroundSecondsPerFrame;
        rows_[i].looped = r.looped;
        rows_[i].backgroundFrame = r.backgroundFrame;
        rows_[i].backgroundTime = r.backgroundTime;
    }
    // Matches no row, so the row read is shown and its textures applied.
    if (active_ >= 0)
        showRow(active_, false);
    // Being negative, it also keeps SetActiveRow from hiding a row again; the old one was hidden
    // just above.
    active_ = -2;
    SetActiveRow(active);
    return true;
}
