// animwrite: builds an animation file (".qda") from a text description,
// prints a file back as a description, or checks that a file survives
// reading and writing unchanged.
//
//   animwrite build DESCRIPTION OUT.qda
//   animwrite dump IN.qda
//   animwrite check IN.qda
//
// The description language is tools/animwrite/text/anim_text.cpp's.
#include "tools/animwrite/text/anim_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error(std::string("cannot open ") + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int usage()
{
    std::fprintf(stderr, "usage: animwrite build DESCRIPTION OUT.qda | dump IN.qda | check IN.qda\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    try {
        if (mode == "build" && argc == 4) {
            std::ifstream src(argv[2]);
            if (!src)
                throw std::runtime_error(std::string("cannot open ") + argv[2]);
            const std::vector<std::uint8_t> bytes = AnimWrite::buildAnimation(src);
            std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out)
                throw std::runtime_error(std::string("cannot write ") + argv[3]);
            return 0;
        }
        if (mode == "dump" && argc == 3) {
            std::fputs(AnimWrite::dumpAnimation(readFile(argv[2])).c_str(), stdout);
            return 0;
        }
        if (mode == "check" && argc == 3) {
            AnimWrite::checkAnimation(readFile(argv[2]));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "animwrite: %s\n", e.what());
        return 1;
    }
    return usage();
}
