// HLSL (DX9-compatible front end) to SPIR-V, then SPIR-V to GLSL 330 core with
// the uniform block flattened into the stage's float4 register array.
#define ENABLE_HLSL 1 // the front-end library is built with its HLSL reader
#include "os/shader/shader_compiler.h"

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_shader_code.h"
#include "os/shader/hlsl_source.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Debian's static front-end libraries leave out the process and thread
// initialisers the front end calls (they belong to a library the package does
// not ship). The front end needs only its pool-allocator index set up once per
// process; threads need nothing more. They sit in this file so that the
// linker has them whenever the compiler is linked.
namespace glslang {
// Declared here by hand and defined in the linked front-end library; InitProcess only forwards to
// it.
bool InitializePoolIndex();
bool InitProcess() { return InitializePoolIndex(); }
bool InitThread() { return true; }
} // namespace glslang

namespace Qd {

namespace {

// A GLSL program shares a uniform name between its stages, so the two stages use two names and
// their register arrays stay apart.
constexpr const char* kVertexConstants = "kv_vc";
// 16 MiB, or 16,777,216 bytes. This also keeps the casts of the source length to int in range.
constexpr size_t kMaxSourceBytes = 16u << 20;
constexpr const char* kPixelConstants = "kv_pc";

// Only the stage is taken from a profile. The rest of the name reaches neither the front end nor
// the translator, so vs_1_1 and vs_3_0 compile alike.
struct ProfileRow {
    const char* name;
    bool vertex;
};
constexpr ProfileRow kProfiles[] = {
    {"vs_1_1", true},  {"vs_2_0", true},  {"vs_2_a", true},  {"vs_2_sw", true},  {"vs_3_0", true},
    {"ps_2_0", false}, {"ps_2_a", false}, {"ps_2_b", false}, {"ps_2_sw", false}, {"ps_3_0", false},
};

// Maps a vertex input semantic, upper case and without its digits, to the usage stored in the
// payload. nameInputs refuses a vertex input whose base name has no row here; pixel inputs and the
// outputs do not use the table.
struct UsageRow {
    const char* name;
    GpuDeclUsage usage;
};
constexpr UsageRow kUsages[] = {
    {"POSITION", GpuDeclUsage::Position}, {"BLENDWEIGHT", GpuDeclUsage::BlendWeight},
    {"BLENDINDICES", GpuDeclUsage::BlendIndices}, {"NORMAL", GpuDeclUsage::Normal},
    {"TEXCOORD", GpuDeclUsage::TexCoord}, {"TANGENT", GpuDeclUsage::Tangent},
    {"BINORMAL", GpuDeclUsage::Binormal}, {"COLOR", GpuDeclUsage::Colour},
};

// Changes ASCII letters only and leaves the locale out of it. HLSL semantics ignore case, so
// "Color" and "COLOR" have to end up as one name.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "TEXCOORD3" -> ("TEXCOORD", 3); a semantic without digits has index 0.
bool splitSemantic(const std::string& semantic, std::string& base, u32& index)
{
    size_t k = semantic.size();
    // Walks back over the trailing digits, so k ends at the length of the base name; for
    // "TEXCOORD3" k is 8.
    while (k > 0 && semantic[k - 1] >= '0' && semantic[k - 1] <= '9')
        --k;
    base = upper(semantic.substr(0, k));
    index = 0;
    // At most two digits pass, so the index stays within 0 to 99: it cannot overflow here and it
    // fits the u8 that nameInputs stores. "TEXCOORD123" is refused.
    if (semantic.size() - k > 2)
        return false;
    for (size_t i = k; i < semantic.size(); ++i)
        index = index * 10 + static_cast<u32>(semantic[i] - '0');
    // An empty semantic, or one made of digits alone, leaves no base and is refused.
    return !base.empty();
}

// Held while the front end runs in this process and while a child is
// forked for it, so that no child inherits a lock another thread holds.
std::mutex& frontEndLock()
{
    // One lock for the whole process, and not a recursive one: preprocess and toSpirvIsolated each
    // take it themselves, so neither may be called with it held.
    static std::mutex m;
    return m;
}

// Called at the head of each function that uses the front end. toSpirvIsolated runs it before the
// fork, so the child inherits a front end that is already set up and its own call does nothing.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// The DX9 flag makes the front end read samplers and semantics in the older way. It yields
// combined samplers, the one kind layoutSamplers accepts.
constexpr EShMessages kFlags = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules |
                                                     EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
// The Direct3D 11 reading: no Shader Model 2/3 compatibility.
constexpr EShMessages kFlagsD3D11 =
    static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslLegalization);

// Shared by the preprocessing and the parsing shader object, so that both read the text under the
// same language, client and target settings.
void configure(glslang::TShader& shader, EShLanguage stage, const std::string& entry)
{
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes the SPIR-V carry the semantic strings as decorations. semanticOf reads them back;
    // without them the inputs and outputs would have empty semantics and splitSemantic would
    // refuse them.
    shader.setEnvTargetHlslFunctionality1();
}

// The source with its macros expanded and only the active branches of its
// conditionals left; line feeds are kept, so lines keep their numbers.
bool preprocess(const char* source, size_t length, const std::vector<OsShaderMacro>& macros,
                const std::string& entry, bool vertex, std::string& text, std::string& messages,
                EShMessages flags = kFlags)
{
    // The macros go into a preamble of #define lines ahead of the source, so the source text is
    // passed on unchanged. Messages are appended even on success, so warnings reach the caller.
    initialiseOnce();
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    std::string preamble;
    for (const OsShaderMacro& m : macros) {
        if (m.name.empty())
            continue; // an unnamed definition defines nothing
        // An empty definition still defines the name, as a macro that expands to nothing.
        preamble += "#define " + m.name + " " + m.definition + "\n";
    }
    glslang::TShader shader(stage);
    const char* strings[] = {source ? source : ""};
    const int lengths[] = {static_cast<int>(source ? length : 0)};
    // The shader keeps pointers to the strings, the lengths and the preamble rather than copies,
    // so these locals have to live until preprocess returns.
    shader.setStringsWithLengths(strings, lengths, 1);
    shader.setPreamble(preamble.c_str());
    configure(shader, stage, entry);
    // This includer resolves nothing, so an #include in an active branch makes the preprocessing
    // fail.
    glslang::TShader::ForbidIncluder includer;
    std::lock_guard<std::mutex> guard(frontEndLock());
    const bool ok = shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, flags, &text, includer);
    messages += shader.getInfoLog();
    return ok;
}

