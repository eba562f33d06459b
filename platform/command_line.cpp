/*
 * Splits a command line into arguments and keeps them for the whole program. The two globals
 * belong together: entries of g_args are views without terminators, pointing into g_copy after a
 * split or straight into argv otherwise. Setting or freeing the command line therefore invalidates
 * views handed out by qdArg.
 */
#include "platform/command_line.h"
#include <cstring>
#include <vector>

namespace Qd {

namespace {
std::vector<char> g_copy;
std::vector<CommandLineArg> g_args;
} // namespace

s32 qdSplitCommandLine(const char* text, s32 length, CommandLineArg* out, char* buffer, s32* bytesNeeded)
{
    s32 count = 0;
    s32 written = 0;
    s32 start = 0;
    s32 current = 0;
    bool quoted = false;
    auto store = [&] {
        // Drops empty arguments, so repeated blanks and a bare "" add nothing.
        if (current == 0)
            return;
        if (out)
            out[count] = CommandLineArg{buffer + start, current};
        ++count;
        start = written;
        current = 0;
    };
    for (s32 i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '"') {
            // Quotes may open inside a word: x"y z" becomes the single argument xy z. An unclosed
            // quote runs to the end of the text.
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            store();
            continue;
        }
        if (buffer)
            buffer[written] = c;
        ++written;
        ++current;
    }
    // The last argument usually has no blank after it to trigger the store.
    store();
    if (bytesNeeded)
        *bytesNeeded = written;
    return count;
}

void qdSetCommandLine(const char* text, s32 length)
{
    s32 bytes = 0;
    // The first pass only measures, so both vectors get their final size before the second pass
    // takes pointers into them. For a "b c" d it finds 3 arguments and 5 bytes.
    s32 count = qdSplitCommandLine(text, length, nullptr, nullptr, &bytes);
    g_copy.assign(static_cast<std::size_t>(bytes), 0);
    g_args.assign(static_cast<std::size_t>(count), CommandLineArg{nullptr, 0});
    qdSplitCommandLine(text, length, g_args.data(), g_copy.data(), &bytes);
}

void qdSetCommandLineArgs(int argc, const char* const* argv)
{
    // The argument texts are not copied, so argv's strings must outlive their use through qdArg.
    g_copy.clear();
    g_args.clear();
    for (int i = 0; i < argc; ++i)
        g_args.push_back(CommandLineArg{argv[i], static_cast<s32>(std::strlen(argv[i]))});
}

void qdFreeCommandLine()
{
    g_args.clear();
    g_args.shrink_to_fit();
    g_copy.clear();
    g_copy.shrink_to_fit();
}

s32 qdArgCount() { return static_cast<s32>(g_args.size()); }

std::string_view qdArg(s32 i)
{
    if (i < 0 || i >= qdArgCount())
        return {};
    return std::string_view(g_args[static_cast<std::size_t>(i)].data, static_cast<std::size_t>(g_args[static_cast<std::size_t>(i)].length));
}

} // namespace Qd
