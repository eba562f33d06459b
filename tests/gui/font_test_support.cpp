/*
 * Gives the text tests their fonts and a running GUI. demoFont caches loaded fonts by size and
 * fontFile writes font bytes in memory, while GuiOnDevice creates its display manager in the
 * constructor and leaves the GUI itself to start(), which needs that manager's render device.
 */
#include "tests/gui/font_test_support.h"

#include "engine/io/file_system.h"
#include "gui/framework/gui.h"
#include "os/window/headless_window.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>
#include <map>

namespace texttest {

const GUI::cGUIQDFont& demoFont(int size)
{
    static std::map<int, std::unique_ptr<GUI::cGUIQDFont>> fonts;
    // Indexing inserts an empty pointer for a new size, and that null triggers the load. A failed
    // load is reported once; the object stays cached.
    std::unique_ptr<GUI::cGUIQDFont>& f = fonts[size];
    if (!f) {
        guitest::useDefaultFiles();
        f = std::make_unique<GUI::cGUIQDFont>();
        const std::string path = "data_steam/gui.qdp|sans" + std::to_string(size) + ".qdf";
        std::string error;
        EXPECT_TRUE(f->Load(*Qd::qdDefaultFileSystem, Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())), error))
            << error;
    }
    return *f;
}

std::vector<Qd::u8> fontFile(Qd::u16 w, Qd::u16 h, Qd::u16 design, const std::vector<FontGlyph>& glyphs, Qd::s16 format)
{
    std::vector<Qd::u8> out;
    // Writes the low 16 bits, low byte first: 0x0102 becomes 02 01.
    const auto put = [&](Qd::u32 v) {
        out.push_back(static_cast<Qd::u8>(v & 0xFF));
        out.push_back(static_cast<Qd::u8>((v >> 8) & 0xFF));
    };
    put(static_cast<Qd::u16>(format));
    put(w);
    put(h);
    out.resize(out.size() + static_cast<size_t>(w) * h * 4, 0);
    put(design);
    put(static_cast<Qd::u32>(glyphs.size()));
    for (const FontGlyph& g : glyphs) {
        put(g.code);
        put(g.x);
        put(g.y);
        put(g.width);
    }
    return out;
}

std::vector<Qd::u16> ucs2(const std::string& s)
{
    std::vector<Qd::u16> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        Qd::u32 c = b;
        size_t n = 1;
        // The lead byte gives the length: E2 82 AC starts as 0x2, then takes six bits per
        // following byte, giving 0x20AC.
        if (b >= 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            n = 2;
        }
        // The size check stops a sequence cut off at the end of the text.
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(static_cast<Qd::u16>(c));
        i += n;
    }
    return out;
}

GuiOnDevice::GuiOnDevice()
{
    guitest::useDefaultFiles();
    cClassRTIBase::RegisterAll();
    Qd::DisplayManager::Hooks hooks;
    hooks.sleepMs = [](Qd::u32) {};
    display = std::make_unique<Qd::Display>(std::make_unique<Qd::OsHeadlessWindow>(64, 32));
    EXPECT_TRUE(dm.create(system, *display, 64, 32, 0, nullptr, nullptr, hooks));
}

GuiOnDevice::~GuiOnDevice()
{
    // The GUI goes before the manager, since its holder points at the manager's device.
    if (GUI::guiInstance().ParamHolder())
        GUI::guiInstance().Shutdown();
    dm.destroy();
}

cTEVGUIParamHolder& GuiOnDevice::start()
{
    auto* holder = new cTEVGUIParamHolder();
    holder->device = dm.renderDevice();
    GUI::guiInstance().Init(holder);
    return *holder;
}

} // namespace texttest