// The front end recurses once per bracket level and once per operator of a
// chain: deeper texts are refused before it sees them, before and after the
// macros are expanded.
bool shapeAcceptable(const char* text, size_t length, std::string& messages)
{
    // The message is assigned, not appended: a refusal after preprocessing replaces the warnings
    // collected so far. The limits themselves are accepted, so 200 levels pass and 201 do not.
    if (hlslNestingDepth(text, length) > kHlslMaxNesting) {
        messages = "error: brackets nest deeper than " + std::to_string(kHlslMaxNesting) + " levels\n";
        return false;
    }
    if (hlslLongestOperatorChain(text, length) > kHlslMaxOperators) {
        messages = "error: a statement chains more than " + std::to_string(kHlslMaxOperators) + " operators\n";
        return false;
    }
    return true;
}

// Parses, links and emits SPIR-V in the calling process and takes no lock. toSpirvIsolated calls
// it in the forked child, where a crash of the front end does not reach the parent.
bool toSpirv(const std::string& text, const std::string& entry, bool vertex, std::vector<u32>& spirv,
             std::string& messages, EShMessages flags = kFlags)
{
    initialiseOnce();
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* strings[] = {text.c_str()};
    const int lengths[] = {static_cast<int>(text.size())};
    shader.setStringsWithLengths(strings, lengths, 1);
    configure(shader, stage, entry);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, flags);
    messages += shader.getInfoLog();
    if (!parsed)
        return false;
    // Declared after the shader and therefore destroyed before it, as the front-end library
    // requires of a program and the shaders added to it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(flags)) {
        messages += program.getInfoLog();
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false; // legalisation of HLSL needs the optimiser's passes
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &options);
    messages += logger.getAllMessages();
    // Empty output counts as a failure even after a successful link, so a true result comes with
    // words to translate.
    return !spirv.empty();
}

// The front end dereferences null on some malformed sources, so it parses
// in a forked child that hands back the SPIR-V and the messages through a
// pipe. A child that dies, sends a malformed answer or takes longer than
// kFrontEndSeconds refuses the source; the process goes on.
constexpr int kFrontEndSeconds = 60;
// Bounds on the two variable parts of the child's answer: 4 MiB of messages and 4,194,304 SPIR-V
// words, which are 16 MiB. The child writes within them and the parent checks them again.
constexpr u32 kMaxAnswerLog = 1u << 22;
constexpr u32 kMaxAnswerWords = 1u << 22;

