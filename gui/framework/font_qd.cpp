/*
 * Reads bitmap fonts from files, puts their textures on a render device and keeps them in a
 * registry keyed by path. Loading checks the whole file before it fills the font, so a refused
 * file leaves an empty font that can still be asked for glyphs. Device objects come and go through
 * Upload and Release while the pixels stay in memory; Free drops both. The registry hands out
 * entry indices, which stay valid until FreeFonts, and takes its folder and devices from the GUI's
 * parameter holder.
 */
#include "gui/framework/font_qd.h"

#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/render/pixel_format.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "gui/framework/gui.h"
#include "gui/framework/render_pass.h"
#include "engine/config_objects/gui_log.h"

#include <cmath>
#include <cstring>

using Qd::PureString;
using Qd::s32;
using Qd::u16;
using Qd::u32;
using Qd::u8;

namespace GUI {

namespace {

// One table slot for each value of a u16, so a lookup by code needs no range test once the table
// is filled.
constexpr s32 kCodes = 65536;

// The file's image codes and the engine formats they stand for. Code 0
// (the engine's 58) has no device form here: such a font could never be
// shown, and its upload would stop the program, so it is refused at read.
bool engineFormatOf(s32 code, s32& format)
{
    switch (code) {
    case 1: format = Qd::PIXELFORMAT_CTR_ETC1A4; return true;
    case 2: format = Qd::PIXELFORMAT_R8G8B8A8; return true;
    case 3: format = Qd::PIXELFORMAT_DXT5; return true;
    case 5: format = Qd::PIXELFORMAT_WIIU_SWIZZLED_BC3; return true;
    default: return false;
    }
}

// A cursor over the font bytes. A read that fails moves nothing and leaves its output unchanged.
struct Reader {
    const u8* p;
    size_t left;
    bool u16le(u16& v)
    {
        if (left < 2)
            return false;
        // Low byte first, whatever the host's byte order: bytes 0x34 0x12 give 0x1234.
        v = static_cast<u16>(p[0] | (p[1] << 8));
        p += 2;
        left -= 2;
        return true;
    }
};

Qd::RenderDevice* holderDisplay()
{
    cGUIParamHolder* holder = guiInstance().ParamHolder();
    return holder ? holder->GetDisplay() : nullptr;
}

Qd::RenderDevice* holderUploadDevice()
{
    cGUIParamHolder* holder = guiInstance().ParamHolder();
    if (!holder)
        return nullptr;
    // The upload context's device is preferred, and the display is the fallback when there is no
    // context or it has no device.
    if (cGUIUploadContext* c = holder->GetUploadContext(); c && c->device)
        return c->device;
    return holder->GetDisplay();
}

} // namespace

// ---- The file font.

cGUIQDFont::cGUIQDFont() { MakeEmpty(); }

cGUIQDFont::~cGUIQDFont() { Free(device); }

void cGUIQDFont::MakeEmpty()
{
    if (texture) {
        // The texture leaves the cache before its reference is dropped, while the pointer is still
        // valid.
        Qd::qdTextureCache().remove(texture);
        texture->release();
        texture = nullptr;
    }
    // An empty font keeps no table (a registry of refused fonts stays small).
    table.clear();
    table.shrink_to_fit();
    // Record 0 is the fallback and record 1 the space, the two that GetGlyph picks between when
    // the table is empty.
    records.assign(2, cGUIGlyph{});
    designSize = 0.0f;
    imageWidth = imageHeight = 0.0f;
}

bool cGUIQDFont::Load(Qd::FileSystem& files, PureString path, std::string& error)
{
    const std::string name(path.data ? path.data : "", static_cast<size_t>(path.length));
    Qd::InputStream* in = files.exists(path) ? files.openOrNull(path) : nullptr;
    if (!in) {
        MakeEmpty();
        error = "cannot open " + name;
        return false;
    }
    // A package member's stream runs on past the member: read its size.
    const Qd::s64 size = files.getSize(path);
    // Bounding the size before the allocation also makes the casts to s32 below lossless.
    if (size < 0 || size > kMaxFileBytes) {
        files.closeStream(in);
        MakeEmpty();
        error = name + " is not 0 to " + std::to_string(kMaxFileBytes) + " bytes long";
        return false;
    }
    std::vector<u8> bytes(static_cast<size_t>(size));
    const s32 got = size > 0 ? in->read(bytes.data(), static_cast<s32>(size)) : 0;
    if (got != static_cast<s32>(size)) {
        files.closeStream(in);
        MakeEmpty();
        error = name + " could not be read whole";
        return false;
    }
    files.closeStream(in);
    // No MakeEmpty is needed on this failure, because LoadBytes empties the font before it parses.
    if (!LoadBytes(bytes.data(), bytes.size(), error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}

// Parses into locals and touches the font's members only after the last check, so each refusal
// leaves the font as MakeEmpty set it. The bytes stay the caller's; the pixels are copied.
bool cGUIQDFont::LoadBytes(const u8* data, size_t size, std::string& error)
{
    MakeEmpty();
    Reader r{data, data ? size : 0};
    u16 code = 0, width = 0, height = 0;
    if (!r.u16le(code) || !r.u16le(width) || !r.u16le(height)) {
        error = "the font ends inside its image header";
        return false;
    }
    s32 format = 0;
    if (!engineFormatOf(static_cast<Qd::s16>(code), format)) {
        error = "image format " + std::to_string(static_cast<Qd::s16>(code)) + " is not one this program shows";
        return false;
    }
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        error = "an image of " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to " +
                std::to_string(kMaxImageSide) + " pixels a side";
        return false;
    }
    const Qd::s64 pixelBytes = Qd::qdLevelBytes(format, width, height);
    // Checked before the cursor moves, so the later subtraction from r.left cannot wrap.
    if (pixelBytes <= 0 || static_cast<Qd::u64>(pixelBytes) > r.left) {
        error = "the font ends inside its pixels";
        return false;
    }
    const u8* pixels = r.p;
    r.p += pixelBytes;
    r.left -= static_cast<size_t>(pixelBytes);
    u16 design = 0, count = 0;
    if (!r.u16le(design) || !r.u16le(count)) {
        error = "the font ends before its glyph table";
        return false;
    }
    // Cells are design pixels tall, so a design size above the image height could fit no glyph at
    // all.
    if (design == 0 || design > kMaxDesignSize || design > height) {
        error = "design size " + std::to_string(design) + " is outside 1 to the image height (" +
                std::to_string(height) + ", at most " + std::to_string(kMaxDesignSize) + ")";
        return false;
    }
    // Each glyph takes four u16 values, 8 bytes, and the table must end the file exactly: 3 glyphs
    // need 24 bytes. This is why the reads in the glyph loop ignore their results.
    if (static_cast<size_t>(count) * 8 != r.left) {
        error = "the font says " + std::to_string(count) + " glyphs (" + std::to_string(count * 8) + " bytes) but " +
                std::to_string(r.left) + " bytes follow";
        return false;
    }
    // Without a glyph, record 0 would be the space and there would be no fallback to draw.
    if (count == 0) {
        error = "the font has no glyph";
        return false;
    }
    // One record more than the file has, for the space added at the end.
    std::vector<cGUIGlyph> glyphs(static_cast<size_t>(count) + 1);
    std::vector<u32> codes(count);
    const float rw = 1.0f / static_cast<float>(width);
    const float rh = 1.0f / static_cast<float>(height);
    for (s32 i = 0; i < count; ++i) {
        u16 c = 0, x = 0, y = 0, w = 0;
        r.u16le(c);
        r.u16le(x);
        r.u16le(y);
        r.u16le(w);
        // The sums are made as s32, so two large u16 values cannot wrap past the test. A cell may
        // touch the edge: x 240 with width 16 fits an image 256 wide.
        if (static_cast<s32>(x) + w > width || static_cast<s32>(y) + design > height) {
            error = "glyph " + std::to_string(i) + " (code " + std::to_string(c) + ") lies outside the image";
            return false;
        }
        cGUIGlyph& g = glyphs[static_cast<size_t>(i)];
        g.advance = static_cast<float>(w);
        // Pixels become fractions of the image: in one 256 wide, x 64 and width 16 give left 0.25
        // and right 0.3125.
        g.left = static_cast<float>(x) * rw;
        g.top = static_cast<float>(y) * rh;
        g.right = static_cast<float>(x + w) * rw;
        g.bottom = static_cast<float>(y + design) * rh;
        codes[static_cast<size_t>(i)] = c;
    }
    auto* t = new Qd::PlaneTexture();
    t->allocate(width, height, 1, format);
    std::memcpy(t->pixels, pixels, static_cast<size_t>(pixelBytes));
    Qd::qdTextureCache().insert(t, true);
    texture = t;
    imageWidth = static_cast<float>(width);
    imageHeight = static_cast<float>(height);
    designSize = static_cast<float>(design);
    records = std::move(glyphs);
    cGUIGlyph& space = records.back();
    space = cGUIGlyph{};
    // The space is a third of the design size, cut to whole pixels: size 32 gives 10. Its texture
    // coordinates stay zero.
    space.advance = std::trunc(designSize * 0.33333334f);
    // Zero is the index of the first glyph, so codes the file does not list fall back to it.
    table.assign(kCodes, 0);
    // Runs in file order, so when a code appears twice the later glyph wins.
    for (s32 i = 0; i < count; ++i)
        table[codes[static_cast<size_t>(i)]] = static_cast<u32>(i);
    // Set after the loop, so the space and the no-break space use the added record even if the
    // file has glyphs for them.
    table[0x20] = table[0xA0] = static_cast<u32>(count);
    return true;
}

void cGUIQDFont::Upload(Qd::RenderDevice* d, s32)
{
    if (!texture || !d)
        return;
    // A second upload first releases the objects on the device that holds them, before that
    // pointer is overwritten.
    if (uploaded)
        Release(device);
    texture->createDeviceObjects(*d, false);
    device = d;
    uploaded = 1;
    GUI::guiNoteSceneContentChanged();
}

void cGUIQDFont::Release(Qd::RenderDevice* d)
{
    if (!uploaded)
        return;
    // The device recorded at upload takes precedence over the argument, since the objects were
    // created on it.
    if (Qd::RenderDevice* on = device ? device : d; texture && on)
        texture->releaseDeviceObjects(*on);
    uploaded = 0;
    device = nullptr;
}

// Release has to run first: it needs the texture, which MakeEmpty drops.
void cGUIQDFont::Free(Qd::RenderDevice* d)
{
    Release(d);
    MakeEmpty();
}

bool cGUIQDFont::HasGlyph(u16 code) const { return !table.empty() && table[code] != 0; }

const cGUIGlyph& cGUIQDFont::GetGlyph(u16 code) const
{
    if (table.empty())
        return records[code == 0x20 || code == 0xA0 ? 1 : 0];
    return records[table[code]];
}

// ---- The embedded font.

cGUIEmbeddedFont::~cGUIEmbeddedFont()
{
    if (owned)
        delete wrapped;
}

void cGUIEmbeddedFont::Upload(Qd::RenderDevice* device, s32 option)
{
    if (wrapped && !wrapped->IsUploaded())
        wrapped->Upload(device, option);
}

void cGUIEmbeddedFont::Release(Qd::RenderDevice* device)
{
    if (wrapped && wrapped->IsUploaded())
        wrapped->Release(device);
}

// Frees the wrapped font even when it is not owned, but deletes and forgets it only when it is.
// The texture pointer is cleared along with it, as it was borrowed from that font.
void cGUIEmbeddedFont::Free(Qd::RenderDevice* device)
{
    if (!wrapped)
        return;
    wrapped->Free(device);
    if (owned) {
        delete wrapped;
        wrapped = nullptr;
        owned = 0;
        texture = nullptr;
    }
}

const cGUIGlyph& cGUIEmbeddedFont::GetGlyph(u16 code) const
{
    static const cGUIGlyph none{};
    return wrapped ? wrapped->GetGlyph(code) : none;
}

// ---- The registry.

std::string cGUIFontSet::PathOf(PureString name) const
{
    std::string path;
    if (cGUIParamHolder* holder = guiInstance().ParamHolder()) {
        PureString folder = holder->GetFontFolder();
        if (folder.data)
            path.assign(folder.data, static_cast<size_t>(folder.length));
    }
    if (name.data)
        path.append(name.data, static_cast<size_t>(name.length));
    return path;
}

s32 cGUIFontSet::IndexOfPath(const std::string& path) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].path == path)
            return static_cast<s32>(i);
    return -1;
}

