// dmddump: draws a message, an image or a movie frame into the 128 x 32 dot
// frame and prints it as ASCII art ('.' unlit, '+' half, '#' full) or writes
// it as a PGM. Paths are loose files or package paths ("pkg.qdp|member").
// Messages are drawn by the program's own "Font" and "Message" logic types.
//
//   dmddump text FONT TEXT [--spacing N] [--space N] [--border NAME]
//                          [--h CODE] [--v CODE] [--pgm OUT]
//   dmddump image IMAGE [--x N] [--y N] [--pgm OUT]
//   dmddump movie MOVIE FRAME [--pgm OUT]
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "table/dmd/dmd_messages.h"
#include "table/dmd/dmd_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {
// Sets up just enough of the engine to draw one thing into the dot frame, then prints that frame
// or saves it. main sorts the arguments into positional words and options, starts the clock, file
// system and type registry, and makes an engine that owns the display resources. Each mode then
// creates its resource, calls loadAll to fetch what is queued, clears the frame, draws and hands
// over to output. Drawing must wait for loadAll to succeed, as that is when the created resources
// get their content.
int usage() {
    std::fprintf(stderr, "usage: dmddump text FONT TEXT [--spacing N] [--space N] [--border NAME] [--h CODE] "
                         "[--v CODE] [--pgm OUT]\n"
                         "       dmddump image IMAGE [--x N] [--y N] [--pgm OUT]\n"
                         "       dmddump movie MOVIE FRAME [--pgm OUT]\n");
    return 2;
}

class DumpEngine : public GLEngine, public DmResourceHost {
public:
    DumpEngine() : GLEngine(64, 0) {}
    // The destructor body runs before the members are destroyed, so the resources still exist
    // while the engine shuts down.
    ~DumpEngine() override { shutdown(); }
    DotMatrixResources* dotMatrixResources() override { return &resources; }
    DotMatrixResources resources;
};

