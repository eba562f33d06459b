// dmdgen: builds dot-matrix members (fonts, images, movies) from their text
// sources, and writes the seeds of the resource readers' fuzz target.
//
//   dmdgen build SOURCE.txt OUT
//   dmdgen seeds FONT.txt MOVIE.txt DIR
#include "table/dmd/dmd_source.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// Compiles text sources into binary display members, either one at a time or as a small set of
// seed files. Both commands go through buildMember, which reads the source, lets dmBuildFromSource
// encode it and prints the reason for a failure, so callers need only return a status. The seeds
// command adds two images made in code and puts a reader byte before every member.
int usage() {
    std::fprintf(stderr, "usage: dmdgen build SOURCE.txt OUT\n       dmdgen seeds FONT.txt MOVIE.txt DIR\n");
    return 2;
}

bool readFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::vector<Qd::u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool buildMember(const char* source, std::vector<Qd::u8>& member, std::string& kind) {
    std::string text, error;
    if (!readFile(source, text)) {
        std::fprintf(stderr, "dmdgen: cannot read %s\n", source);
        return false;
    }
    if (!dmBuildFromSource(text, member, error, &kind)) {
        std::fprintf(stderr, "dmdgen: %s: %s\n", source, error.c_str());
        return false;
    }
    return true;
}

int build(const char* source, const char* target) {
    std::vector<Qd::u8> member;
    std::string kind;
    if (!buildMember(source, member, kind))
        return 1;
    if (!writeFile(target, member)) {
        std::fprintf(stderr, "dmdgen: cannot write %s\n", target);
        return 1;
    }
    return 0;
}

// Seeds: one byte naming the reader (0 image, 1 font, 2 movie), then the
// member. A small font, a short movie, a plain image and an outlined glyph.
int seeds(const char* font, const char* movie, const std::string& dir) {
    std::vector<Qd::u8> fontMember, movieMember;
    std::string kind;
    // The terms run left to right, so kind is compared with "font" before the second call
    // overwrites it with the movie's kind.
    if (!buildMember(font, fontMember, kind) || kind != "font" || !buildMember(movie, movieMember, kind) ||
        kind != "movie") {
        std::fprintf(stderr, "dmdgen: seeds need a font and a movie source\n");
        return 1;
    }
    DmDotGrid glyph{3, 3, {3, 2, 3, 2, 2, 2, 3, 2, 3}};
    // Each entry holds a file name, the reader byte and the member. The outlined glyph goes out
    // under byte 3, next to 0, 1 and 2 for the others.
    struct Seed {
        const char* name;
        Qd::u8 reader;
        std::vector<Qd::u8> member;
    } list[] = {
        {"font", 1, fontMember},
        {"movie", 2, movieMember},
        {"image", 0, dmEncodePlainImage(DmDotGrid{5, 3, std::vector<Qd::u8>(15, 2)})},
        {"glyph", 3, dmEncodeOutlinedImage(glyph)},
    };
    for (const Seed& s : list) {
        std::vector<Qd::u8> bytes{s.reader};
        bytes.insert(bytes.end(), s.member.begin(), s.member.end());
        // The folder must already exist, since opening a file does not create it. A failure stops
        // here and leaves the seeds written so far.
        if (!writeFile(dir + "/" + s.name, bytes)) {
            std::fprintf(stderr, "dmdgen: cannot write %s/%s\n", dir.c_str(), s.name);
            return 1;
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build")
        return build(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "seeds")
        return seeds(argv[2], argv[3], argv[4]);
    return usage();
}
