/*
 * Creates and loads dot-matrix images, fonts, movies and palettes, with their memory taken from
 * one arena. The create functions make objects in DotMatrixResources, and those with file data are
 * queued by name and stay empty until loadQueued opens each entry and calls its load. Image bytes
 * pass through a shared cache, so equal dot data is stored once per arena. The arena frees raw
 * memory without running destructors, so the DotMatrixResources destructor first walks the movie
 * lists and the teardown list to run them. A new kind of object must join one of those lists, and
 * only one.
 */
#include "table/dmd/dmd_resources.h"

#include "engine/core/hash.h"
#include "engine/core/string.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "table/dmd/dmd_sort.h"
#include "table/dmd/dmd_texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// ---- Arena

DmArena::~DmArena() {
    for (void* b : blocks_)
        std::free(b);
}

void* DmArena::allocate(size_t n) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded
    // up: 20 bytes become 32.
    void* p = std::aligned_alloc(16, (n + 15) & ~size_t(15));
    // Running out of memory ends the program here, so callers use the result without a null test.
    if (!p)
        std::abort();
    blocks_.push_back(p);
    // Counts the bytes asked for, not the rounded size.
    bytes_ += n;
    return p;
}

// ---- Palettes

namespace {
constexpr Qd::u32 PresetLevels[8][3] = {
    {0x333300, 0x999900, 0xFFFF00}, {0x330033, 0x990099, 0xFF00FF}, {0x003333, 0x009999, 0x00FFFF},
    {0x003311, 0x009933, 0x00FF66}, {0x111133, 0x333399, 0x6666FF}, {0x331100, 0x993300, 0xFF6600},
    {0x113300, 0x339900, 0x66FF00}, {0x331111, 0x993333, 0xFF6666},
};
} // namespace

void dmApplyColorPreset(DotMatrixPalette& palette, Qd::s32 preset) {
    preset = std::clamp(preset, 0, 7);
    // A level below 0 stands for black, which the loop reaches by asking for s - 1 and s - 2.
    auto level = [&](Qd::s32 s) -> Qd::u32 { return s < 0 ? 0u : PresetLevels[preset][s]; };
    // Fills three groups of four entries. Group 2 takes levels 2, 1, 0 and 1, while group 0 takes
    // level 0 followed by three blacks; only the top byte differs between those blacks.
    for (Qd::s32 s = 0; s < 3; ++s) {
        palette.colours[s * 4 + 0] = 0xFF000000u | level(s);
        palette.colours[s * 4 + 1] = 0xD0000000u | level(s - 1);
        palette.colours[s * 4 + 2] = 0xC8000000u | level(s - 2);
        palette.colours[s * 4 + 3] = 0xC8000000u | level(s - 1);
    }
    palette.colourCount = 3;
}

// ---- Shared dot cache

namespace {
// A hash table with chains kept as indexes: a bucket holds the index of its newest entry, next
// leads to older ones, and -1 ends the chain. Indexes stay valid when the entries array grows,
// which pointers would not.
struct DotCache {
    struct Entry {
        Qd::u32 hash;
        // Points into the arena's memory; the cache does not own it.
        const Qd::u8* data;
        Qd::s32 length;
        Qd::s32 next;
    };
    Qd::s32 buckets[256];
    GLArray<Entry> entries;
    const DmArena* arena = nullptr;

    DotCache() { clear(); }
    // Forgets the entries only; the dot bytes stay in the arena, and images that use them are not
    // affected.
    void clear() {
        std::fill(std::begin(buckets), std::end(buckets), -1);
        entries.release();
        arena = nullptr;
    }
};

DotCache& dotCache() {
    static DotCache cache;
    return cache;
}

// Short reads and refusals carry their reason.
bool fail(std::string& error, const char* what) {
    error = what;
    return false;
}

bool readU16(Qd::InputStream& s, Qd::u32& v, std::string& error) {
    Qd::u16 x;
    if (!s.tryReadUInt16(x))
        return fail(error, "short read");
    v = x;
    return true;
}

// Scratch bytes of dot data: on the stack up to DmScratchBytes.
class Scratch {
public:
    explicit Scratch(Qd::s32 n) {
        if (n > DmScratchBytes) {
            heap_.reset(new Qd::u8[static_cast<size_t>(n)]);
            data_ = heap_.get();
        }
    }
    Qd::u8* data() { return data_; }

private:
    alignas(16) Qd::u8 stack_[DmScratchBytes];
    std::unique_ptr<Qd::u8[]> heap_;
    // May point into the object itself, so moving a Scratch would leave the new one pointing at
    // the old one's stack bytes.
    Qd::u8* data_ = stack_;
};
} // namespace

