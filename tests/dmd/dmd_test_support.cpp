/*
 * Supplies what the display tests share, from engine setup to stored frames. A fixture's text is
 * read by dmFixture and built into bytes by dmMember; a test loads those bytes directly with
 * dmLoad or places them in DmMemoryFiles for the engine's resource set to load. Painted frames go
 * the other way: dmFrameAscii turns one into text, and dmGolden returns the stored text to compare
 * it with. Types must be registered before the engine base is constructed, which the DmTypes base
 * listed first in DmTestEngine ensures.
 */
#include "tests/dmd/dmd_test_support.h"

#include "engine/core/clock.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/dmd/dmd_source.h"
#include "tests/dmd/dmd_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

void dmRegisterTypes() {
    // The lambda initialises a static, so it runs on the first call only and later engines skip
    // it.
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        GLTypeRegistrar& r = GLTypeRegistrar::instance();
        glRegisterAllProgramTypes(r);
        if (!r.contains(&DmProbe::getType))
            r.add(&DmProbe::getType);
        // Comes after the last add, so the registry starts with DmProbe's type among the others.
        glRegistryStart();
        return true;
    }();
    (void)done;
}

DmTestEngine::DmTestEngine() : GLEngine(200, 0) {
    palette = resources.createPalette();
    dmApplyColorPreset(*palette, 0);
    resources.currentPalette = palette;
}

// The logic objects go before the resource set they point into.
DmTestEngine::~DmTestEngine() { shutdown(); }

namespace {
std::string key(Qd::PureString p) { return std::string(p.data ? p.data : "", static_cast<size_t>(p.length)); }
} // namespace

void DmMemoryFiles::stat(Qd::PureString path, Qd::FileStatus& record) {
    auto it = members.find(key(path));
    record.isFile = it != members.end();
    record.size = record.isFile ? static_cast<Qd::s64>(it->second.size()) : 0;
}

bool DmMemoryFiles::exists(Qd::PureString path) { return members.count(key(path)) != 0; }

Qd::InputStream* DmMemoryFiles::openOrNull(Qd::PureString path) {
    auto it = members.find(key(path));
    if (it == members.end())
        return nullptr;
    // The caller gives the stream back through closeStream, which deletes it.
    return new Qd::MemoryInputStream(it->second.data(), static_cast<Qd::s32>(it->second.size()));
}

GLUcs2 DmTestHost::text(Qd::PureString k, bool) {
    GLUcs2 out;
    auto it = texts.find(key(k));
    std::string s = it == texts.end() ? key(k) : it->second;
    out.assignChars(s.data(), static_cast<Qd::s32>(s.size()));
    return out;
}

std::string dmFixture(const std::string& name) {
    std::string path = KV_SOURCE_DIR;
    path.append("/tests/fixtures/dmd/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that can't be opened yields an empty string, not an error.
    s << in.rdbuf();
    return s.str();
}

std::vector<Qd::u8> dmMember(const std::string& fixture) {
    std::vector<Qd::u8> member;
    std::string error;
    EXPECT_TRUE(dmBuildFromSource(dmFixture(fixture), member, error)) << fixture << ": " << error;
    return member;
}

bool dmLoad(DmLoadable& item, const std::vector<Qd::u8>& bytes, std::string* error) {
    Qd::MemoryInputStream stream(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    std::string e;
    bool ok = item.load(stream, e);
    if (error)
        *error = e;
    return ok;
}

std::string dmFrameAscii(const Qd::u8* frame) {
    std::string out;
    for (Qd::s32 y = 0; y < DmFrameHeight; ++y) {
        // The mask keeps the index within four characters: 3 prints '?', and 6 would print as 2,
        // '#'.
        for (Qd::s32 x = 0; x < DmFrameWidth; ++x)
            out += ".+#?"[frame[y * DmFrameWidth + x] & 3];
        out += '\n';
    }
    return out;
}

std::string dmGolden(const std::string& name, const std::string& now) {
    if (std::getenv("KV_UPDATE_GOLDEN")) {
        std::string path = KV_SOURCE_DIR;
        path.append("/tests/fixtures/dmd/").append(name);
        // The temporary stream closes at the end of this statement, so dmFixture below reads the
        // complete new text.
        std::ofstream(path, std::ios::binary) << now;
    }
    return dmFixture(name);
}

GLUcs2 dmText(const char* s) {
    GLUcs2 t;
    t.assignText(s);
    return t;
}
