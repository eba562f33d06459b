// max_len: 262144
// fuzz_args: -close_fd_mask=2
// The configuration parser on arbitrary text; a tree it accepts is written
// as text, which parses back to an equal tree, as a copy of it is. The
// parser reports errors on stderr, which the runs close (fuzz_args).
#include "fuzz/fuzz_check.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qd;

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigParser parser;
    parser.setFileName(PureString("fuzz.cfg", 8));
    ConfigStruct root;
    if (!parser.parseText(root, reinterpret_cast<const char*>(data), static_cast<s32>(size)))
        return 0;
    ConfigStruct copy;
    ConfigStruct::assign(copy, root);
    check(ConfigStruct::equals(copy, root));

    String text = ConfigStruct::toText(root); // the "{ ... }" form
    (void)text;
    // The file form: one "name = value" line per member.
    DynamicArray<char> lines;
    root.writeMembers(lines, 0);
    ConfigParser again;
    again.setFileName(PureString("again.cfg", 9));
    ConfigStruct back;
    bool reparsed = again.parseText(back, lines.count() ? lines.items() : "", lines.count());
    if (!reparsed && std::getenv("KV_FUZZ_LOG"))
        std::fprintf(stderr, "written text refused:\n%.*s\n", static_cast<int>(lines.count()), lines.items());
    check(reparsed);
    check(ConfigStruct::equals(back, root));
    root.findPath(PureString("a.b", 3));
    return 0;
}