// A write to a pipe may take only part of the data, so the loop goes on from where the last one
// stopped. An interrupted write is repeated; with n == 0, as for an empty log, nothing is written
// and the result is true.
bool writeAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Reads until end of file or the deadline; false on a timeout or an error.
bool readAnswer(int fd, std::string& bytes)
{
    // One deadline for the whole answer. Each poll gets only the time left, so a child that sends
    // a byte now and then cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFrontEndSeconds);
    char buffer[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means that the time ran out. A closed pipe wakes poll as well and is then seen as a
        // read of zero bytes.
        if (r <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // End of file is the only successful end. Whether the answer is complete is for the caller
        // to check against the header.
        if (n == 0)
            return true;
        // Checked before the append, so the buffer stays within the largest answer the format
        // allows: 12 header bytes, 4 MiB of messages and 16 MiB of words, 20,971,532 bytes
        // together.
        if (bytes.size() + size_t(n) > 12 + size_t(kMaxAnswerLog) + 4 * size_t(kMaxAnswerWords))
            return false;
        bytes.append(buffer, size_t(n));
    }
}

// Runs toSpirv in a child process. The answer on the pipe is three u32 (success flag, message
// bytes, SPIR-V word count), then the messages, then the words. The lock is held until the child
// has been reaped, so compiles in this process run one after another here.
bool toSpirvIsolated(const std::string& text, const std::string& entry, bool vertex, std::vector<u32>& spirv,
                     std::string& messages, EShMessages flags = kFlags)
{
    initialiseOnce();
    std::lock_guard<std::mutex> guard(frontEndLock());
    int fds[2];
    // Close-on-exec keeps the pipe ends out of programs that other threads may start meanwhile. A
    // stray copy of the write end would hold back the end of file that readAnswer waits for.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        messages += "error: cannot start the shader front end\n";
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        messages += "error: cannot start the shader front end\n";
        return false;
    }
    if (pid == 0) {
        // The child dies quietly on a fault: the parent reports it.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            std::signal(sig, SIG_DFL);
        ::close(fds[0]);
        // The child fills vectors of its own: after the fork its memory is separate, and the
        // caller's spirv and messages can only be filled from the pipe.
        std::vector<u32> words;
        std::string log;
        const bool ok = toSpirv(text, entry, vertex, words, log, flags);
        // Sent in the host's own byte order and copied back with memcpy, which is enough between a
        // process and its fork. The lengths are cut to the limits, and the writes below use the
        // cut lengths so that header and body agree.
        const u32 head[3] = {ok ? 1u : 0u, u32(std::min<size_t>(log.size(), kMaxAnswerLog)),
                             u32(std::min<size_t>(words.size(), kMaxAnswerWords))};
        // The child leaves through _exit, which skips exit handlers and does not flush stdio
        // buffers copied from the parent. Its exit status says only whether the answer was sent; a
        // refused source is reported in head[0].
        const bool sent = writeAll(fds[1], head, sizeof head) && writeAll(fds[1], log.data(), head[1]) &&
                          writeAll(fds[1], words.data(), size_t(head[2]) * 4);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    // The parent's copy of the write end is closed by now. Were it still open, the read would not
    // see end of file when the child exits and would last until the deadline.
    const bool read = readAnswer(fds[0], answer);
    ::close(fds[0]);
    // After a timeout the child may still be running, and the waitpid below would block until it
    // ended by itself.
    if (!read)
        ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child whether it succeeded or not, so no zombie process stays behind; a wait
    // interrupted by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    u32 head[3] = {};
    // The order of the tests matters. The header is copied only once the answer is known to hold
    // 12 bytes, and the lengths are used only after the copy. The size has to match exactly: 5
    // message bytes and 100 words need 12 + 5 + 400 = 417 bytes.
    const bool whole = read && WIFEXITED(status) && WEXITSTATUS(status) == 0 && answer.size() >= sizeof head &&
                       (std::memcpy(head, answer.data(), sizeof head), true) && head[1] <= kMaxAnswerLog &&
                       head[2] <= kMaxAnswerWords && answer.size() == sizeof head + head[1] + size_t(head[2]) * 4;
    if (!whole) {
        messages += read ? "error: the shader front end failed on this source\n"
                         : "error: the shader front end took too long on this source\n";
        return false;
    }
    // Appended for a refused source too, since a well-formed answer with head[0] == 0 carries the
    // front end's own error text.
    messages.append(answer.data() + sizeof head, head[1]);
    spirv.resize(head[2]);
    if (head[2] > 0)
        std::memcpy(spirv.data(), answer.data() + sizeof head + head[1], size_t(head[2]) * 4);
    return head[0] == 1;
}

// One member of the uniform block while layoutConstants places it. The index is its position in
// the block, registers counts float4 registers, and active tells whether the code reads it.
struct Member {
    u32 index = 0;
    std::string name;
    u32 registers = 0;
    bool active = false;
    // Signed and 64 bits wide, so -1 can mean "no explicit register" without clashing with a u32
    // index.
    s64 fixed = -1; // explicit register
    u32 reg = 0;
};

// Takes the first free run of `count` registers in `used` from 0 on.
u32 firstFree(const std::vector<bool>& used, u32 count)
{
    for (u32 r = 0;; ++r) {
        bool free = true;
        for (u32 k = 0; k < count && free; ++k)
            free = r + k >= used.size() || !used[r + k];
        if (free)
            return r;
    }
}

// Grows the vector to reach the last register marked, so the callers need not size it beforehand.
void mark(std::vector<bool>& used, u32 first, u32 count)
{
    if (used.size() < first + count)
        used.resize(first + count, false);
    for (u32 k = 0; k < count; ++k)
        used[first + k] = true;
}

// The kind is part of the key because c and s registers are numbered separately. The first match
// wins; the pointer leads into the list and is null when the name has no explicit register.
const HlslRegisterBinding* findBinding(const std::vector<HlslRegisterBinding>& list, const std::string& name, char kind)
{
    for (const auto& b : list)
        if (b.kind == kind && b.name == name)
            return &b;
    return nullptr;
}

// Describes a float constant as a parameter record; false for other base types.
bool describe(const spirv_cross::SPIRType& t, bool rowMajorDecoration, OsShaderConstant& c)
{
    using BT = spirv_cross::SPIRType::BaseType;
    // Bool and int globals arrive here as float, since the source pass declares them so;
    // layoutConstants puts their own type back afterwards. Structures and other base types are
    // refused.
    if (t.basetype != BT::Float)
        return false;
    c.type = OsShaderType::Float;
    if (t.columns > 1) {
        // The front end keeps a source matrix of R rows and C columns as R
        // SPIR-V columns of C components; its row-major decoration marks a
        // column-major matrix of the source.
        c.parameterClass = rowMajorDecoration ? OsShaderClass::MatrixColumns : OsShaderClass::MatrixRows;
        // For a source float4x3 the module has 4 columns of 3 components, which gives 4 rows and 3
        // columns here.
        c.rows = t.columns;
        c.columns = t.vecsize;
    } else {
        c.parameterClass = t.vecsize > 1 ? OsShaderClass::Vector : OsShaderClass::Scalar;
        c.rows = 1;
        c.columns = t.vecsize;
    }
    return true;
}

// The bytes of an initial value: the given numbers in order, cut or padded
// with zeros to the constant's size; bool and int as 32-bit integers.
std::vector<u8> defaultBytes(const OsShaderConstant& c, u32 elements, const std::vector<double>& values)
{
    // The values are packed without register padding: a float3 array of 2 elements gives 1 * 3 * 2
    // = 6 numbers and 24 bytes, although it takes two registers.
    const size_t count = size_t(c.rows) * c.columns * elements;
    std::vector<u8> out(count * 4, 0);
    for (size_t i = 0; i < count && i < values.size(); ++i) {
        u32 bits = 0;
        if (c.type == OsShaderType::Float) {
            const float f = static_cast<float>(values[i]);
            std::memcpy(&bits, &f, 4);
        } else {
            const double v = values[i];
            // NaN and out-of-range values are dealt with before the cast, which would be undefined
            // for them. A bool becomes 1 for a nonzero number, so 0.5 gives 1, while an int is cut
            // towards zero, so -3.9 gives -3.
            const s32 n = v != v                        ? 0
                          : c.type == OsShaderType::Bool ? (v != 0 ? 1 : 0)
                          : v >= 2147483647.0       ? 2147483647
                          : v <= -2147483648.0      ? s32(-2147483647 - 1)
                                                    : s32(v);
            bits = static_cast<u32>(n);
        }
        // Written low byte first whatever the host's order; the float 1.0 is stored as 00 00 80
        // 3F.
        for (int b = 0; b < 4; ++b)
            out[4 * i + size_t(b)] = u8(bits >> (8 * b));
    }
    return out;
}

// Turns one SPIR-V module into a GLSL payload and its constant table. It assigns registers and
// names by editing the module held in m_glsl, and the GLSL is generated from that edited module at
// the end. The edits stay in the module, so one object serves for one run. It refers to the
// HlslPrepared it was given, which has to outlive it.
class Translator {
public:
    Translator(std::vector<u32> spirv, bool vertex, const HlslPrepared& prepared)
        : m_glsl(std::move(spirv)), m_vertex(vertex), m_bindings(prepared.bindings), m_globals(prepared.globals),
          m_nonFloat(prepared.nonFloat), m_initial(prepared.initialValues)
    {
    }

    bool run(GpuShaderPayload& payload, std::vector<OsShaderConstant>& constants, std::string& messages)
    {
        payload.stage = m_vertex ? GpuShaderStage::Vertex : GpuShaderStage::Pixel;
        payload.constantArray = m_vertex ? kVertexConstants : kPixelConstants;
        const u32 limit = m_vertex ? kGpuShaderMaxVertexRegisters : kGpuShaderMaxPixelRegisters;
        // Limits the resources to those the entry point uses, so unread samplers and inputs take
        // no register or attribute. The set is moved into the compiler only after the query has
        // used it, and then keeps unused variables out of the GLSL as well.
        auto active = m_glsl.get_active_interface_variables();
        spirv_cross::ShaderResources res = m_glsl.get_shader_resources(active);
        m_glsl.set_enabled_interface_variables(std::move(active));

        std::vector<OsShaderConstant> floats;
        // A stage that reads no constants has no active block; the layout is skipped and the list
        // of constants stays empty.
        if (!res.uniform_buffers.empty() && !layoutConstants(res, floats, payload.constantRegisters, limit, messages))
            return false;
        std::vector<OsShaderConstant> samplers;
        if (!layoutSamplers(res, samplers, payload, messages))
            return false;
        if (!nameInputs(res, payload, messages) || !nameOutputs(res, messages))
            return false;

        spirv_cross::CompilerGLSL::Options options;
        // GLSL 330 has no binding qualifier and no locations on values passed between the stages.
        // The steps above therefore remove those decorations and rely on names.
        options.version = 330;
        options.es = false;
        options.enable_420pack_extension = false;
        // The position stays in the source targets' clip space (depth 0..w);
        // the device layer maps it onto its own.
        m_glsl.set_common_options(options);
        // Has to come after the layout and naming steps, since the text is made from the names,
        // offsets and decorations they set. It may throw CompilerError, which osCompileShader
        // catches.
        payload.glsl = m_glsl.compile();
        constants = std::move(floats);
        // In the table the float registers come first and the samplers after them.
        constants.insert(constants.end(), samplers.begin(), samplers.end());
        return true;
    }

private:
    // Works in three steps: describe the members and place those with explicit registers, give the
    // others free registers, then write the offsets back and flatten the block. Unread members are
    // laid out too but are left out of the constant table.
    bool layoutConstants(const spirv_cross::ShaderResources& res, std::vector<OsShaderConstant>& out, u32& count,
                         u32 limit, std::string& messages)
    {
        // Only one block can become the stage's register array, so a second one is refused.
        if (res.uniform_buffers.size() != 1) {
            messages += "error: constant buffers are not supported\n";
            return false;
        }
        const auto& block = res.uniform_buffers[0];
        const spirv_cross::SPIRType& type = m_glsl.get_type(block.base_type_id);
        std::vector<Member> members(type.member_types.size());
        for (const auto& range : m_glsl.get_active_buffer_ranges(block.id))
            if (range.index < members.size())
                members[range.index].active = true;
        std::vector<OsShaderConstant> described(members.size());
        std::vector<bool> used;
        for (u32 i = 0; i < members.size(); ++i) {
            Member& m = members[i];
            m.index = i;
            m.name = m_glsl.get_member_name(block.base_type_id, i);
            const auto& mt = m_glsl.get_type(type.member_types[i]);
            const size_t bytes = m_glsl.get_declared_struct_member_size(type, i);
            // Rounded up to whole float4 registers: a 4-byte float takes (4 + 15) / 16 = 1 and a
            // 64-byte float4x4 takes 4.
            m.registers = static_cast<u32>((bytes + 15) / 16);
            const bool rowMajor = m_glsl.has_member_decoration(block.base_type_id, i, spv::DecorationRowMajor);
            if (!describe(mt, rowMajor, described[i])) {
                messages += "error: constant '" + m.name + "': only float, bool and int constants are supported\n";
                return false;
            }
            // Only the table entry changes its type; the generated code goes on reading the
            // constant as float.
            for (const HlslNonFloatGlobal& g : m_nonFloat)
                if (g.name == m.name)
                    described[i].type = g.isBool ? OsShaderType::Bool : OsShaderType::Int;
            // The product over the array dimensions, so [2][3] gives 6; a dimension without a
            // literal size counts as 1. The result is used only to size the default value.
            u32 elements = 1;
            for (size_t k = 0; k < mt.array.size(); ++k)
                elements *= mt.array_size_literal[k] && mt.array[k] ? mt.array[k] : 1;
            for (const HlslInitialValue& v : m_initial)
                if (v.name == m.name)
                    described[i].defaultValue = defaultBytes(described[i], elements, v.values);
            if (const HlslRegisterBinding* b = findBinding(m_bindings, m.name, 'c')) {
                m.fixed = b->index;
                // Added in 64 bits, because an index such as 4294967295 plus one register would
                // wrap to 0 in 32 bits and pass the test.
                if (b->index + static_cast<u64>(m.registers) > limit) {
                    messages += "error: constant '" + m.name + "' lies outside the constant registers\n";
                    return false;
                }
                for (u32 k = 0; k < m.registers; ++k)
                    if (b->index + k < used.size() && used[b->index + k]) {
                        messages += "error: constant '" + m.name + "' overlaps another constant's registers\n";
                        return false;
                    }
                m.reg = b->index;
                // Explicit registers are marked in this first loop, before a free one is handed
                // out, so automatic constants go around them wherever they are declared.
                mark(used, m.reg, m.registers);
            }
        }
        // Read constants take the first free registers in declaration order;
        // the unread ones follow, so the code still addresses them in range.
        for (int pass = 0; pass < 2; ++pass)
            for (Member& m : members)
                if (m.fixed < 0 && m.active == (pass == 0)) {
                    // If c1 is fixed, a read constant of 4 registers does not fit at c0 and goes
                    // to c2 to c5; a later one of 1 register still gets c0.
                    m.reg = firstFree(used, m.registers);
                    mark(used, m.reg, m.registers);
                }
        count = 0;
        // The highest register in use plus one, not the sum of the sizes, so gaps left by explicit
        // registers count too. A single constant fixed at c9 needs 10 registers.
        for (const Member& m : members)
            count = std::max(count, m.reg + m.registers);
        if (count > limit) {
            messages += "error: the constants need " + std::to_string(count) + " registers, the stage has " +
                        std::to_string(limit) + "\n";
            return false;
        }
        for (const Member& m : members) {
            // The flattened code addresses the float4 array by byte offset, so moving the offset
            // is what puts a constant into its register: register 2 becomes offset 32. This has to
            // be done before the GLSL is generated.
            m_glsl.set_member_decoration(block.base_type_id, m.index, spv::DecorationOffset, m.reg * 16);
            if (!m.active)
                continue;
            OsShaderConstant c = described[m.index];
            c.name = m.name;
            c.registerIndex = m.reg;
            c.registerCount = m.registers;
            out.push_back(c);
        }
        // The name has to equal payload.constantArray, which run sets from the same two constants.
        m_glsl.set_name(block.id, m_vertex ? kVertexConstants : kPixelConstants);
        m_glsl.set_name(block.base_type_id, m_vertex ? kVertexConstants : kPixelConstants);
        // Flattening requires one base type throughout the block, another reason why bool and int
        // globals are declared float and other types are refused above.
        m_glsl.flatten_buffer_block(block.id);
        // Flattening sizes the array from the block; trailing unread members
        // are part of it.
        return true;
    }

    // Places samplers as layoutConstants places constants: explicit registers first, then free
    // runs in declaration order. It renames them by register and fills both the constant table and
    // the payload's sampler list.
    bool layoutSamplers(const spirv_cross::ShaderResources& res, std::vector<OsShaderConstant>& out,
                        GpuShaderPayload& payload, std::string& messages)
    {
        if (!res.separate_images.empty() || !res.separate_samplers.empty() || !res.storage_images.empty() ||
            !res.storage_buffers.empty()) {
            messages += "error: only combined samplers are supported\n";
            return false;
        }
        // Declaration order decides the free registers.
        std::vector<spirv_cross::Resource> images(res.sampled_images.begin(), res.sampled_images.end());
        // A name that is not among the globals gets the position past the end and sorts last; the
        // stable sort keeps such names in the order in which they were listed.
        auto order = [this](const std::string& name) {
            const auto it = std::find(m_globals.begin(), m_globals.end(), name);
            return static_cast<size_t>(it - m_globals.begin());
        };
        std::stable_sort(images.begin(), images.end(),
                         [&](const spirv_cross::Resource& a, const spirv_cross::Resource& b) {
                             return order(a.name) < order(b.name);
                         });
        // An array of samplers takes one register per element.
        std::vector<u32> counts(images.size(), 1);
        for (size_t i = 0; i < images.size(); ++i) {
            const auto& t = m_glsl.get_type(images[i].type_id);
            if (t.array.empty())
                continue;
            // Only arrays of one dimension with a literal size from 1 to the register limit are
            // accepted, since the size becomes a run of registers.
            if (t.array.size() != 1 || !t.array_size_literal[0] || t.array[0] == 0 ||
                t.array[0] > kGpuShaderMaxSamplers) {
                messages += "error: sampler '" + images[i].name + "' is an array the sampler registers cannot hold\n";
                return false;
            }
            counts[i] = t.array[0];
        }
        std::vector<bool> used;
        // -1 marks a sampler without a register yet. The loop below settles the explicit ones
        // first, so that automatic ones cannot take their registers.
        std::vector<s64> regs(images.size(), -1);
        for (size_t i = 0; i < images.size(); ++i)
            if (const HlslRegisterBinding* b = findBinding(m_bindings, images[i].name, 's')) {
                // The range test comes first and in 64 bits; an array of 3 at s14 would end at 17.
                // Only when it passes are the registers compared with those already taken.
                bool free = u64(b->index) + counts[i] <= kGpuShaderMaxSamplers;
                for (u32 k = 0; free && k < counts[i]; ++k)
                    free = !(b->index + k < used.size() && used[b->index + k]);
                if (!free) {
                    messages += "error: sampler '" + images[i].name + "' has no free register s" +
                                std::to_string(b->index) + "\n";
                    return false;
                }
                regs[i] = b->index;
                mark(used, b->index, counts[i]);
            }
        for (size_t i = 0; i < images.size(); ++i) {
            const auto& r = images[i];
            if (regs[i] < 0) {
                regs[i] = firstFree(used, counts[i]);
                mark(used, static_cast<u32>(regs[i]), counts[i]);
            }
            // firstFree knows no upper limit, so its result is checked here.
            if (regs[i] + counts[i] > static_cast<s64>(kGpuShaderMaxSamplers)) {
                messages += "error: more than 16 samplers\n";
                return false;
            }
            const auto& t = m_glsl.get_type(r.type_id);
            OsShaderConstant c;
            c.name = r.name;
            c.parameterClass = OsShaderClass::Object;
            // Whatever is not a cube, 3D or 1D image is reported as a 2D sampler.
            c.type = t.image.dim == spv::DimCube ? OsShaderType::SamplerCube
                     : t.image.dim == spv::Dim3D ? OsShaderType::Sampler3D
                     : t.image.dim == spv::Dim1D ? OsShaderType::Sampler1D
                                                 : OsShaderType::Sampler2D;
            c.registerIndex = static_cast<u32>(regs[i]);
            c.registerCount = counts[i];
            out.push_back(c);
            std::string glslName = "kv_s" + std::to_string(regs[i]);
            m_glsl.set_name(r.id, glslName);
            // With the decorations gone the GLSL holds no unit numbers; the register of a sampler
            // is passed on through payload.samplers and its name.
            m_glsl.unset_decoration(r.id, spv::DecorationBinding);
            m_glsl.unset_decoration(r.id, spv::DecorationDescriptorSet);
            if (t.array.empty()) {
                payload.samplers.push_back({static_cast<u32>(regs[i]), glslName});
                continue;
            }
            // An array is one entry in the constant table but one per element in the payload: two
            // elements from register 3 on become kv_s3[0] at 3 and kv_s3[1] at 4.
            for (u32 k = 0; k < counts[i]; ++k)
                payload.samplers.push_back(
                    {static_cast<u32>(regs[i]) + k, glslName + "[" + std::to_string(k) + "]"});
        }
        // Sorted again because explicit registers need not follow the order of declaration.
        std::sort(payload.samplers.begin(), payload.samplers.end(),
                  [](const GpuShaderSampler& a, const GpuShaderSampler& b) { return a.reg < b.reg; });
        return true;
    }

    // The semantic as written in the source, digits and case included. It is empty when the
    // variable has no such decoration, and splitSemantic then fails.
    std::string semanticOf(u32 id) const { return m_glsl.get_decoration_string(id, spv::DecorationHlslSemanticGOOGLE); }

    bool nameInputs(const spirv_cross::ShaderResources& res, GpuShaderPayload& payload, std::string& messages)
    {
        for (const auto& r : res.stage_inputs) {
            std::string base;
            u32 index = 0;
            if (!splitSemantic(semanticOf(r.id), base, index)) {
                messages += "error: input '" + r.name + "' has no usable semantic\n";
                return false;
            }
            // Without locations GLSL matches a pixel input to a vertex output by name. nameOutputs
            // builds the same "kv_" name from the same base and index, so TEXCOORD3 is
            // kv_TEXCOORD3 on both sides.
            m_glsl.unset_decoration(r.id, spv::DecorationLocation);
            if (!m_vertex) {
                m_glsl.set_name(r.id, "kv_" + base + std::to_string(index));
                continue;
            }
            const UsageRow* row = nullptr;
            for (const UsageRow& u : kUsages)
                if (base == u.name)
                    row = &u;
            if (!row) {
                messages += "error: vertex input semantic '" + semanticOf(r.id) + "' is not supported\n";
                return false;
            }
            const std::string name = "kv_in_" + base + std::to_string(index);
            // Compares the finished names, so COLOR and COLOR0, which both have index 0, count as
            // the same input.
            for (const GpuShaderAttribute& a : payload.attributes)
                if (a.name == name) {
                    messages += "error: vertex input semantic '" + semanticOf(r.id) + "' is used twice\n";
                    return false;
                }
            m_glsl.set_name(r.id, name);
            payload.attributes.push_back({static_cast<u8>(row->usage), static_cast<u8>(index), name});
        }
        if (payload.attributes.size() > kGpuShaderMaxAttributes) {
            messages += "error: more than 16 vertex inputs\n";
            return false;
        }
        std::sort(payload.attributes.begin(), payload.attributes.end(),
                  [](const GpuShaderAttribute& a, const GpuShaderAttribute& b) {
                      // The usage index sits above the usage byte in the key, so it sorts first:
                      // usage 5 with index 0 gives 5 and comes before usage 0 with index 1, which
                      // gives 256.
                      return (a.usage | a.usageIndex << 8) < (b.usage | b.usageIndex << 8);
                  });
        return true;
    }

    // Position and depth are built-in variables by now and are not listed among the stage outputs,
    // so only ordinary outputs pass through here.
    bool nameOutputs(const spirv_cross::ShaderResources& res, std::string& messages)
    {
        for (const auto& r : res.stage_outputs) {
            std::string base;
            u32 index = 0;
            if (!splitSemantic(semanticOf(r.id), base, index)) {
                messages += "error: output '" + r.name + "' has no usable semantic\n";
                return false;
            }
            if (m_vertex) {
                m_glsl.unset_decoration(r.id, spv::DecorationLocation);
                m_glsl.set_name(r.id, "kv_" + base + std::to_string(index));
            } else {
                // The base is upper case already, so SV_Target matches as well. Both spellings get
                // the same output names.
                if (base != "COLOR" && base != "SV_TARGET") {
                    messages += "error: pixel output semantic '" + semanticOf(r.id) + "' is not supported\n";
                    return false;
                }
                // The semantic's index becomes the output location: COLOR1 is written to location
                // 1 and a plain COLOR to location 0.
                m_glsl.set_decoration(r.id, spv::DecorationLocation, index);
                m_glsl.set_name(r.id, "kv_out_COLOR" + std::to_string(index));
            }
        }
        return true;
    }

    spirv_cross::CompilerGLSL m_glsl;
    bool m_vertex;
    // These four refer to the lists in HlslPrepared and copy nothing; their entries are matched to
    // the module's variables by name.
    const std::vector<HlslRegisterBinding>& m_bindings;
    const std::vector<std::string>& m_globals;
    const std::vector<HlslNonFloatGlobal>& m_nonFloat;
    const std::vector<HlslInitialValue>& m_initial;
};

} // namespace

