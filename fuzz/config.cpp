// The configuration parser on arbitrary text, and the writer on what it
// accepted.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"

#include <cstdint>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ConfigParser parser;
    parser.setFileName(PureString("fuzz.cfg", 8));
    ConfigStruct root;
    if (parser.parseText(root, reinterpret_cast<const char*>(data), static_cast<s32>(size))) {
        String text = ConfigStruct::toText(root);
        ConfigStruct copy;
        ConfigStruct::assign(copy, root);
        if (!ConfigStruct::equals(copy, root))
            __builtin_trap();
        root.findPath(PureString("a.b", 3));
    }
    return 0;
}