const Qd::u8* DotMatrixImage::shareDots(DmArena& arena, Qd::s32 length, const Qd::u8* bytes) {
    DotCache& cache = dotCache();
    // Cached pointers live only as long as their arena. Without this reset, an image in one arena
    // could be given bytes that vanish with another.
    if (cache.arena && cache.arena != &arena)
        cache.clear();
    cache.arena = &arena;
    Qd::u32 hash = Qd::qdHashWords(bytes, static_cast<size_t>(length));
    // The low eight bits pick one of the 256 buckets: a hash of 0x1234 goes to bucket 0x34.
    Qd::s32 bucket = static_cast<Qd::s32>(hash & 0xFF);
    for (Qd::s32 i = cache.buckets[bucket]; i >= 0; i = cache.entries[i].next) {
        const auto& e = cache.entries[i];
        // Different bytes can have the same hash, so the full comparison decides; hash and length
        // only rule out mismatches cheaply.
        if (e.hash == hash && e.length == length && std::memcmp(e.data, bytes, static_cast<size_t>(length)) == 0)
            return e.data;
    }
    // Asks for at least one byte, so an empty image also gets a real address from the arena.
    auto* copy = static_cast<Qd::u8*>(arena.allocate(static_cast<size_t>(length > 0 ? length : 1)));
    if (length > 0)
        std::memcpy(copy, bytes, static_cast<size_t>(length));
    // The new entry takes the bucket's old head as its next before the bucket is pointed at it;
    // the other way round the older chain would be lost.
    cache.entries.append(DotCache::Entry{hash, copy, length, cache.buckets[bucket]});
    cache.buckets[bucket] = cache.entries.count() - 1;
    return copy;
}

void DotMatrixImage::clearSharedCache() { dotCache().clear(); }
Qd::s32 DotMatrixImage::sharedCacheCount() { return dotCache().entries.count(); }
void DotMatrixImage::forgetArena(const DmArena& arena) {
    // Must run before the arena frees its blocks, otherwise later lookups would compare against
    // freed memory. A cache filled from another arena is left alone.
    if (dotCache().arena == &arena)
        dotCache().clear();
}

// ---- Images

bool dmLoadPlainImage(DotMatrixImage& image, Qd::InputStream& stream, std::string& error) {
    Qd::u32 w, h;
    if (!readU16(stream, w, error) || !readU16(stream, h, error))
        return false;
    // Multiplied in 64 bits, since 65535 by 65535 does not fit in a signed 32-bit value.
    Qd::s64 dots = static_cast<Qd::s64>(w) * h;
    if (dots > DmMaxImageDots)
        return fail(error, "image too large");
    // A byte holds four dots, and dots beyond a multiple of four are not read: 5 by 3 makes 15
    // dots, 3 bytes and a storedDots of 12.
    Qd::s32 n = static_cast<Qd::s32>(dots / 4);
    Scratch scratch(n);
    if (stream.read(scratch.data(), n) != n)
        return fail(error, "short read");
    // The fields change only after the whole read succeeds, so a short stream leaves the image as
    // it was.
    image.width = static_cast<Qd::s32>(w);
    image.height = static_cast<Qd::s32>(h);
    image.storedDots = n * 4;
    image.dots = DotMatrixImage::shareDots(*image.arena, n, scratch.data());
    return true;
}