// The comparison is exact, case included. `vertex` is written only when the profile is found.
bool osShaderProfileKnown(const std::string& profile, bool& vertex)
{
    for (const ProfileRow& p : kProfiles)
        if (profile == p.name) {
            vertex = p.vertex;
            return true;
        }
    return false;
}

// Checks the request, expands the macros, prepares the text, makes SPIR-V in a child process and
// translates that to GLSL. It returns false at the first step that fails, with the reason in
// out.messages and with code and constants empty.
bool osCompileShader(const char* source, size_t length, const std::vector<OsShaderMacro>& macros,
                     const std::string& entry, const std::string& profile, OsShaderOutput& out)
{
    out.code.clear();
    out.constants.clear();
    out.messages.clear();
    bool vertex = false;
    if (!osShaderProfileKnown(profile, vertex)) {
        out.messages = "error: unknown profile '" + profile + "'\n";
        return false;
    }
    // Tested before the text is scanned or handed on, so an oversized source costs no work.
    if (length > kMaxSourceBytes) {
        out.messages = "error: the source is longer than " + std::to_string(kMaxSourceBytes) + " bytes\n";
        return false;
    }
    if (entry.empty()) {
        out.messages = "error: no entry function\n";
        return false;
    }
    // The front end recurses once per bracket level, before and after the
    // macros are expanded.
    if (!shapeAcceptable(source, length, out.messages))
        return false;
    std::string expanded;
    if (!preprocess(source, length, macros, entry, vertex, expanded, out.messages))
        return false;
    if (!shapeAcceptable(expanded.data(), expanded.size(), out.messages))
        return false;
    // Bindings and declarations come from the active text only.
    HlslPrepared prepared;
    // Yields the text for the front end together with the names, types and registers that the
    // Translator later matches to the module's variables.
    hlslPrepareSource(expanded.data(), expanded.size(), vertex, entry, prepared);
    if (!prepared.redeclared.empty()) {
        out.messages = "error: '" + prepared.redeclared + "' is declared again\n";
        return false;
    }
    // A missing entry is reported here by name, before a child process is started for the source.
    if (!prepared.entryFound) {
        out.messages = "error: entry function '" + entry + "' not found\n";
        return false;
    }
    std::vector<u32> spirv;
    if (!toSpirvIsolated(prepared.text, entry, vertex, spirv, out.messages))
        return false;
    GpuShaderPayload payload;
    std::vector<OsShaderConstant> constants;
    std::string messages;
    // The SPIR-V library reports errors by throwing, from the constructor as well as from compile,
    // so both stand inside the block.
    try {
        Translator t(std::move(spirv), vertex, prepared);
        if (!t.run(payload, constants, messages)) {
            out.messages += messages;
            return false;
        }
    } catch (const spirv_cross::CompilerError& e) {
        out.messages += std::string("error: ") + e.what() + "\n";
        return false;
    }
    if (!gpuEncodeShaderCode(payload, out.code)) {
        out.messages += "error: the compiled stage exceeds the code format's bounds\n";
        // Nothing the encoder may have written before it failed is left in the result.
        out.code.clear();
        return false;
    }
    out.constants = std::move(constants);
    return true;
}

