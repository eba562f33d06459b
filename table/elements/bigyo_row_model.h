// The row table of one frame-animated panel: one row per picture, each with
// its part entries, background and foreground frame texture lists, frame
// rates and loop flag. The table binds it to the part nodes and their
// materials at set-up and advances the active row every frame; the panel's
// logic adds rows, chooses the active row and starts parts. The scene side
// (nodes, materials, textures) goes through ElementScene; over a table model
// the play table answers it with BigyoPanels (table/play/bigyo_rows.h).
#pragma once
#include "engine/core/types.h"
#include "table/elements/element_scene.h"

#include <array>
#include <string>
#include <vector>

namespace Physics {
class SceneNode;
}
class DataBufferStream;

class BigyoRowModel {
public:
    // Frame steps taken by one advance of a part or background at most: a
    // frame rate far above the display's cannot stall the frame.
    static constexpr Qd::s32 MaxStepsPerAdvance = 1 << 16;
    static constexpr Qd::u32 TextureSampler = 1;
    static constexpr Qd::u32 Texture2Sampler = 2;

    struct Part {
        Physics::SceneNode* node = nullptr;
        Qd::s32 frame = 0;
        float time = 0.0f;
        bool playing = false;
    };
    struct Row {
        std::string baseName;
        std::vector<Part> parts;
        std::vector<Qd::s32> background;
        std::vector<Qd::s32> foreground;
        float backgroundSecondsPerFrame = 0.0f;
        float foregroundSecondsPerFrame = 0.0f;
        bool looped = false;
        Qd::s32 backgroundFrame = 0;
        float backgroundTime = 0.0f;
    };

    explicit BigyoRowModel(ElementScene* scene) : scene_(scene) {}
    BigyoRowModel(const BigyoRowModel&) = delete;
    BigyoRowModel& operator=(const BigyoRowModel&) = delete;

    // Appends a row; returns its index. Seconds per frame: background 0 for
    // an FPS of exactly 0, else 1 / FPS; foreground 1 / FPS (0 gives
    // +infinity, which keeps the parts on frame 0).
    Qd::s32 addRow(const std::string& baseName, Qd::s32 partCount, float backgroundFps, float foregroundFps,
                   bool looped);
    Qd::s32 rowCount() const { return static_cast<Qd::s32>(rows_.size()); }
    Row& row(Qd::s32 i) { return rows_[static_cast<size_t>(i)]; }
    const Row& rowAt(Qd::s32 i) const { return rows_[static_cast<size_t>(i)]; }
    Qd::s32 activeRow() const { return active_; }
    Qd::u32 samplers() const { return samplers_; }

    // Finds the part nodes ("<base>_NN"), sets up one material per part
    // index, hides every part, rewinds every row; no row is active.
    void bind();
    void advance(float dt);
    // Rewinds and stops everything, no active row, materials back to the
    // textures they held when bound.
    void resetAll();
    // Hides the parts of the active row, shows the new row's and puts its
    // current textures on the part materials. -1: none.
    void SetActiveRow(Qd::s32 row);
    // Rewinds and stops the parts of one row.
    void rewindRow(Qd::s32 row);
    // Starts the foreground animation of part n of the active row.
    void PlayFrameNode(Qd::s32 n);

    // The table snapshot's record (big-endian, no tag or length: the row and
    // part counts come from the table data): the active row, then per row
    // every part's frame, time and playing flag and the row's frame times,
    // loop flag, background frame and background time.
    void WriteState(DataBufferStream& stream) const;
    // Reads the record back, hides the row shown before and shows the row
    // read with its textures; a frame outside its texture list starts over
    // at 0. False, nothing changed, for a record cut short, a time that is
    // not finite or an active row outside -1..rows - 1.
    bool ReadState(DataBufferStream& stream);

private:
    void showRow(Qd::s32 row, bool visible);
    void applyTextures(const Row& r);
    void setTexture(Qd::s32 part, Qd::s32 sampler, Qd::s32 texture);
    static Qd::s32 frameTexture(const std::vector<Qd::s32>& list, Qd::s32 frame);

    ElementScene* scene_;
    std::vector<Row> rows_;
    // The texture on each sampler of each part material (-1: the bound one).
    std::vector<std::array<Qd::s32, 2>> shown_;
    Qd::u32 samplers_ = 0;
    Qd::s32 active_ = -1;
    bool bound_ = false;
};
