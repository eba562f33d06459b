/*
 * Turns the named part of a shader source into program bytes. qdCompileProgramCtr first extracts
 * the part with qdAssembleSource, then takes one of two paths. A fragment part is parsed in memory
 * and packed as three length-prefixed blocks. A vertex part goes through files: source to
 * assembler, object to linker, binary back into memory, with qdRunTool starting both tools and
 * checking that their output appeared. Both paths build the result in a local vector and move it
 * into code as the last step, so an early return leaves the caller's bytes unchanged.
 */
#include "engine/shaders/ctr_program.h"

#include "engine/core/exception.h"
#include "engine/io/file_entry.h"
#include "engine/io/file_input_stream.h"
#include "engine/io/file_output_stream.h"
#include "engine/shaders/combiner_parser.h"
#include "os/shader/tool_process.h"

#include <cstdio>

namespace Qd {

namespace {

// A 3DS vertex program is a few kilobytes; the bound keeps a broken tool's
// output from taking the memory.
constexpr s64 kMaxProgramBytes = 16 << 20;

// Points into s without copying, so s must outlive the view and stay unmodified meanwhile.
PureString view(const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); }

// A line shorter than the prefix is compared as a shorter string and simply differs; substr from 0
// cannot throw.
bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

std::string_view trim(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Status of a path through the engine's file entry; false when it is
// missing or cannot be queried.
bool fileExists(const std::string& path, s64* size = nullptr)
{
    FileEntry entry(view(path));
    if (!entry.queryStatus() || entry.state != FileEntry::File)
        return false;
    // Written only for an existing file; otherwise the caller's value stays as it was.
    if (size)
        *size = entry.size;
    return true;
}

// Stores the length low byte first: 300 bytes give 44, 1 and then the data. Two bytes hold at most
// 65535, which the caller has to check beforehand.
void appendBlock(std::vector<u8>& code, const std::vector<u8>& block)
{
    code.push_back(static_cast<u8>(block.size()));
    code.push_back(static_cast<u8>(block.size() >> 8));
    code.insert(code.end(), block.begin(), block.end());
}

} // namespace

bool qdRunTool(const std::string& executable, const std::vector<std::string>& arguments,
               const std::string& expectedOutput, std::string& output)
{
    // The joined line serves the error text; the tool itself receives the separate arguments.
    std::string commandLine = executable;
    for (const std::string& a : arguments)
        commandLine += " " + a;
    // A file left from an earlier run would otherwise satisfy the existence check below although
    // this run produced nothing.
    if (!expectedOutput.empty()) {
        FileEntry stale(view(expectedOutput));
        if (stale.queryStatus() && stale.state == FileEntry::File)
            stale.remove();
    }
    OsToolRun run;
    osRunTool(executable, arguments, output, run);
    if (run.pipeFailed) {
        output = "cannot create pipe";
        return false;
    }
    if (run.startFailed) {
        output += "cannot exec " + commandLine;
        return false;
    }
    bool failed = false;
    if (run.readError != 0) {
        output = executable + ": " + osErrorText(run.readError);
        failed = true;
    }
    if (!failed) {
        if (!run.exitKnown)
            output += executable + ": GetExitCodeProcess failed";
        else if (run.exitCode != 0)
            failed = true;
    }
    // Checked even after a failure, so the text also reports the missing file. An exit code of 0
    // alone is not enough for success.
    if (!fileExists(expectedOutput)) {
        output += executable + ": " + expectedOutput + " doesn't exist";
        return false;
    }
    return !failed;
}

std::string qdAssembleSource(PureString source, PureString fragmentName)
{
    const std::string_view text(source.data ? source.data : "", source.data ? static_cast<size_t>(source.length) : 0);
    const std::string_view wanted(fragmentName.data ? fragmentName.data : "",
                                  fragmentName.data ? static_cast<size_t>(fragmentName.length) : 0);
    std::string out;
    // Every line read adds at most itself and one newline. The extra byte is for a last line that
    // had no newline in the source.
    out.reserve(text.size() + 1);
    std::string current;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string_view::npos;
        std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
        pos = last ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Skipped before the newline is added, so a #line line takes no place in the count, while
        // markers and lines of other fragments leave an empty line.
        if (startsWith(line, "#line"))
            continue;
        // Fragments don't nest: a new begin marker replaces the current name, and an end marker
        // returns to the unnamed text. With x wanted, the lines a, begin x, b, end, c become two
        // empty lines, b and two empty lines.
        if (startsWith(line, "// QDBEGIN ")) {
            current = std::string(trim(line.substr(11)));
        } else if (startsWith(line, "// QDEND")) {
            current.clear();
        } else if (current == wanted) {
            out += line;
        }
        out += '\n';
    }
    out.shrink_to_fit();
    return out;
}

