// The table's dot-matrix resource set: the 128 x 32 dot frame the display
// logic paints each logic frame, the palettes, and the images, fonts and
// movies the logic draws, read from the table package's "dotmatrix/"
// members. Resource objects live in the set's arena and are torn down by
// destructor only; the arena frees their memory at once.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_array.h"

#include <new>
#include <string>
#include <vector>

namespace Qd {
class InputStream;
class FileSystem;
} // namespace Qd
class DataBufferStream;

constexpr Qd::s32 DmFrameWidth = 128;
constexpr Qd::s32 DmFrameHeight = 32;
constexpr Qd::s32 DmFrameBytes = DmFrameWidth * DmFrameHeight;
// Dot values: 0 unlit, 1 half, 2 full; 3 transparent (never drawn).
constexpr Qd::u8 DmDotTransparent = 3;
// Images beyond this many dots are refused at load: no display resource is
// larger than a few frames, and the bound keeps hostile headers from asking
// for huge buffers.
constexpr Qd::s64 DmMaxImageDots = 1 << 20;
// Up to this many bytes of dot data are read into a stack buffer.
constexpr Qd::s32 DmScratchBytes = 16384;

// Memory of the resource objects, freed all at once with the set (the
// table's arena).
class DmArena {
public:
    DmArena() = default;
    DmArena(const DmArena&) = delete;
    DmArena& operator=(const DmArena&) = delete;
    ~DmArena();
    // n bytes aligned to 16; null only when n is absurd.
    void* allocate(size_t n);
    template <typename T, typename... Args>
    T* make(Args&&... args) {
        return new (allocate(sizeof(T))) T(static_cast<Args&&>(args)...);
    }
    size_t bytes() const { return bytes_; }

private:
    std::vector<void*> blocks_;
    size_t bytes_ = 0;
};

namespace DmxSafeDump {
struct Node {
    Node* next = nullptr;
    virtual ~Node() = default;
};
} // namespace DmxSafeDump

namespace DmxProcessDump {
struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    virtual void process(float dt) = 0;
    virtual ~Node() = default;
};
} // namespace DmxProcessDump

class DmxProcessable : public DmxProcessDump::Node {};

// What the load queue needs of a resource: its member name and its reader.
// A reader answers false (and says why) for a short or malformed member;
// the resource then stays empty and draws nothing.
class DmLoadable {
public:
    virtual ~DmLoadable() = default;
    virtual bool load(Qd::InputStream& stream, std::string& error) = 0;
    std::string loadName;
};

class DotMatrixResources;

struct DotMatrixPalette : DmxSafeDump::Node {
    // Three shades (dot values 0, 1, 2) of four texel colours 0xAARRGGBB:
    // centre, edge, corner, single.
    Qd::u32 colours[12] = {};
    Qd::s32 colourCount = 3;
};

// Fills a palette from colour preset 0 to 7 (other indices are clamped).
void dmApplyColorPreset(DotMatrixPalette& palette, Qd::s32 preset);

// A 2-bit dot image, four dots per byte, lowest bits first, row-major.
struct DotMatrixImage : DmxSafeDump::Node, DmLoadable {
    const Qd::u8* dots = nullptr;
    Qd::s32 width = 0;
    Qd::s32 height = 0;
    // -1 plain; else the dot value of the outline ring of a glyph image.
    Qd::s32 outline = -1;
    // Dots the data holds: a plain image stores no bits for its last 1 to 3
    // dots when its dot count is not a multiple of 4; those read as
    // transparent.
    Qd::s32 storedDots = 0;
    DmArena* arena = nullptr;

    // Plain or outlined load by the outline value.
    bool load(Qd::InputStream& stream, std::string& error) override;

    Qd::u8 dot(Qd::s32 index) const {
        if (index < 0 || index >= storedDots)
            return DmDotTransparent;
        return static_cast<Qd::u8>((dots[index >> 2] >> ((index & 3) * 2)) & 3);
    }

    // The program-wide cache of dot buffers: equal buffers are stored once,
    // in the arena of the set being loaded.
    static const Qd::u8* shareDots(DmArena& arena, Qd::s32 length, const Qd::u8* bytes);
    static void clearSharedCache();
    // Entries of the cache (tests).
    static Qd::s32 sharedCacheCount();
    // A set whose arena goes away empties the cache when it holds buffers
    // of that arena, so no entry outlives its memory.
    static void forgetArena(const DmArena& arena);
};

struct DmGlyph {
    Qd::s32 code = 0;
    DotMatrixImage* image = nullptr;
    Qd::s32 advance = 0;
};

struct DotMatrixFont : DmxSafeDump::Node, DmLoadable {
    DmxSafeDump::Node** teardownHead = nullptr;
    DmArena* arena = nullptr;
    GLArray<DmGlyph> glyphs;
    Qd::s32 lineHeight = 0;
    Qd::s32 spacing = 0;
    Qd::u8 outline = 0;
    Qd::s32 spaceAdvance = 0;

    // A font without glyphs is refused: it has no line height and nothing
    // to stand in for a missing code.
    bool load(Qd::InputStream& stream, std::string& error) override;
    void sortGlyphs();
    // The glyph of a code, else the lowest-code glyph; null without glyphs.
    const DmGlyph* findGlyph(Qd::s32 code) const;
};