namespace {

// Checks shared by both compile paths: the source's size and nesting.
bool sourceAcceptable(const char* source, size_t length, const std::string& entry, std::string& messages)
{
    if (length > kMaxSourceBytes) {
        messages = "error: the source is longer than " + std::to_string(kMaxSourceBytes) + " bytes\n";
        return false;
    }
    if (entry.empty()) {
        messages = "error: no entry function\n";
        return false;
    }
    return shapeAcceptable(source, length, messages);
}

// Kept apart from kProfiles, so each compile function accepts only its own profile names.
constexpr ProfileRow kD3D11Profiles[] = {
    {"vs_4_0_level_9_1", true}, {"ps_4_0_level_9_1", false}, {"vs_4_0", true}, {"ps_4_0", false}};

} // namespace

bool osShaderProfileKnownD3D11(const std::string& profile, bool& vertex)
{
    for (const ProfileRow& p : kD3D11Profiles)
        if (profile == p.name) {
            vertex = p.vertex;
            return true;
        }
    return false;
}

// Takes the same steps as osCompileShader up to the SPIR-V but returns the module itself as bytes.
// Names, registers and constants are not collected here; osReflectShaderD3D11 reads them from the
// module.
bool osCompileShaderD3D11(const char* source, size_t length, const std::vector<OsShaderMacro>& macros,
                          const std::string& entry, const std::string& profile, OsShaderD3D11Output& out)
{
    out.code.clear();
    out.messages.clear();
    bool vertex = false;
    if (!osShaderProfileKnownD3D11(profile, vertex)) {
        out.messages = "error: unknown profile '" + profile + "'\n";
        return false;
    }
    if (!sourceAcceptable(source, length, entry, out.messages))
        return false;
    std::string expanded;
    if (!preprocess(source, length, macros, entry, vertex, expanded, out.messages, kFlagsD3D11))
        return false;
    if (!shapeAcceptable(expanded.data(), expanded.size(), out.messages))
        return false;
    std::string blanked, redeclared;
    // Blanks technique blocks only. An entry that does not exist is therefore left for the front
    // end to report.
    hlslBlankTechniques(expanded.data(), expanded.size(), blanked, redeclared);
    if (!redeclared.empty()) {
        out.messages = "error: '" + redeclared + "' is declared again\n";
        return false;
    }
    std::vector<u32> spirv;
    if (!toSpirvIsolated(blanked, entry, vertex, spirv, out.messages, kFlagsD3D11))
        return false;
    // Stored low byte first whatever the host's order, the order in which osReflectShaderD3D11
    // joins the bytes again.
    out.code.resize(spirv.size() * 4);
    for (size_t i = 0; i < spirv.size(); ++i)
        for (int b = 0; b < 4; ++b)
            out.code[4 * i + size_t(b)] = u8(spirv[i] >> (8 * b));
    return true;
}

