// GUI bitmap fonts: one texture with every glyph in a cell of the font's
// design height, and a glyph table over all UCS-2 codes; a code without a
// glyph draws the file's first glyph. The font set is the GUI resource
// set's registry of fonts by path.
//
// Font file (little-endian): image format (s16: 0, 1, 2, 3 or 5), image
// width and height (u16), the pixels of one level in that format, design
// size (u16), glyph count (u16), then per glyph code, x, y, width (u16).
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <string>
#include <vector>

namespace Qd {
class FileSystem;
class PlaneTexture;
class RenderDevice;
} // namespace Qd

namespace GUI {

struct cGUIGlyph {
    float advance = 0.0f; // pixels at design size
    float left = 0.0f;    // texture coordinates of the glyph's cell
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

class cGUIBasicFont {
public:
    virtual ~cGUIBasicFont() = default;
    virtual bool IsUploaded() const = 0;
    virtual void Upload(Qd::RenderDevice* device, Qd::s32 option) = 0;
    virtual void Release(Qd::RenderDevice* device) = 0;
    virtual void Free(Qd::RenderDevice* device) = 0;
    virtual bool HasGlyph(Qd::u16 code) const = 0;
    virtual const cGUIGlyph& GetGlyph(Qd::u16 code) const = 0;

    Qd::PlaneTexture* texture = nullptr; // the font's own (not counted here)
    float designSize = 0.0f;
};

class cGUIQDFont : public cGUIBasicFont {
public:
    // Bounds of what a font file may declare.
    static constexpr Qd::s32 kMaxImageSide = 4096;
    static constexpr Qd::s32 kMaxDesignSize = 1024;
    static constexpr Qd::s64 kMaxFileBytes = 80ll << 20;

    cGUIQDFont();
    ~cGUIQDFont() override;
    cGUIQDFont(const cGUIQDFont&) = delete;
    cGUIQDFont& operator=(const cGUIQDFont&) = delete;

    // Reads the font file; a missing, short or malformed file is refused
    // with the reason in error, the font left empty (no glyph, size 0).
    bool Load(Qd::FileSystem& files, Qd::PureString path, std::string& error);
    bool LoadBytes(const Qd::u8* data, size_t size, std::string& error);

    bool IsUploaded() const override { return uploaded != 0; }
    void Upload(Qd::RenderDevice* device, Qd::s32 option) override;
    void Release(Qd::RenderDevice* device) override;
    void Free(Qd::RenderDevice* device) override;
    bool HasGlyph(Qd::u16 code) const override;
    const cGUIGlyph& GetGlyph(Qd::u16 code) const override;

    Qd::s32 GlyphRecordCount() const { return static_cast<Qd::s32>(records.size()); }

    float imageWidth = 0.0f;
    float imageHeight = 0.0f;
    // Per code, the index of its record (0: the first glyph, the fallback);
    // empty for an empty font.
    std::vector<Qd::u32> table;
    // The file's glyphs, then the space record.
    std::vector<cGUIGlyph> records;
    Qd::u8 uploaded = 0;
    Qd::RenderDevice* device = nullptr;

private:
    void MakeEmpty();
};

// Forwards to a wrapped font, or does nothing without one.
class cGUIEmbeddedFont : public cGUIBasicFont {
public:
    cGUIEmbeddedFont() = default;
    cGUIEmbeddedFont(cGUIBasicFont* font, bool owned) : wrapped(font), owned(owned ? 1 : 0) {}
    ~cGUIEmbeddedFont() override;
    cGUIEmbeddedFont(const cGUIEmbeddedFont&) = delete;
    cGUIEmbeddedFont& operator=(const cGUIEmbeddedFont&) = delete;

    bool IsUploaded() const override { return wrapped && wrapped->IsUploaded(); }
    void Upload(Qd::RenderDevice* device, Qd::s32 option) override;
    void Release(Qd::RenderDevice* device) override;
    void Free(Qd::RenderDevice* device) override;
    bool HasGlyph(Qd::u16 code) const override { return wrapped && wrapped->HasGlyph(code); }
    const cGUIGlyph& GetGlyph(Qd::u16 code) const override;

    cGUIBasicFont* wrapped = nullptr;
    Qd::u8 owned = 0;
};

// The font registry: (path, font) in registration order. Paths are the GUI
// font folder of the parameter holder followed by the name.
class cGUIFontSet {
public:
    struct Entry {
        std::string path;
        cGUIBasicFont* font = nullptr; // owned
    };

    // Data names the fonts: the registry holds at most this many.
    static constexpr Qd::s32 kMaxFonts = 256;

    cGUIFontSet() = default;
    ~cGUIFontSet() { FreeFonts(); }
    cGUIFontSet(const cGUIFontSet&) = delete;
    cGUIFontSet& operator=(const cGUIFontSet&) = delete;

    // Loads and uploads the font once; returns its entry index. A font file
    // that cannot be read is logged and registered empty; past kMaxFonts
    // nothing is registered (-1, logged).
    Qd::s32 LoadFont(Qd::PureString name);
    // An embedded font: wraps the file's font when the file exists.
    Qd::s32 RegisterEmbeddedFont(Qd::PureString name);
    cGUIBasicFont* FindFont(Qd::PureString name) const;
    Qd::s32 FindFontIndex(Qd::PureString name) const;
    cGUIBasicFont* FontAt(Qd::s32 index) const;
    Qd::s32 Count() const { return static_cast<Qd::s32>(m_entries.size()); }
    const std::vector<Entry>& Entries() const { return m_entries; }

    void UploadFonts();
    void ReleaseFonts();
    void FreeFonts();
    void SetFileSystem(Qd::FileSystem* files) { m_files = files; }

private:
    std::string PathOf(Qd::PureString name) const;
    bool Full(const std::string& path) const;
    Qd::s32 IndexOfPath(const std::string& path) const;
    cGUIQDFont* LoadFile(const std::string& path);

    std::vector<Entry> m_entries;
    Qd::FileSystem* m_files = nullptr;
};

} // namespace GUI