// Returns a font even when loading fails. An empty one has no texture, so Upload returns without
// doing anything.
cGUIQDFont* cGUIFontSet::LoadFile(const std::string& path)
{
    auto* font = new cGUIQDFont();
    Qd::FileSystem* fs = m_files ? m_files : Qd::qdDefaultFileSystem;
    std::string error;
    if (!fs || !font->Load(*fs, PureString(path.data(), static_cast<s32>(path.size())), error))
        guiLog("GUI font not loaded: " + (fs ? error : path + ": no file system"));
    font->Upload(holderUploadDevice(), 0);
    return font;
}

bool cGUIFontSet::Full(const std::string& path) const
{
    if (Count() < kMaxFonts)
        return false;
    // Only the first 80 characters of the path are logged, which bounds the line's length.
    guiLog("GUI font " + path.substr(0, 80) + ": the registry holds " + std::to_string(kMaxFonts) +
           " fonts already; refused");
    return true;
}

s32 cGUIFontSet::LoadFont(PureString name)
{
    const std::string path = PathOf(name);
    // Looked up before the limit is tested, so a full registry still answers for fonts it holds. A
    // failed load is registered too, so asking again does not read the file again.
    if (s32 i = IndexOfPath(path); i >= 0)
        return i;
    if (Full(path))
        return -1;
    m_entries.push_back({path, LoadFile(path)});
    return static_cast<s32>(m_entries.size()) - 1;
}