bool osReflectShaderD3D11(const u8* code, size_t length, OsShaderD3D11Reflection& out, std::string& error)
{
    out = {};
    // A SPIR-V header has five words, hence at least 20 bytes, and a module is a whole number of
    // 4-byte words. The upper limit is 64 MiB.
    if (!code || length < 20 || length % 4 != 0 || length > kMaxSourceBytes * 4) {
        error = "not a shader module";
        return false;
    }
    std::vector<u32> words(length / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = u32(code[4 * i]) | u32(code[4 * i + 1]) << 8 | u32(code[4 * i + 2]) << 16 | u32(code[4 * i + 3]) << 24;
    // The words were joined low byte first, so a module stored in the opposite byte order is
    // refused here too.
    if (words[0] != 0x07230203u) {
        error = "not a shader module";
        return false;
    }
    try {
        spirv_cross::Compiler c(std::move(words));
        // Called without an active set, so resources that the entry point does not read are listed
        // as well, unlike in Translator::run.
        const spirv_cross::ShaderResources res = c.get_shader_resources();
        // Buffers in the order of their ids, which follows the declarations.
        std::vector<spirv_cross::Resource> blocks(res.uniform_buffers.begin(), res.uniform_buffers.end());
        std::sort(blocks.begin(), blocks.end(),
                  [](const spirv_cross::Resource& a, const spirv_cross::Resource& b) { return a.id < b.id; });
        for (const auto& b : blocks) {
            OsShaderD3D11Buffer buffer;
            const spirv_cross::SPIRType& type = c.get_type(b.base_type_id);
            // The block's type name is preferred; the resource's own name stands in when that is
            // empty.
            buffer.name = c.get_name(b.base_type_id);
            if (buffer.name.empty())
                buffer.name = b.name;
            // Offsets and sizes are in bytes, as the module declares them; no registers are
            // assigned here.
            for (u32 i = 0; i < type.member_types.size(); ++i)
                buffer.variables.push_back({c.get_member_name(b.base_type_id, i), c.type_struct_member_offset(type, i),
                                            u32(c.get_declared_struct_member_size(type, i))});
            out.buffers.push_back(std::move(buffer));
        }
        auto resource = [&](const spirv_cross::Resource& r, bool sampler) {
            const spirv_cross::SPIRType& t = c.get_type(r.type_id);
            // The number of elements over the array dimensions, so [2][3] gives 6; a dimension of
            // 0 counts as 1.
            u32 count = 1;
            for (size_t k = 0; k < t.array.size(); ++k)
                count *= t.array[k] ? t.array[k] : 1;
            return OsShaderD3D11Resource{r.name, sampler, c.get_decoration(r.id, spv::DecorationBinding), count};
        };
        std::vector<OsShaderD3D11Resource> textures, samplers;
        for (const auto& r : res.separate_images)
            textures.push_back(resource(r, false));
        for (const auto& r : res.separate_samplers)
            samplers.push_back(resource(r, true));
        // A combined sampler of the older syntax is a texture and a sampler at one slot.
        for (const auto& r : res.sampled_images) {
            textures.push_back(resource(r, false));
            samplers.push_back(resource(r, true));
        }
        const auto byPoint = [](const OsShaderD3D11Resource& a, const OsShaderD3D11Resource& b) {
            return a.bindPoint < b.bindPoint;
        };
        // The stable sort keeps the order of listing for resources that share a bind point.
        // Textures and samplers are sorted apart, and the textures come first in the result.
        std::stable_sort(textures.begin(), textures.end(), byPoint);
        std::stable_sort(samplers.begin(), samplers.end(), byPoint);
        out.resources = std::move(textures);
        out.resources.insert(out.resources.end(), samplers.begin(), samplers.end());
    } catch (const spirv_cross::CompilerError& e) {
        // Drops what was gathered before the exception, so a failed call leaves an empty
        // reflection.
        out = {};
        error = e.what();
        return false;
    }
    return true;
}

} // namespace Qd