struct DotMatrixMovie : DmxProcessable, DmLoadable {
    DmxProcessDump::Node** activeHead = nullptr;
    DmxProcessDump::Node** idleHead = nullptr;
    Qd::u8 active = 0;
    DotMatrixImage* frames = nullptr;
    DmxSafeDump::Node** teardownHead = nullptr;
    DmArena* arena = nullptr;
    Qd::s32 frameCount = 0;
    float position = 0.0f;
    float speed = 0.0f;
    Qd::s32 loopStart = 0;
    Qd::s32 loopEnd = 0;
    Qd::s32 loopCount = 0;

    // Wraps of one step beyond this are done in one reduction, so a short
    // loop under a long step cannot stall the frame.
    static constexpr Qd::s32 MaxWrapsPerStep = 256;

    ~DotMatrixMovie() override;
    bool load(Qd::InputStream& stream, std::string& error) override;
    void process(float dt) override;

    void start();
    void stop();
    void rewind();
    void playFrom(Qd::s32 frame);
    // Loop points: a negative point counts from the end, one at or past
    // the frame count is the last frame.
    void setLoop(Qd::s32 start, Qd::s32 end, Qd::s32 count);
    // floor(position) clamped to the frames; 0 without frames.
    Qd::s32 getCurrentFrame() const;
    // The image of the current frame; null without frames.
    const DotMatrixImage* currentImage() const;
};

// A laid-out text: placements of glyph images.
struct DmPlacement {
    const DotMatrixImage* image = nullptr;
    Qd::s32 x = 0;
    Qd::s32 y = 0;
};

struct DotMatrixTextLayout {
    DmPlacement* entries = nullptr;
    Qd::s32 capacity = 0;
    Qd::s32 count = 0;
    Qd::s32 width = 0;
    Qd::s32 height = 0;

    DotMatrixTextLayout() = default;
    DotMatrixTextLayout(const DotMatrixTextLayout&) = delete;
    DotMatrixTextLayout& operator=(const DotMatrixTextLayout&) = delete;
    ~DotMatrixTextLayout() { delete[] entries; }

    // Spaces (32, 160) advance by the font's space advance; other units take
    // their glyph, or the lowest-code glyph when missing. The entries grow
    // only when the text has more units than the capacity.
    void layout(const DotMatrixFont& font, const Qd::u16* text, Qd::s32 count);
};

class DotMatrixDisplay;

class DotMatrixResources {
public:
    DotMatrixResources();
    DotMatrixResources(const DotMatrixResources&) = delete;
    DotMatrixResources& operator=(const DotMatrixResources&) = delete;
    ~DotMatrixResources();

    // ---- Factories (loader thread, while the table logic is built).
    DotMatrixPalette* createPalette();
    DotMatrixFont* createFont(const std::string& name, Qd::s32 spacing, Qd::s32 spaceAdvance, Qd::u8 outline);
    DotMatrixMovie* createMovie(const std::string& name, float frameRate);
    DotMatrixImage* createImage(const std::string& name);
    // Pushed on the teardown list (the play table creates three).
    void adoptDisplay(DotMatrixDisplay* display);

    // Loads every queued resource in name order from the file system (a
    // member missing or malformed is logged into errors and left empty);
    // answers the number of resources that failed.
    Qd::s32 loadQueued(Qd::FileSystem& files, std::vector<std::string>* errors = nullptr);
    Qd::s32 queuedCount() const { return static_cast<Qd::s32>(queue_.size()); }

    // ---- Drawing into the frame with the current palette.
    void clearFrame();
    // The first 4096 stored dots in storage order; an image with fewer dots
    // draws only those.
    void drawFullFrame(const DotMatrixImage& image);
    void drawImage(const DotMatrixImage& image, Qd::s32 x, Qd::s32 y, Qd::s32 clipX, Qd::s32 clipY,
                   Qd::s32 clipWidth, Qd::s32 clipHeight);
    void drawText(const DotMatrixTextLayout& layout, Qd::s32 x, Qd::s32 y, Qd::s32 clipX, Qd::s32 clipY,
                  Qd::s32 clipWidth, Qd::s32 clipHeight);

    // ---- Movies.
    // Advances every active movie (next link read first: a movie may stop).
    void processMovies(float dt);
    // Movie records of a table snapshot, in creation order, big-endian.
    bool writeState(DataBufferStream& stream) const;
    // False on a short record: the movies read so far keep their state.
    bool readState(DataBufferStream& stream);

    std::string prefix;
    Qd::u8 frame[DmFrameBytes] = {};
    DmxSafeDump::Node* teardown = nullptr;
    DmxProcessDump::Node* activeMovies = nullptr;
    DmxProcessDump::Node* idleMovies = nullptr;
    DotMatrixPalette* currentPalette = nullptr;
    GLArray<DotMatrixMovie*> movies;
    DmArena arena;

private:
    struct Queued {
        std::string name;
        DmLoadable* item;
    };
    std::vector<Queued> queue_;
    void enqueue(const std::string& name, DmLoadable* item);
    void pushTeardown(DmxSafeDump::Node* node);
};

// Reads one image member of w x h plain dots from a byte stream (tools).
bool dmLoadPlainImage(DotMatrixImage& image, Qd::InputStream& stream, std::string& error);