namespace {
bool loadOutlinedImage(DotMatrixImage& image, Qd::InputStream& stream, std::string& error) {
    Qd::u32 w, h;
    if (!readU16(stream, w, error) || !readU16(stream, h, error))
        return false;
    // One extra dot on each side leaves room for the outline and lets the neighbour tests below
    // run without bounds checks.
    const Qd::s64 W = static_cast<Qd::s64>(w) + 2, H = static_cast<Qd::s64>(h) + 2;
    if (W * H > DmMaxImageDots)
        return fail(error, "glyph too large");
    // Rounded up to whole bytes: a 5 by 3 glyph grows to 7 by 5, which is 35 dots in 9 bytes.
    const Qd::s32 n = static_cast<Qd::s32>((W * H + 3) / 4);
    Scratch scratch(n);
    Qd::u8* out = scratch.data();
    std::memset(out, 0xFF, static_cast<size_t>(n));
    const Qd::u8 v = static_cast<Qd::u8>(image.outline & 3);
    auto get = [&](Qd::s64 x, Qd::s64 y) -> Qd::u8 {
        // Dots are numbered row by row without padding between rows, lowest bits first: dot 6 lies
        // in byte 1 at bits 4 and 5.
        Qd::s64 i = y * W + x;
        return static_cast<Qd::u8>((out[i >> 2] >> ((i & 3) * 2)) & 3);
    };
    auto set = [&](Qd::s64 x, Qd::s64 y, Qd::u8 d) {
        Qd::s64 i = y * W + x;
        Qd::u8& b = out[i >> 2];
        const int shift = static_cast<int>((i & 3) * 2);
        b = static_cast<Qd::u8>((b & ~(3 << shift)) | (d << shift));
    };
    Qd::u8 current = 0;
    // Starts as if a byte were used up, so the first dot fetches one. The count carries over row
    // ends, because source rows are packed without gaps too.
    int used = 4;
    for (Qd::s64 y = 1; y <= h; ++y)
        for (Qd::s64 x = 1; x <= w; ++x) {
            if (used == 4) {
                if (!stream.readByte(current))
                    return fail(error, "short read");
                used = 0;
            }
            Qd::u8 d = static_cast<Qd::u8>((current >> (used * 2)) & 3);
            ++used;
            // Nothing is written for such a dot, so an outline that an earlier neighbour put there
            // stays.
            if (d == DmDotTransparent)
                continue;
            set(x, y, d);
            // Outlines the four direct neighbours, not the diagonals, and only where they are
            // still transparent. An outline laid over a later glyph dot does no harm: set replaces
            // it when the loop gets there.
            const Qd::s64 nx[4] = {x + 1, x - 1, x, x};
            const Qd::s64 ny[4] = {y, y, y + 1, y - 1};
            for (int k = 0; k < 4; ++k)
                if (get(nx[k], ny[k]) == DmDotTransparent)
                    set(nx[k], ny[k], v);
        }
    image.width = static_cast<Qd::s32>(W);
    image.height = static_cast<Qd::s32>(H);
    image.storedDots = static_cast<Qd::s32>(W * H);
    image.dots = DotMatrixImage::shareDots(*image.arena, n, out);
    return true;
}
} // namespace

bool DotMatrixImage::load(Qd::InputStream& stream, std::string& error) {
    // A negative outline selects the plain form. createFont holds a font's outline to 0 to 3, so
    // glyphs of its fonts take the outlined path.
    if (outline < 0)
        return dmLoadPlainImage(*this, stream, error);
    return loadOutlinedImage(*this, stream, error);
}

// ---- Fonts

void DotMatrixFont::sortGlyphs() {
    if (glyphs.count() > 1)
        dmQuicksort(glyphs.data(), 0, glyphs.count() - 1,
                    [](const DmGlyph& x, const DmGlyph& y) { return x.code < y.code; });
}