s32 cGUIFontSet::RegisterEmbeddedFont(PureString name)
{
    const std::string path = PathOf(name);
    if (s32 i = IndexOfPath(path); i >= 0)
        return i;
    if (Full(path))
        return -1;
    auto* embedded = new cGUIEmbeddedFont();
    Qd::FileSystem* fs = m_files ? m_files : Qd::qdDefaultFileSystem;
    // With an empty name the path would be just the folder, so no file is tried; the entry is
    // still registered, wrapping nothing.
    if (name.length > 0 && fs && fs->exists(PureString(path.data(), static_cast<s32>(path.size())))) {
        cGUIQDFont* font = LoadFile(path);
        embedded->wrapped = font;
        embedded->owned = 1;
        // These base class fields are plain data and are not forwarded by the virtual methods, so
        // they are copied from the wrapped font.
        embedded->texture = font->texture;
        embedded->designSize = font->designSize;
    }
    m_entries.push_back({path, embedded});
    return static_cast<s32>(m_entries.size()) - 1;
}

cGUIBasicFont* cGUIFontSet::FindFont(PureString name) const { return FontAt(FindFontIndex(name)); }

s32 cGUIFontSet::FindFontIndex(PureString name) const { return IndexOfPath(PathOf(name)); }

// Any index out of range gives null, including the -1 that FindFontIndex returns for an unknown
// name.
cGUIBasicFont* cGUIFontSet::FontAt(s32 index) const
{
    return index >= 0 && index < Count() ? m_entries[static_cast<size_t>(index)].font : nullptr;
}

void cGUIFontSet::UploadFonts()
{
    Qd::RenderDevice* d = holderDisplay();
    for (Entry& e : m_entries)
        if (e.font && !e.font->IsUploaded())
            e.font->Upload(d, 0);
}

// The entries and their pixels remain, so UploadFonts can put the fonts back on a device.
void cGUIFontSet::ReleaseFonts()
{
    Qd::RenderDevice* d = holderDisplay();
    for (Entry& e : m_entries)
        if (e.font && e.font->IsUploaded())
            e.font->Release(d);
}

// Each font gives up its device objects before it is deleted. Indices and font pointers handed out
// earlier are invalid afterwards.
void cGUIFontSet::FreeFonts()
{
    Qd::RenderDevice* d = holderDisplay();
    for (Entry& e : m_entries) {
        if (e.font) {
            e.font->Free(d);
            delete e.font;
        }
    }
    m_entries.clear();
}

} // namespace GUI
