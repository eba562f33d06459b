// Test support of the display: an engine that owns a resource set, an
// in-memory file system for the load queue, a host with a text table,
// fixture sources built into members, and the frame as ASCII art.
#pragma once
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "logic/core/engine.h"
#include "logic/core/gl_interface.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_resources.h"

#include <map>
#include <string>
#include <vector>

// Registers the program's types once.
void dmRegisterTypes();

struct DmTypes {
    DmTypes() { dmRegisterTypes(); }
};

class DmTestEngine : private DmTypes, public GLEngine, public DmResourceHost {
public:
    DmTestEngine();
    ~DmTestEngine() override;
    DotMatrixResources* dotMatrixResources() override { return &resources; }
    DotMatrixResources resources;
    DotMatrixPalette* palette = nullptr;
};

// Members by name; a missing name opens nothing.
class DmMemoryFiles : public Qd::FileSystem {
public:
    std::map<std::string, std::vector<Qd::u8>> members;
    void setStreamSlots(Qd::s32) override {}
    Qd::s32 listDirectory(Qd::PureString, Qd::DynamicArray<Qd::String>&, Qd::s32) override { return 1; }
    void stat(Qd::PureString path, Qd::FileStatus& record) override;
    bool exists(Qd::PureString path) override;
    Qd::s32 probe(Qd::PureString path) override { return exists(path) ? 0 : 1; }
    Qd::InputStream* openOrTrap(Qd::PureString path) override { return openOrNull(path); }
    Qd::InputStream* openOrNull(Qd::PureString path) override;
    void closeStream(Qd::InputStream* stream) override { delete stream; }
    void unmountAll() override {}
    void closeIdlePackages() override {}
};

// A host whose texts come from a table; keys without text come back as they are.
class DmTestHost : public GLInterface {
public:
    std::map<std::string, std::string> texts;
    GLUcs2 text(Qd::PureString key, bool literal) override;
};

std::string dmFixture(const std::string& name);
// A fixture source built into member bytes (the test fails on an error).
std::vector<Qd::u8> dmMember(const std::string& fixture);
// Loads a resource from member bytes.
bool dmLoad(DmLoadable& item, const std::vector<Qd::u8>& bytes, std::string* error = nullptr);
// The frame as 32 lines of 128 characters: '.' 0, '+' 1, '#' 2.
std::string dmFrameAscii(const Qd::u8* frame);
// Compares with a golden fixture; KV_UPDATE_GOLDEN writes it instead.
std::string dmGolden(const std::string& name, const std::string& now);
GLUcs2 dmText(const char* s);