const DmGlyph* DotMatrixFont::findGlyph(Qd::s32 code) const {
    if (glyphs.count() == 0)
        return nullptr;
    // The binary search needs glyphs sorted by code, which load ensures through sortGlyphs.
    Qd::s32 lo = 0, hi = glyphs.count() - 1;
    while (lo <= hi) {
        Qd::s32 mid = (lo + hi) >> 1;
        if (glyphs[mid].code < code)
            lo = mid + 1;
        else if (glyphs[mid].code > code)
            hi = mid - 1;
        else
            return &glyphs[mid];
    }
    // An unknown character is drawn as the glyph with the lowest code, so null comes back for an
    // empty font only.
    return &glyphs[0];
}

bool DotMatrixFont::load(Qd::InputStream& stream, std::string& error) {
    // The old glyphs go first, and the new ones are moved in only after the last has loaded. A
    // failed load therefore leaves an empty font, not a partly filled one.
    glyphs.release();
    lineHeight = 0;
    Qd::u32 n;
    if (!readU16(stream, n, error))
        return false;
    // Refusing an empty font here lets the line height below read glyphs[0].
    if (n == 0)
        return fail(error, "font has no glyphs");
    GLArray<DmGlyph> loaded;
    loaded.setCapacity(static_cast<Qd::s32>(n));
    for (Qd::u32 i = 0; i < n; ++i) {
        Qd::u32 code, advance;
        if (!readU16(stream, code, error) || !readU16(stream, advance, error))
            return false;
        auto* image = arena->make<DotMatrixImage>();
        image->arena = arena;
        image->outline = outline;
        // The image joins the teardown list before it loads, so its destructor still runs when the
        // load fails.
        image->next = *teardownHead;
        *teardownHead = image;
        if (!image->load(stream, error))
            return false;
        loaded.append(DmGlyph{static_cast<Qd::s32>(code), image, static_cast<Qd::s32>(advance)});
    }
    glyphs = std::move(loaded);
    sortGlyphs();
    // Taken from the glyph with the lowest code, and for outlined glyphs it includes the two extra
    // rows: a stored height of 7 gives 9.
    lineHeight = glyphs[0].image->height;
    return true;
}

// ---- Movies (load; playback is dmd_movie.cpp)

DotMatrixMovie::~DotMatrixMovie() {
    // The frames were built in place in arena memory, so their destructors have to be called by
    // hand and nothing is deleted.
    for (Qd::s32 i = 0; i < frameCount; ++i)
        frames[i].~DotMatrixImage();
}

bool DotMatrixMovie::load(Qd::InputStream& stream, std::string& error) {
    for (Qd::s32 i = 0; i < frameCount; ++i)
        frames[i].~DotMatrixImage();
    frameCount = 0;
    frames = nullptr;
    Qd::u32 n;
    if (!readU16(stream, n, error))
        return false;
    // Room for at least one frame is requested even when the count is 0; such a movie loads
    // successfully and has no current image.
    auto* loaded = static_cast<DotMatrixImage*>(arena->allocate(sizeof(DotMatrixImage) * (n ? n : 1)));
    Qd::s32 done = 0;
    bool ok = true;
    for (Qd::u32 i = 0; i < n; ++i) {
        DotMatrixImage* f = new (&loaded[i]) DotMatrixImage();
        f->arena = arena;
        // Counted before the load, so a frame that fails to load is also destroyed below.
        ++done;
        if (!dmLoadPlainImage(*f, stream, error)) {
            ok = false;
            break;
        }
    }
    frames = loaded;
    // A count of 0 after a failure keeps the destructor and a later load from destroying the same
    // frames twice.
    frameCount = ok ? done : 0;
    if (!ok)
        for (Qd::s32 i = 0; i < done; ++i)
            loaded[i].~DotMatrixImage();
    position = 0.0f;
    speed = speed < 0.0f ? -speed : speed;
    return ok;
}

// ---- The set

DotMatrixResources::DotMatrixResources() = default;

