// gltool: the logic description tool.
//   gltool convert <text.py> <binary.bgl>   text form to binary form
//   gltool run <description> <frames>       load (.py text, else binary), start,
//                                           run headless frames, print the signal trace
//   gltool schema <root>                    write game_c/GL.py and game_c/GL/providers.xml
// Knows the program's logic types and the fixture types of the tests.
#include "logic/core/binary_loader.h"
#include "logic/core/engine.h"
#include "logic/core/logic_convert.h"
#include "logic/core/schema_export.h"
#include "logic/core/text_loader.h"
#include "tests/fixtures/logic/test_types.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool endsWith(const std::string& s, const char* suffix) {
    std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

int usage() {
    std::fprintf(stderr, "usage: gltool convert <text.py> <binary.bgl>\n"
                         "       gltool run <description> <frames>\n"
                         "       gltool schema <root>\n");
    return 2;
}

int convert(const std::string& in, const std::string& out) {
    std::string text;
    if (!readFile(in, text)) {
        std::fprintf(stderr, "gltool: cannot read %s\n", in.c_str());
        return 1;
    }
    std::vector<Qd::u8> binary;
    if (!glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary)) {
        std::fprintf(stderr, "gltool: %s did not load\n", in.c_str());
        return 1;
    }
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
    if (!o) {
        std::fprintf(stderr, "gltool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int run(const std::string& path, int frames) {
    std::string bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "gltool: cannot read %s\n", path.c_str());
        return 1;
    }
    GLEngine engine(10000, 0);
    bool ok = endsWith(path, ".py")
                  ? glLoadLogicText(bytes.data(), static_cast<Qd::u32>(bytes.size()), engine)
                  : glLoadLogicBinary(bytes.data(), static_cast<Qd::u32>(bytes.size()), engine);
    if (!ok) {
        std::fprintf(stderr, "gltool: %s did not load\n", path.c_str());
        return 1;
    }
    engine.snapshotFormat = 12;
    engine.createPass();
    engine.attachPass();
    engine.startPass();
    engine.activatePass();
    TraceRecorder::instance().clear();
    glRunFrames(engine, frames, 1.0f / 60.0f);
    std::fputs(TraceRecorder::instance().text().c_str(), stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    glRegisterTestTypes();
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "convert" && argc == 4)
        return convert(argv[2], argv[3]);
    if (command == "run" && argc == 4)
        return run(argv[2], std::atoi(argv[3]));
    if (command == "schema" && argc == 3)
        return glExportSchema(argv[2]) ? 0 : 1;
    return usage();
}