// Accepts a whole decimal number between lo and hi, and leaves out untouched on failure, so a
// caller's default survives. An empty string is refused separately because strtol would read it as
// 0 with nothing left over. "12a" fails because parsing stops at the a. A number too big for long
// comes back as the largest long, which the callers' much smaller limits refuse.
bool parseInt(const std::string& text, long lo, long hi, long& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool loadAll(DotMatrixResources& r) {
    std::vector<std::string> errors;
    if (r.loadQueued(*Qd::qdDefaultFileSystem, &errors) == 0)
        return true;
    for (const std::string& e : errors)
        std::fprintf(stderr, "dmddump: %s\n", e.c_str());
    return false;
}

int output(const DotMatrixResources& r, const std::string& pgm) {
    if (pgm.empty()) {
        for (Qd::s32 y = 0; y < DmFrameHeight; ++y) {
            // The two extra places hold the newline and the terminating zero that fputs needs.
            char line[DmFrameWidth + 2];
            for (Qd::s32 x = 0; x < DmFrameWidth; ++x)
                line[x] = ".+#?"[r.frame[y * DmFrameWidth + x] & 3];
            line[DmFrameWidth] = '\n';
            line[DmFrameWidth + 1] = 0;
            std::fputs(line, stdout);
        }
        return 0;
    }
    std::ofstream out(pgm, std::ios::binary | std::ios::trunc);
    out << "P5\n" << DmFrameWidth << " " << DmFrameHeight << "\n255\n";
    // One byte per dot, row by row, against the maximum of 255 in the header: 0 stays 0, 1 becomes
    // 128 and anything higher becomes 255.
    for (Qd::u8 d : r.frame)
        out.put(static_cast<char>(d == 0 ? 0 : d == 1 ? 128 : 255));
    if (!out) {
        std::fprintf(stderr, "dmddump: cannot write %s\n", pgm.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // An option takes the next word as its value whatever that looks like, so "--x -5" works.
        // A repeated option keeps its last value, and a word with a single dash counts as
        // positional.
        if (a.rfind("--", 0) == 0) {
            if (i + 1 >= argc)
                return usage();
            options[a.substr(2)] = argv[++i];
        } else {
            positional.push_back(a);
        }
    }
    for (const auto& [key, value] : options)
        if (key != "spacing" && key != "space" && key != "border" && key != "h" && key != "v" && key != "pgm" &&
            key != "x" && key != "y") {
            std::fprintf(stderr, "dmddump: unknown option --%s\n", key.c_str());
            return 2;
        }
    const std::string pgm = options.count("pgm") ? options["pgm"] : "";

    Qd::qdClockStart();
    Qd::qdDefaultFileSystem->setStreamSlots(4);
    // The types go in before the registry starts, and both steps come before the text mode asks
    // for "Font" and "Message" by name.
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    DumpEngine engine;
    DotMatrixResources& r = engine.resources;
    DotMatrixPalette* palette = r.createPalette();
    dmApplyColorPreset(*palette, 0);
    r.currentPalette = palette;

    if (mode == "text" && positional.size() == 2) {
        long spacing = 1, space = 3;
        // count is asked first because indexing the map would insert an empty value for a missing
        // option; the defaults 1 and 3 then stay.
        if ((options.count("spacing") && !parseInt(options["spacing"], -64, 64, spacing)) ||
            (options.count("space") && !parseInt(options["space"], -64, 64, space))) {
            std::fprintf(stderr, "dmddump: --spacing and --space take -64 to 64\n");
            return 2;
        }
        Qd::s32 border = 0;
        if (options.count("border")) {
            const std::string& b = options["border"];
            // A negative result means the name is not in the list. Without the option the border
            // stays 0.
            border = dmBorderListFind(Qd::PureString(b.data(), static_cast<Qd::s32>(b.size())));
            if (border < 0) {
                std::fprintf(stderr, "dmddump: --border is Black, Half, Full or Transparent\n");
                return 2;
            }
        }
        auto create = [&](const char* type, const char* name) {
            return GLTypeMap::instance().createObject(&engine, GLStr::fromText(type), GLStr::fromText(name), false);
        };
        // dynamic_cast gives null both for a null pointer and for an object of another class, so
        // the single test below covers both.
        auto* font = dynamic_cast<GLFont*>(create("Font", "font"));
        auto* message = dynamic_cast<Message*>(create("Message", "message"));
        if (!font || !message) {
            std::fprintf(stderr, "dmddump: the display types are not registered\n");
            return 1;
        }
        engine.registerObject(font, font->name);
        engine.registerObject(message, message->name);
        font->font_file = engine.copyText(Qd::PureString(positional[0].data(), static_cast<Qd::s32>(positional[0].size())));
        font->space1 = spacing;
        font->space2 = space;
        font->Border = border;
        // Binding follows the file name, spacing and border set above, and comes before loadAll so
        // that the font is among the resources loaded.
        font->bindResources();
        if (!loadAll(r))
            return 1;
        // The text is shown as it stands: the message key is the text itself.
        message->msg = engine.copyText(Qd::PureString(positional[1].data(), static_cast<Qd::s32>(positional[1].size())));
        message->font = font;
        message->time = 0.0f;
        // One body serves both axes: the first letter picks the list to search and, further down,
        // the message field to set. Without the option, the field keeps the value the object was
        // created with.
        for (const char* axis : {"h", "v"})
            if (options.count(axis)) {
                const std::string& code = options[axis];
                Qd::PureString view(code.data(), static_cast<Qd::s32>(code.size()));
                bool known = axis[0] == 'h' ? dmHPosListFind(view) >= 0 : dmVPosListFind(view) >= 0;
                if (!known) {
                    std::fprintf(stderr, "dmddump: unknown position code %s\n", code.c_str());
                    return 2;
                }
                (axis[0] == 'h' ? message->horizontal : message->vertical) = engine.copyText(view);
            }
        message->onStart();
        // The pointer keeps the runtime message until the frame has been painted and written out.
        GLPtr<MsgBase> shown = message->createRuntimeMessage(nullptr, nullptr, GLUcs2());
        if (!shown) {
            std::fprintf(stderr, "dmddump: no message was made\n");
            return 1;
        }
        r.clearFrame();
        shown->paint(r);
        return output(r, pgm);
    }
    if (mode == "image" && positional.size() == 1) {
        long x = 0, y = 0;
        // These limits also keep both numbers within 32 bits for the casts in the draw call.
        if ((options.count("x") && !parseInt(options["x"], -100000, 100000, x)) ||
            (options.count("y") && !parseInt(options["y"], -100000, 100000, y))) {
            std::fprintf(stderr, "dmddump: --x and --y take -100000 to 100000\n");
            return 2;
        }
        // Creating the image only names it; it is drawn after loadAll has succeeded.
        DotMatrixImage* image = r.createImage(positional[0]);
        if (!loadAll(r))
            return 1;
        r.clearFrame();
        r.drawImage(*image, static_cast<Qd::s32>(x), static_cast<Qd::s32>(y), 0, 0, DmFrameWidth, DmFrameHeight);
        return output(r, pgm);
    }
    if (mode == "movie" && positional.size() == 2) {
        long frame = 0;
        if (!parseInt(positional[1], 0, 65535, frame)) {
            std::fprintf(stderr, "dmddump: FRAME is 0 to 65535\n");
            return 2;
        }
        DotMatrixMovie* movie = r.createMovie(positional[0], 30.0f);
        if (!loadAll(r))
            return 1;
        // The frame count is known only once the movie is loaded, so this test cannot move up to
        // the argument checks. Frames count from 0: a movie of 10 frames takes 0 to 9.
        if (frame >= movie->frameCount) {
            std::fprintf(stderr, "dmddump: the movie has %d frames\n", movie->frameCount);
            return 1;
        }
        r.clearFrame();
        r.drawFullFrame(movie->frames[frame]);
        return output(r, pgm);
    }
    // Reached by an unknown mode and also by a known one with the wrong number of positional
    // words, such as text without its TEXT.
    return usage();
}