void qdCompileProgramCtr(std::string& messages, PureString source, PureString partName, bool fragment,
                         std::vector<u8>& code, const std::string& toolFolder)
{
    const std::string text = qdAssembleSource(source, partName);
    if (fragment) {
        std::vector<u8> combiner, light, texture;
        // The state views text, which lives until the function returns. Counting from 1 works
        // because the assembled part kept its line positions.
        CombinerParserState state{view(text), 1};
        messages.clear();
        if (!qdParseCombinerDescription(texture, messages, state, combiner, light))
            return;
        std::vector<u8> out;
        // This order is the format of the result: combiner, light, texture. It differs from the
        // parser's parameter order, which starts with texture.
        for (const std::vector<u8>* block : {&combiner, &light, &texture}) {
            if (block->size() > 0xFFFF) {
                messages = "error: a combiner stream is longer than 65535 bytes\n";
                return;
            }
            appendBlock(out, *block);
        }
        code = std::move(out);
        return;
    }
    const std::string vsh = toolFolder + "tmp_ctr_vs.vsh";
    const std::string obj = toolFolder + "tmp_ctr_vs.obj";
    const std::string bin = toolFolder + "tmp_ctr_vs.bin";
    {
        // The file is closed before the assembler starts, so the tool finds the complete source.
        FileOutputStream file;
        if (!file.open(view(vsh)))
            throw StreamException("cannot create " + vsh);
        file.write(text.data(), static_cast<s32>(text.size()));
        file.close();
    }
    std::string output;
    messages.clear();
    // The linker reads the assembler's object file, so || skips it when assembling failed. Both
    // tools add to the same output.
    if (!qdRunTool(toolFolder + "ctr_VertexShaderAssembler32.exe", {vsh, "-O" + obj}, obj, output) ||
        !qdRunTool(toolFolder + "ctr_VertexShaderLinker32.exe", {obj, "-O" + bin}, bin, output)) {
        messages = output;
        return;
    }
    // Reached only after both tools succeeded, so warnings still get to the caller. Kept lines end
    // in a plain newline, including a last one that had none.
    std::string kept;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        std::string_view line(output.data() + pos, (end == std::string::npos ? output.size() : end) - pos);
        pos = end == std::string::npos ? output.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        constexpr std::string_view kClean = "0 error, 0 warning";
        if (line.size() >= kClean.size() && line.substr(line.size() - kClean.size()) == kClean)
            continue;
        kept += line;
        kept += '\n';
    }
    messages = kept;
    s64 size = 0;
    // Tested before the buffer is allocated; the bound of 16777216 bytes also keeps the s32 cast
    // of the read length in range.
    if (!fileExists(bin, &size) || size > kMaxProgramBytes) {
        messages += bin + ": not a program of at most " + std::to_string(kMaxProgramBytes) + " bytes\n";
        return;
    }
    std::vector<u8> out(static_cast<size_t>(size));
    FileInputStream in;
    in.openBufferedOrTrap(view(bin), 4096);
    in.readBytes(out.data(), static_cast<s32>(out.size())); // a short read stops the program
    in.close();
    code = std::move(out);
}

} // namespace Qd