DotMatrixResources::~DotMatrixResources() {
    movies.release();
    // createMovie puts a movie in the idle list, and start and stop move it between the two, so
    // these walks reach each movie once.
    for (DmxProcessDump::Node* list : {idleMovies, activeMovies})
        for (DmxProcessDump::Node* n = list; n;) {
            // Read before the destructor runs, since the node must not be used afterwards.
            DmxProcessDump::Node* next = n->next;
            n->~Node();
            n = next;
        }
    for (DmxSafeDump::Node* n = teardown; n;) {
        DmxSafeDump::Node* next = n->next;
        n->~Node();
        n = next;
    }
    // The arena member frees its blocks after this body ends, so the cache has to let go of them
    // here.
    DotMatrixImage::forgetArena(arena);
}

void DotMatrixResources::pushTeardown(DmxSafeDump::Node* node) {
    // New nodes go to the front, so destructors run in the reverse order of creation.
    node->next = teardown;
    teardown = node;
}

void DotMatrixResources::enqueue(const std::string& name, DmLoadable* item) {
    item->loadName = name;
    queue_.push_back(Queued{name, item});
}

DotMatrixPalette* DotMatrixResources::createPalette() {
    auto* p = arena.make<DotMatrixPalette>();
    pushTeardown(p);
    return p;
}

DotMatrixFont* DotMatrixResources::createFont(const std::string& name, Qd::s32 spacing, Qd::s32 spaceAdvance,
                                              Qd::u8 outline) {
    auto* f = arena.make<DotMatrixFont>();
    // Lets load add the glyph images to this set's teardown list.
    f->teardownHead = &teardown;
    f->arena = &arena;
    f->spacing = spacing;
    f->spaceAdvance = spaceAdvance;
    f->outline = static_cast<Qd::u8>(outline & 3);
    enqueue(prefix + name, f);
    pushTeardown(f);
    return f;
}

DotMatrixMovie* DotMatrixResources::createMovie(const std::string& name, float frameRate) {
    auto* m = arena.make<DotMatrixMovie>();
    // The movie gets the addresses of both list heads so that start and stop can move it without
    // knowing the set.
    m->activeHead = &activeMovies;
    m->idleHead = &idleMovies;
    m->teardownHead = &teardown;
    m->arena = &arena;
    m->speed = frameRate;
    // A movie is linked into the idle list and not into the teardown list; being in both would run
    // its destructor twice.
    m->next = idleMovies;
    if (idleMovies)
        idleMovies->prev = m;
    idleMovies = m;
    enqueue(prefix + name, m);
    // Keeps the order of creation, which the saved state depends on, while the linked lists change
    // their order during play.
    movies.append(m);
    return m;
}

DotMatrixImage* DotMatrixResources::createImage(const std::string& name) {
    auto* image = arena.make<DotMatrixImage>();
    image->arena = &arena;
    // The name is used as given, whereas createFont and createMovie put the prefix in front.
    enqueue(name, image);
    pushTeardown(image);
    return image;
}

// The set will run the display's destructor but not free its memory, so the caller must not
// destroy it as well.
void DotMatrixResources::adoptDisplay(DotMatrixDisplay* display) { pushTeardown(display); }

Qd::s32 DotMatrixResources::loadQueued(Qd::FileSystem& files, std::vector<std::string>* errors) {
    // Entries load in order of name, not of creation; those with equal names keep the order in
    // which they were queued.
    std::stable_sort(queue_.begin(), queue_.end(), [](const Queued& a, const Queued& b) { return a.name < b.name; });
    Qd::s32 failed = 0;
    for (const Queued& q : queue_) {
        std::string error;
        Qd::InputStream* stream = files.openOrNull(Qd::PureString(q.name.data(), static_cast<Qd::s32>(q.name.size())));
        bool ok = false;
        if (!stream) {
            error = "member not found";
        } else {
            ok = q.item->load(*stream, error);
            files.closeStream(stream);
        }
        // A failure is counted and noted, and loading goes on with the next entry, so one bad
        // member does not hold back the rest.
        if (!ok) {
            ++failed;
            if (errors)
                errors->push_back(q.name + ": " + error);
        }
    }
    // Failed entries are dropped too, so calling this again does not retry them.
    queue_.clear();
    return failed;
}
