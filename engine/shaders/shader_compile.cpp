/*
 * Answers compile requests for each target out of the process-wide cache. Each public compile
 * function hands its key fields and a callback to lookUp, which returns the stored entry or
 * appends a new one for the callback to fill; copyOut then copies the outcome to the caller. A
 * failed compile is stored like a good one, with messages and no code, so it is not tried again.
 * Effect sources take a path of their own: they are matched by their whole text, preprocessed,
 * parsed and kept in the cache's prepared list, and the caller gets pointers into the entry
 * instead of copies.
 */
#include "engine/shaders/shader_compile.h"

#include "engine/core/exception.h"
#include "engine/shaders/effect_parser.h"
#include "engine/shaders/preprocessor.h"

#include <cstring>

namespace Qd {

namespace {

// A null view becomes an empty string whatever its length says, so the compiler calls below can
// take any view.
std::string str(PureString s) { return std::string(s.data ? s.data : "", s.data ? static_cast<size_t>(s.length) : 0); }
String text(const std::string& s) { return String(PureString(s.data(), static_cast<s32>(s.size()))); }

// The common frame: look up, else append an entry with the key fields, let
// `compile` fill it, then copy the outcome out.
template <class Compile>
const ShaderProgramEntry& lookUp(ShaderTarget target, u32 key, PureString source, PureString entry,
                                 PureString profile, const std::vector<String>& macros, Compile compile)
{
    // The returned reference points into the target's vector and holds only until the next entry
    // is appended there, which is why each caller copies the outcome out at once.
    ShaderCache& cache = qdShaderCache();
    if (const ShaderProgramEntry* hit = cache.find(target, key, source, entry, profile, macros)) {
        ++cache.hits;
        return *hit;
    }
    ++cache.compiles;
    // Set before the compile runs, so a failed outcome also marks the cache as changed.
    cache.changed = true;
    auto& table = cache.table(target);
    table.emplace_back();
    ShaderProgramEntry& e = table.back();
    e.source = String(source);
    e.key = key;
    e.entry = String(entry);
    e.profile = String(profile);
    // Cafe requests come with an empty macro list, and the list of their entries stays empty.
    if (target != ShaderTarget::Cafe)
        e.macros = macros;
    // The callbacks passed in here append nothing to the table, so `e` is still in place when they
    // return.
    compile(e);
    return e;
}

// Assignment replaces whatever the caller's containers held. The two pointers may be null when the
// caller has no use for the lists; a Cafe request passes null for both.
void copyOut(const ShaderProgramEntry& e, std::vector<u8>& code, std::vector<ShaderConstantInfo>* parameters,
             std::vector<std::vector<u8>>* defaults, String& messages)
{
    code = e.code;
    if (parameters)
        *parameters = e.parameters;
    if (defaults)
        *defaults = e.defaults;
    messages = e.messages;
}

// Empty code is the sign of failure that callers test, as ShaderStage::create does. The lists are
// cleared with it, so a failed entry never carries half an outcome.
void fail(ShaderProgramEntry& e, const std::string& compilerText)
{
    e.messages = text("shader compile failed:\n" + compilerText);
    e.code.clear();
    e.parameters.clear();
    e.defaults.clear();
}

} // namespace

// Plain D3D9, Cell and Cafe add no definition of their own. Only the first "=" splits a text:
// "A=1=2" defines A as "1=2", "A=" defines A as an empty value, and "A" alone defines it as "1".
std::vector<OsShaderMacro> qdCompilerMacros(ShaderTarget target, const std::vector<String>& macros)
{
    std::vector<OsShaderMacro> out;
    if (target == ShaderTarget::Xbox360)
        out.push_back({"QD_XBOX360", "1"});
    else if (target == ShaderTarget::D3D9Retail)
        out.push_back({"QD_D3D9_RETAIL", "1"});
    else if (target == ShaderTarget::D3D11)
        out.push_back({"QD_D3D11", "1"});
    for (const String& m : macros) {
        const std::string s = str(m.view());
        const size_t eq = s.find('=');
        if (eq == std::string::npos)
            out.push_back({s, "1"});
        else
            out.push_back({s.substr(0, eq), s.substr(eq + 1)});
    }
    return out;
}

// Any other profile passes through unchanged, "vs_2_0" for example.
std::string qdD3D11Profile(PureString profile)
{
    const std::string p = str(profile);
    if (p == "vs_3_0")
        return "vs_4_0_level_9_1";
    if (p == "ps_3_0")
        return "ps_4_0_level_9_1";
    return p;
}

void qdCompileProgramD3D9(const std::vector<String>& macros, std::vector<u8>& code, D3D9CompileMode mode, u32 key,
                          std::vector<ShaderConstantInfo>& parameters, std::vector<std::vector<u8>>* defaults,
                          String& messages, PureString source, PureString entry, PureString profile)
{
    // A mode other than 1 or 2 counts as plain Direct3D 9. The mode picks the table as well as the
    // macros, so the same source compiled in two modes gives two entries.
    const ShaderTarget target = mode == D3D9CompileMode::Xbox360  ? ShaderTarget::Xbox360
                                : mode == D3D9CompileMode::Retail ? ShaderTarget::D3D9Retail
                                                                  : ShaderTarget::D3D9;
    const ShaderProgramEntry& e = lookUp(target, key, source, entry, profile, macros, [&](ShaderProgramEntry& n) {
        // Decided before the compiler is called; the stored failure then answers later requests of
        // the same key fields.
        if (target == ShaderTarget::Xbox360) {
            fail(n, "compiler library \"qd_win32_xbox360.dll\" not available\n");
            return;
        }
        OsShaderOutput out;
        const std::vector<OsShaderMacro> list = qdCompilerMacros(target, macros);
        if (!osCompileShader(source.data, source.data ? static_cast<size_t>(source.length) : 0, list, str(entry),
                             str(profile), out)) {
            fail(n, out.messages);
            return;
        }
        // Warnings of a good compile are kept in the entry, so a later hit returns them again.
        if (!out.messages.empty())
            n.messages = text("shader compile messages:\n" + out.messages);
        n.code = std::move(out.code);
        // Defaults are gathered even when this caller passed null for them, because a later hit on
        // the same entry may ask for them.
        qdReflectConstantTableD3D9(out.constants, n.parameters, &n.defaults);
    });
    copyOut(e, code, &parameters, defaults, messages);
}

void qdCompileProgramD3D11(std::vector<u8>& code, std::vector<ShaderConstantInfo>& parameters, PureString source,
                           u32 key, PureString entry, PureString profile, const std::vector<String>& macros,
                           std::vector<std::vector<u8>>* defaults, String& messages)
{
    // The profile is mapped only for the compiler call inside the callback. The entry keeps the
    // caller's own profile text, so lookups go on matching what callers pass.
    const ShaderProgramEntry& e = lookUp(ShaderTarget::D3D11, key, source, entry, profile, macros,
                                         [&](ShaderProgramEntry& n) {
                                             OsShaderD3D11Output out;
                                             const std::vector<OsShaderMacro> list =
                                                 qdCompilerMacros(ShaderTarget::D3D11, macros);
                                             if (!osCompileShaderD3D11(source.data,
                                                                       source.data ? size_t(source.length) : 0, list,
                                                                       str(entry), qdD3D11Profile(profile), out)) {
                                                 fail(n, out.messages);
                                                 return;
                                             }
                                             std::string error;
                                             // Reflection reads the compiled module, so it has to
                                             // come before the code is moved into the entry. Code
                                             // that compiles but does not reflect is stored as a
                                             // failure.
                                             if (!qdReflectShaderD3D11(out.code, n.parameters, &n.defaults, error)) {
                                                 fail(n, "error: the compiled code does not reflect: " + error + "\n");
                                                 return;
                                             }
                                             if (!out.messages.empty())
                                                 n.messages = text("shader compile messages:\n" + out.messages);
                                             n.code = std::move(out.code);
                                         });
    copyOut(e, code, &parameters, defaults, messages);
}

void qdCompileProgramCell(const std::vector<String>& macros, std::vector<u8>& code, PureString source, u32 key,
                          PureString entry, PureString profile, std::vector<ShaderConstantInfo>& parameters,
                          std::vector<std::vector<u8>>* defaults, String& messages)
{
    // The entry gets a message and nothing else, so the caller receives empty code and empty
    // lists.
    const ShaderProgramEntry& e =
        lookUp(ShaderTarget::Cell, key, source, entry, profile, macros,
               [](ShaderProgramEntry& n) { n.messages = text("CELL SDK not available"); });
    copyOut(e, code, &parameters, defaults, messages);
}

void qdCompileProgramCafe(std::vector<u8>& code, String& messages, PureString source, u32 key, PureString entry,
                          PureString profile)
{
    // The empty macro list matches lookUp, which stores none for this target.
    const ShaderProgramEntry& e =
        lookUp(ShaderTarget::Cafe, key, source, entry, profile, {},
               [](ShaderProgramEntry& n) { n.messages = text("Cafe SDK not available"); });
    copyOut(e, code, nullptr, nullptr, messages);
}

bool qdPrepareEffectSourceD3D9(const std::vector<SamplerStateList>*& samplers,
                               const std::vector<MaterialTechnique>*& techniques, PureString& expanded,
                               PureString source, PureString materialName, PureString sourceName, std::string* errors)
{
    (void)materialName;
    // Only the source text decides a match. The source name goes to the parse contexts alone, so a
    // repeated source returns the messages made under the name it was first prepared with.
    ShaderCache& cache = qdShaderCache();
    PreparedEffectSource* entry = nullptr;
    // The length test for zero keeps memcmp from being called with null pointers when both texts
    // are empty.
    for (PreparedEffectSource& p : cache.prepared)
        if (p.source.length == source.length &&
            (source.length == 0 || std::memcmp(p.source.data, source.data, static_cast<size_t>(source.length)) == 0)) {
            entry = &p;
            break;
        }
    if (!entry) {
        cache.prepared.emplace_back();
        entry = &cache.prepared.back();
        entry->source = String(PureString(source.data ? source.data : "", source.data ? source.length : 0));
        static const char* const kTargets[] = {"QD_XBOX360", "QD_WIIU", "QD_D3D11", "QD_GLSL",
                                               "QD_CgQdMaterial", "QD_PS3", "QD_PSP2", "QD_CTR"};
        PreprocessorNode root;
        ShaderParseContext pre(sourceName, 0);
        bool ok = false;
        try {
            // If this throws, the assignment never happens and `ok` stays false, so control goes
            // on to the branch that keeps the preprocessor's messages.
            ok = PreprocessorNode::parse(root, entry->source.view(), pre);
        } catch (const NumberParseException&) {
            pre.reportError("line number expected");
        }
        if (ok) {
            // The effect parser reads words, so a comment naming a technique
            // or a sampler would be read as one; comments go (their line
            // feeds kept for the messages' line numbers), as in the material
            // compile.
            PreprocessorNode::stripComments(root, true);
            // The target names are settled on the tree before it is simplified, and the text is
            // printed only after both steps, so the effect parser sees the result of all of them.
            for (const char* m : kTargets)
                PreprocessorNode::resolveMacro(root, false, true, PureString(m, static_cast<s32>(std::strlen(m))));
            PreprocessorNode::simplify(root);
            PreprocessorNode::printToText(root, entry->expanded);
            // A second context keeps the effect parser's messages apart from the preprocessor's;
            // the entry stores those of the last stage that ran.
            ShaderParseContext fx(sourceName, 0);
            try {
                ok = qdParseEffect(entry->samplers, entry->techniques, 0, entry->expanded.view(), fx);
            } catch (const NumberParseException&) {
                fx.reportError("line number expected");
                ok = false;
            }
            entry->errors = fx.errorText();
        } else {
            entry->errors = pre.errorText();
        }
        entry->ok = ok;
    }
    // Set on failure too, so the two pointers are never null after the call; the return value
    // tells whether the lists can be used.
    samplers = &entry->samplers;
    techniques = &entry->techniques;
    expanded = entry->expanded.view();
    if (errors)
        *errors = entry->errors;
    return entry->ok;
}

} // namespace Qd
