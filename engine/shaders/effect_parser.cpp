/*
 * Walks the effect text once with a cursor and turns sampler and technique declarations into
 * records, passing over other words. Words are runs of non-white characters, so punctuation splits
 * off only where a method tests or trims for it. State names are looked up in constant tables that
 * give a numeric id and the kind of value expected, and the converted pair is appended to the
 * current record. The state mode selects the table and the handling of ids below zero, which stand
 * for states that expand to other pairs or wait for the end of the pass. An error is reported at
 * the context's current line, and false is handed up through the callers to stop the walk.
 */
#include "engine/shaders/effect_parser.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Qd {

namespace {

// ---- state tables

enum class Kind : u8 {
    Bool,
    Comparison,
    Cull,
    // Takes true and false but stores cull codes: false gives 1 (None) and true gives 2 (Cw).
    CullEnable,
    BlendFactor,
    BlendOp,
    StencilOp,
    BlendPreset,
    Address,
    Filter,
    Integer,
    Float,
    // A fraction stored as a byte-scaled integer: 0.5 becomes 128.
    ByteFromFloat,
};

// One spelling of a value and the code stored for it. Lookups ignore case and take the first
// match, so several spellings may share a code.
struct Named {
    const char* name;
    u32 value;
};

constexpr Named kBool[] = {{"false", 0}, {"true", 1}};
constexpr Named kComparison[] = {{"Never", 1},   {"Less", 2},     {"Equal", 3},        {"LessEqual", 4},
                                 {"Greater", 5}, {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}};
// The literal word "<CullMode>" is accepted as a value too and stores the same code as Cw.
constexpr Named kCull[] = {{"None", 1}, {"Cw", 2}, {"Ccw", 3}, {"<CullMode>", 2}};
constexpr Named kCullEnable[] = {{"false", 1}, {"true", 2}};
constexpr Named kBlendFactor[] = {
    {"Zero", 1},           {"One", 2},           {"SrcColor", 3},      {"InvSrcColor", 4},     {"SrcAlpha", 5},
    {"InvSrcAlpha", 6},    {"DestAlpha", 7},     {"InvDestAlpha", 8},  {"DestColor", 9},       {"InvDestColor", 10},
    {"SrcAlphaSat", 11},   {"BothSrcAlpha", 12}, {"BothInvSrcAlpha", 13}, {"BlendFactor", 14}, {"InvBlendFactor", 15},
    {"SrcColor2", 16},     {"InvSrcColor2", 17}, {"ConstantAlpha", 18}, {"InvConstantAlpha", 19}};
constexpr Named kBlendOp[] = {{"Add", 1}, {"Subtract", 2}, {"Min", 3}, {"Max", 4}, {"RevSubtract", 5}};
constexpr Named kStencilOp[] = {{"Keep", 1},   {"Zero", 2},   {"Replace", 3}, {"IncrSat", 4},
                                {"DecrSat", 5}, {"Invert", 6}, {"Incr", 7},    {"Decr", 8}};
constexpr Named kBlendPreset[] = {{"none", 0}, {"blend", 1}, {"add", 2}, {"sub", 3}, {"mul", 4}};
constexpr Named kAddress[] = {{"Wrap", 1},       {"Mirror", 2},     {"Clamp", 3},
                              {"Border", 4},     {"MirrorOnce", 5}, {"BorderHalf", 6},
                              {"MirrorOnceBorderHalf", 7}, {"MirrorOnceBorder", 8}};
constexpr Named kFilter[] = {{"None", 1}, {"Point", 2}, {"Linear", 3}, {"Anisotropic", 4}};

// These are OpenGL's own blend constants. All of them fit in 16 bits, which lets mode1State pack a
// source and a destination factor into one u32.
constexpr Named kGlBlendFactor[] = {
    {"Zero", 0},          {"One", 1},                    {"SrcColor", 768},      {"OneMinusSrcColor", 769},
    {"SrcAlpha", 770},    {"OneMinusSrcAlpha", 771},     {"DstAlpha", 772},      {"OneMinusDstAlpha", 773},
    {"DstColor", 774},    {"OneMinusDestColor", 775},    {"SrcAlphaSaturate", 776}, {"ConstantColor", 32769},
    {"OneMinusConstantColor", 32770}, {"ConstantAlpha", 32771}, {"OneMinusConstantAlpha", 32772}};
// Numbered from 0, one below kComparison, so a code fits in the low three bits of the alpha test
// pair.
constexpr Named kGlComparison[] = {{"Never", 0},   {"Less", 1},     {"Equal", 2},  {"LEqual", 3},
                                   {"Greater", 4}, {"NotEqual", 5}, {"GEqual", 6}, {"Always", 7}};

// An id of zero or more is stored as it stands in the pair. A negative id is a private code of its
// table, acted on by mode0State or mode1State: -2 means depth test in one table and alpha
// reference in the other.
struct StateRow {
    const char* name;
    s32 id;
    Kind kind;
};

// The Qd names at the end are aliases that mostly write the ids of rows above, such as
// QdDepthWriteEnable and ZWriteEnable both giving 3. Spellings must stay unique in the table
// because the first match wins.
constexpr StateRow kMode0States[] = {
    {"ZEnable", 1, Kind::Bool},
    {"ZFunc", 2, Kind::Comparison},
    {"ZWriteEnable", 3, Kind::Bool},
    {"CullMode", 4, Kind::Cull},
    {"AlphaBlendEnable", 5, Kind::Bool},
    {"BlendFactor", 6, Kind::Integer},
    {"SrcBlend", 7, Kind::BlendFactor},
    {"DestBlend", 8, Kind::BlendFactor},
    {"BlendOp", 9, Kind::BlendOp},
    {"SeparateAlphaBlendEnable", 10, Kind::Bool},
    {"SrcBlendAlpha", 11, Kind::BlendFactor},
    {"DestBlendAlpha", 12, Kind::BlendFactor},
    {"BlendOpAlpha", 13, Kind::BlendOp},
    {"AlphaTestEnable", 14, Kind::Bool},
    {"AlphaRef", 15, Kind::Integer},
    {"AlphaFunc", 16, Kind::Comparison},
    {"StencilEnable", 17, Kind::Bool},
    {"TwoSidedStencilMode", 18, Kind::Bool},
    {"StencilFail", 19, Kind::StencilOp},
    {"StencilZFail", 20, Kind::StencilOp},
    {"StencilPass", 21, Kind::StencilOp},
    {"StencilFunc", 22, Kind::Comparison},
    {"StencilRef", 23, Kind::Integer},
    {"StencilMask", 24, Kind::Integer},
    {"StencilWriteMask", 25, Kind::Integer},
    {"CcwStencilFail", 26, Kind::StencilOp},
    {"CcwStencilZFail", 27, Kind::StencilOp},
    {"CcwStencilPass", 28, Kind::StencilOp},
    {"CcwStencilFunc", 29, Kind::Comparison},
    {"CcwStencilRef", 30, Kind::Integer},
    {"CcwStencilMask", 31, Kind::Integer},
    {"CcwStencilWriteMask", 32, Kind::Integer},
    {"ColorWriteEnable", 33, Kind::Bool},
    {"QdDepthWriteEnable", 3, Kind::Bool},
    {"QdDepthTestEnable", -2, Kind::Bool},
    {"QdCullFaceEnable", 4, Kind::CullEnable},
    {"QdBlend", -1, Kind::BlendPreset},
    {"QdAlphaRef", 15, Kind::ByteFromFloat},
    {"QdAlphaFunc", 16, Kind::Comparison},
};

constexpr StateRow kMode1States[] = {
    {"CullFaceEnable", 1, Kind::Bool},     {"DepthTestEnable", 2, Kind::Bool},    {"DepthMask", 3, Kind::Bool},
    {"BlendEnable", 4, Kind::Bool},        {"AlphaTestEnable", 5, Kind::Bool},    {"QdCullFaceEnable", 1, Kind::Bool},
    {"QdDepthWriteEnable", 3, Kind::Bool}, {"QdDepthTestEnable", 2, Kind::Bool},  {"QdBlend", -1, Kind::BlendPreset},
    {"QdAlphaRef", -2, Kind::Float},       {"QdAlphaFunc", -3, Kind::Comparison},
};

// The ids here are all positive, and sampler() relies on that: it stores them without the check
// for negative codes.
constexpr StateRow kSamplerStates[] = {
    {"AddressU", 1, Kind::Address},   {"AddressV", 2, Kind::Address},   {"AddressW", 3, Kind::Address},
    {"MagFilter", 4, Kind::Filter},   {"MinFilter", 5, Kind::Filter},   {"MipFilter", 6, Kind::Filter},
    {"MipMapLodBias", 7, Kind::Float}, {"MaxMipLevel", 8, Kind::Integer}, {"MaxAnisotropy", 9, Kind::Integer},
};

// Pairs of the blend presets none, blend, add, sub, mul.
constexpr StatePair kMode0Presets[5][4] = {
    {{5, 0}},
    {{5, 1}, {7, 5}, {8, 6}, {9, 1}},
    {{5, 1}, {7, 5}, {8, 2}, {9, 1}},
    {{5, 1}, {7, 5}, {8, 2}, {9, 5}},
    {{5, 1}, {7, 9}, {8, 1}, {9, 1}},
};
// Id 6 holds the source factor in the upper 16 bits and the destination in the lower: 0x03020303
// is 770 and 771, SrcAlpha and OneMinusSrcAlpha. Slots left out have id 0 and are skipped when the
// preset is expanded, so 0 can't be used as a real id here.
constexpr StatePair kMode1Presets[5][2] = {
    {{4, 0}},
    {{4, 1}, {6, 0x03020303}},
    {{4, 1}, {6, 0x03020001}},
    {{4, 1}, {6, 0x03020001}},
    {{4, 1}, {6, 0x03060000}},
};

// Folds ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalAnyCase(PureString a, const char* b)
{
    const size_t n = std::strlen(b);
    // The sign is tested before the cast, as a negative length would turn into a huge size_t.
    if (a.length < 0 || static_cast<size_t>(a.length) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a.data[i]) != lower(b[i]))
            return false;
    return true;
}

bool equalExact(PureString a, const char* b)
{
    const size_t n = std::strlen(b);
    return a.length >= 0 && static_cast<size_t>(a.length) == n && std::memcmp(a.data, b, n) == 0;
}

// Returns a pointer into the constant table, or null when no row matches; callers turn null into
// an error that quotes the word.
template <size_t N> const Named* findNamed(const Named (&rows)[N], PureString word)
{
    for (const Named& r : rows)
        if (equalAnyCase(word, r.name))
            return &r;
    return nullptr;
}

// A null data pointer gives an empty string, since std::string must not be built from null.
std::string str(PureString s) { return std::string(s.data ? s.data : "", s.data ? static_cast<size_t>(s.length) : 0); }

u32 floatBits(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// ---- the cursor

class Effect {
public:
    // Keeps pointers into the text and a reference to the context, so both must outlive the
    // object. A negative length counts as empty text.
    Effect(PureString text, s32 mode, ShaderParseContext& context)
        : m_p(text.data), m_end(text.data + (text.length > 0 ? text.length : 0)), m_mode(mode), m_ctx(context)
    {
    }

    bool parse(std::vector<SamplerStateList>& samplers, std::vector<MaterialTechnique>& techniques)
    {
        // Counts the techniques of this text, not the size of the array, so the positions start at
        // 0 even if the caller's array already holds some.
        u32 found = 0;
        for (;;) {
            skipWhitespace();
            if (m_p >= m_end)
                break;
            // Tested before word() is called, which would take "#line" as an ordinary word to pass
            // over and leave the context's file and line unchanged.
            if (startsWith("#line ")) {
                lineDirective();
                continue;
            }
            const PureString w = word();
            if (equalAnyCase(w, "sampler") || equalAnyCase(w, "sampler2D") || equalAnyCase(w, "sampler3D") ||
                equalAnyCase(w, "samplerCUBE")) {
                // The record goes into the array first and is filled in place, so a failure leaves
                // it there half filled.
                samplers.emplace_back();
                if (!sampler(samplers.back()))
                    return false;
            } else if (equalAnyCase(w, "technique")) {
                techniques.emplace_back();
                if (!technique(techniques.back(), found))
                    return false;
                ++found;
            }
        }
        if (found == 0)
            return error("no techniques found");
        return true;
    }

private:
    // Returns false so that a caller can report and leave in one statement.
    bool error(const std::string& message)
    {
        qdReportParseError(message, m_ctx);
        return false;
    }

    static bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The usual place where line feeds are counted: words end before white space, so the feeds
    // between them come through here. Code that moves m_p over a line feed by other means has to
    // count it itself.
    void skipWhitespace()
    {
        while (m_p < m_end && white(*m_p)) {
            if (*m_p == '\n')
                m_ctx.countLine();
            ++m_p;
        }
    }

    // Stops at a line feed and so needs no counting; lineDirective() uses it to stay on its own
    // line.
    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t'))
            ++m_p;
    }

    bool startsWith(const char* s) const
    {
        // The remaining length is compared first so that memcmp doesn't read past the end of the
        // text.
        const size_t n = std::strlen(s);
        return static_cast<size_t>(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }

    // The next run of non-white characters after white space; empty at the end.
    PureString word()
    {
        skipWhitespace();
        const char* b = m_p;
        while (m_p < m_end && !white(*m_p))
            ++m_p;
        return PureString(b, static_cast<s32>(m_p - b));
    }

    // Removes a trailing ';' and tells whether there was one.
    static bool dropSemicolon(PureString& w)
    {
        // "true;" becomes "true". A lone ";" becomes an empty word and still returns true.
        if (w.length > 0 && w.data[w.length - 1] == ';') {
            --w.length;
            return true;
        }
        return false;
    }

    // The number and name are read from the directive's own line; a line
    // without a number is refused as a number that does not parse.
    void lineDirective()
    {
        // Steps over the six characters of "#line " that parse() has just matched.
        m_p += 6;
        const char* lf = m_p;
        while (lf < m_end && *lf != '\n')
            ++lf;
        skipBlanks();
        if (m_p > lf)
            m_p = lf;
        PureString rest(m_p, static_cast<s32>(lf - m_p));
        PureString after;
        // Reads the leading number and leaves what follows it in after; for 12 "a.fx" that is the
        // blank and the quoted name.
        const s32 n = rest.parseIntPrefix(after);
        PureString line = after;
        while (line.length > 0 && (line.data[0] == ' ' || line.data[0] == '\t')) {
            ++line.data;
            --line.length;
        }
        // Its line feed is consumed but not counted.
        m_p = lf < m_end ? lf + 1 : m_end;
        // The carriage return has to go before the quotes are looked at, or the closing quote
        // would not be the last character.
        if (line.length > 0 && line.data[line.length - 1] == '\r')
            --line.length;
        if (line.length > 0 && line.data[0] == '"') {
            ++line.data;
            --line.length;
        }
        if (line.length > 0 && line.data[line.length - 1] == '"')
            --line.length;
        // With nothing after the number the name is empty, so the context's file name is cleared.
        m_ctx.setFileName(PureString(line.data ? line.data : "", line.length));
        m_ctx.setLine(n);
    }

    // Called when the value word did not carry its own ';', as in "true ;". The ';' must then
    // stand as a word of its own.
    bool expectSemicolon()
    {
        if (!equalExact(word(), ";"))
            return error("';' expected");
        return true;
    }

    // Whether an annotation block sets "bool NAME = true".
    static bool annotationIsTrue(PureString block, const char* name)
    {
        const std::string_view text(block.data, size_t(block.length));
        const std::string_view key(name);
        // Goes through each place the name occurs, since an early hit may be part of a longer word
        // or be set to something else.
        for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
            // Keeps "unfaded" from matching inside "notunfaded". A longer name such as
            // "unfadedMap" drops out below, where the next character is not '='. The type word
            // before the name is not looked at.
            const bool startsWord = at == 0 || !(std::isalnum(u8(text[at - 1])) || text[at - 1] == '_');
            size_t i = at + key.size();
            auto skip = [&] {
                while (i < text.size() && std::isspace(u8(text[i])))
                    ++i;
            };
            skip();
            if (!startsWord || i >= text.size() || text[i] != '=')
                continue;
            ++i;
            skip();
            // The case must match, and "true" must not run on into a letter or digit: "true;" is
            // accepted, "trueish" is not.
            if (text.substr(i, 4) == "true" && (i + 4 == text.size() || !std::isalnum(u8(text[i + 4]))))
                return true;
        }
        return false;
    }

    // Reads NAME, an optional <annotations> block, then '{', one or more passes and '}'. The
    // position is the technique's index in this text, counted by parse().
    bool technique(MaterialTechnique& t, u32 position)
    {
        skipWhitespace();
        const PureString name = word();
        if (name.length == 0)
            return error("technique name expected");
        t.name = str(name);
        skipWhitespace();
        u32 annotated = 0;
        if (startsWith("<")) {
            // The block ends at the first '>', wherever that stands, so an annotation value can't
            // contain one.
            const char* q = m_p;
            while (q < m_end && *q != '>')
                ++q;
            if (q >= m_end)
                return error("annotation parse error");
            // The cursor jumps over the block without skipWhitespace(), so its line feeds are
            // counted here to keep later error lines right.
            for (const char* c = m_p; c < q; ++c)
                if (*c == '\n')
                    m_ctx.countLine();
            if (annotationIsTrue(PureString(m_p, s32(q - m_p)), "opaqueWhenSolid"))
                annotated |= kMaterialTechniqueOpaqueWhenSolid;
            if (annotationIsTrue(PureString(m_p, s32(q - m_p)), "reflection"))
                annotated |= kMaterialTechniqueReflection;
            if (annotationIsTrue(PureString(m_p, s32(q - m_p)), "unfaded"))
                annotated |= kMaterialTechniqueUnfaded;
            if (annotationIsTrue(PureString(m_p, s32(q - m_p)), "untinted"))
                annotated |= kMaterialTechniqueUntinted;
            m_p = q + 1;
        }
        if (!equalExact(word(), "{"))
            return error("'{' expected");
        for (;;) {
            skipWhitespace();
            // Tests a prefix and not a whole word; what follows the four letters is read as the
            // pass name.
            if (!startsWith("pass"))
                break;
            m_p += 4;
            t.passes.emplace_back();
            if (!pass(t.passes.back()))
                return false;
        }
        // Tested with startsWith, so "};" works as well: the ';' left behind is passed over by
        // parse() as an unknown word.
        if (!startsWith("}"))
            return error("pass or '}' expected");
        ++m_p;
        if (t.passes.empty())
            return error("no passes found");
        // Set at the end, so a technique that failed to parse keeps flags of 0.
        t.flags = annotated;
        // Fills all 16 entries with the low byte of the position: the third technique gets 2 in
        // each entry, and position 256 would give 0 again.
        std::memset(t.variants, static_cast<u8>(position & 0xFF), sizeof t.variants);
        return true;
    }

    bool pass(MaterialPass& p)
    {
        const PureString name = word();
        if (name.length == 0)
            return error("pass name expected");
        p.name = str(name);
        if (!equalExact(word(), "{"))
            return error("'{' expected");
        // Collected locally and moved into the pass at its '}', so a failed pass has no render
        // states even if its names and shader entries are already set.
        std::vector<StatePair> pairs;
        // Defaults for whichever half of the alpha test the pass leaves out: a reference of 0.5
        // and Greater, which is 5 in kComparison.
        u32 alphaRef = floatBits(0.5f), alphaFunc = 5;
        bool refGiven = false, funcGiven = false;
        for (;;) {
            skipWhitespace();
            if (startsWith("}")) {
                ++m_p;
                break;
            }
            // The name runs up to white space, so a blank is needed before '='. None is needed
            // after it, because '=' is taken as a single character.
            const PureString state = word();
            if (state.length == 0)
                return error("<state> expected");
            skipWhitespace();
            if (!startsWith("="))
                return error("'=' expected");
            ++m_p;
            // Tells whether the value already took its ';' along. If it stays false, a ';' word
            // must follow the value.
            bool ended = false;
            if (equalAnyCase(state, "VertexShader") || equalAnyCase(state, "PixelShader")) {
                const bool vertex = equalAnyCase(state, "VertexShader");
                const PureString w = word();
                // NULL leaves both strings empty, which also replaces what an earlier assignment
                // in the same pass had set.
                std::string entry, profile;
                if (equalAnyCase(w, "compile")) {
                    const PureString prof = word();
                    if (prof.length == 0)
                        return error("<profile> expected");
                    PureString fn = word();
                    ended = dropSemicolon(fn);
                    if (fn.length == 0)
                        return error("<functionname> expected");
                    // Takes off an empty argument list: for "compile vs_3_0 main();" the word
                    // "main();" has lost its ';' above and becomes "main" here.
                    if (fn.length >= 2 && fn.data[fn.length - 2] == '(' && fn.data[fn.length - 1] == ')')
                        fn.length -= 2;
                    entry = str(fn);
                    profile = str(prof);
                } else if (equalAnyCase(w, "NULL;")) {
                    ended = true;
                } else if (!equalAnyCase(w, "NULL")) {
                    return error("'compile' or 'NULL' expected");
                }
                (vertex ? p.vertexEntry : p.pixelEntry) = entry;
                (vertex ? p.vertexProfile : p.pixelProfile) = profile;
            } else if (m_mode == 0) {
                if (!mode0State(state, pairs, ended))
                    return false;
            } else {
                if (!mode1State(state, pairs, ended, alphaRef, refGiven, alphaFunc, funcGiven))
                    return false;
            }
            if (!ended && !expectSemicolon())
                return false;
        }
        // QdAlphaRef and QdAlphaFunc may come in either order or alone, so their shared pair is
        // built after the loop. The comparison code less 1 fills the low three bits and the
        // reference's float bits the rest. QdAlphaRef = 0.25 alone gives 0x3E800000 with Greater
        // as 4, so 0x3E800004.
        if (m_mode == 1 && (refGiven || funcGiven))
            pairs.push_back({8, (alphaFunc - 1) | (alphaRef & ~7u)});
        p.renderStates = std::move(pairs);
        return true;
    }

    // Finds the row of a state, reads its value word and converts it by the row's kind. When it
    // returns true, row is not null, out holds the code and ended tells whether the word carried
    // its ';'.
    template <size_t N> bool value(const StateRow (&table)[N], PureString state, const StateRow*& row, u32& out,
                                   bool& ended)
    {
        row = nullptr;
        for (const StateRow& r : table)
            if (equalAnyCase(state, r.name)) {
                row = &r;
                break;
            }
        if (!row)
            return error("unknown state '" + str(state) + "'");
        PureString w = word();
        if (w.length == 0)
            return error("<value> expected");
        // The ';' must be gone before the conversion, as "true;" matches no table name and "3;" is
        // not an integer.
        ended = dropSemicolon(w);
        return convert(row->kind, w, out);
    }

    // Gives the u32 stored for a word. On an error out is left as it was.
    bool convert(Kind kind, PureString w, u32& out)
    {
        switch (kind) {
        case Kind::Integer:
            if (!w.isInt())
                return error("<integer> expected");
            // A negative number wraps: -1 is stored as 0xFFFFFFFF.
            out = static_cast<u32>(w.toInt());
            return true;
        case Kind::Float:
            if (!w.isDouble())
                return error("<float> expected");
            // The bit pattern is stored, not a rounded number, so 0.5 becomes 0x3F000000.
            out = floatBits(static_cast<float>(w.toDouble()));
            return true;
        case Kind::ByteFromFloat: {
            if (!w.isDouble())
                return error("<float> expected");
            const float x = static_cast<float>(w.toDouble());
            // Rounds to the nearest whole number: 0.25 gives 63.75 + 0.5, so 64. The result is not
            // limited to a byte, and 2.0 gives 510. A NaN fails the >= test below and takes the
            // lower limit.
            double v = std::floor(static_cast<double>(x * 255.0f + 0.5f));
            // Out-of-range and non-finite inputs saturate instead of
            // overflowing the conversion.
            if (!(v >= -2147483648.0))
                v = -2147483648.0;
            if (v > 2147483647.0)
                v = 2147483647.0;
            // Goes through s32 because converting a negative double straight to an unsigned type
            // is undefined.
            out = static_cast<u32>(static_cast<s32>(v));
            return true;
        }
        default:
            break;
        }
        // The kinds left over are words from a table, each kind with its own.
        const Named* found = nullptr;
        switch (kind) {
        case Kind::Bool: found = findNamed(kBool, w); break;
        case Kind::Comparison: found = findNamed(kComparison, w); break;
        case Kind::Cull: found = findNamed(kCull, w); break;
        case Kind::CullEnable: found = findNamed(kCullEnable, w); break;
        case Kind::BlendFactor: found = findNamed(kBlendFactor, w); break;
        case Kind::BlendOp: found = findNamed(kBlendOp, w); break;
        case Kind::StencilOp: found = findNamed(kStencilOp, w); break;
        case Kind::BlendPreset: found = findNamed(kBlendPreset, w); break;
        case Kind::Address: found = findNamed(kAddress, w); break;
        case Kind::Filter: found = findNamed(kFilter, w); break;
        default: break;
        }
        if (!found)
            return error("unknown value '" + str(w) + "'");
        out = found->value;
        return true;
    }

    bool mode0State(PureString state, std::vector<StatePair>& pairs, bool& ended)
    {
        const StateRow* row = nullptr;
        u32 v = 0;
        if (!value(kMode0States, state, row, v, ended))
            return false;
        if (row->id >= 0) {
            pairs.push_back({static_cast<u32>(row->id), v});
            // A cull pair, from CullMode or QdCullFaceEnable, is moved to the front by a swap. The
            // pair that was first goes to the end: a, b, cull becomes cull, b, a.
            if (row->id == 4)
                std::swap(pairs.front(), pairs.back());
        } else if (row->id == -1) {
            // The value comes from kBlendPreset and is thus 0 to 4, within the preset table.
            // "blend" appends {5, 1}, {7, 5}, {8, 6} and {9, 1}.
            for (const StatePair& s : kMode0Presets[v])
                if (s.id != 0)
                    pairs.push_back(s);
        } else {
            // The depth test is expressed through ZFunc (id 2): false stores Always (8) and true
            // LessEqual (4). ZEnable is not touched.
            pairs.push_back({2, v == 0 ? 8u : 4u});
        }
        return true;
    }

    // Reads TYPE(a, b) and returns the two parts as views into the text. Blanks after '(' and ','
    // are dropped, while those before ',' and ')' stay in the part. The type must match in case.
    bool pair(const char* type, PureString& a, PureString& b)
    {
        skipWhitespace();
        if (!startsWith(type))
            return error("'" + std::string(type) + "' expected");
        m_p += std::strlen(type);
        skipWhitespace();
        if (!startsWith("("))
            return error("'(' expected");
        ++m_p;
        skipWhitespace();
        const char* c = m_p;
        while (c < m_end && *c != ',')
            ++c;
        if (c >= m_end)
            return error("',' expected");
        a = PureString(m_p, static_cast<s32>(c - m_p));
        m_p = c + 1;
        skipWhitespace();
        c = m_p;
        while (c < m_end && *c != ')')
            ++c;
        if (c >= m_end)
            return error("')' expected");
        b = PureString(m_p, static_cast<s32>(c - m_p));
        m_p = c + 1;
        return true;
    }

    bool mode1State(PureString state, std::vector<StatePair>& pairs, bool& ended, u32& alphaRef, bool& refGiven,
                    u32& alphaFunc, bool& funcGiven)
    {
        // BlendFunc, DepthFunc and AlphaFunc have value forms of their own that the table can't
        // describe, so they are tried before it.
        if (equalAnyCase(state, "BlendFunc")) {
            PureString a, b;
            if (!pair("int2", a, b))
                return false;
            const Named* fa = findNamed(kGlBlendFactor, a);
            if (!fa)
                return error("invalid BlendFunc '" + str(a) + "'\n");
            const Named* fb = findNamed(kGlBlendFactor, b);
            if (!fb)
                return error("invalid BlendFunc '" + str(b) + "'\n");
            // int2(SrcAlpha, OneMinusSrcAlpha) gives 770 * 65536 + 771 = 0x03020303, the same
            // value as the "blend" preset.
            pairs.push_back({6, fa->value * 65536u + fb->value});
            // ended stays false because pair() stops right after ')', so pass() goes on to read
            // the ';'.
            return true;
        }
        if (equalAnyCase(state, "DepthFunc")) {
            PureString w = word();
            if (w.length == 0)
                return error("DepthFunc expected\n");
            ended = dropSemicolon(w);
            const Named* f = findNamed(kGlComparison, w);
            if (!f)
                return error("invalid DepthFunc '" + str(w) + "'\n");
            pairs.push_back({7, f->value});
            return true;
        }
        if (equalAnyCase(state, "AlphaFunc")) {
            PureString f, r;
            if (!pair("float2", f, r))
                return false;
            const Named* cmp = findNamed(kGlComparison, f);
            if (!cmp)
                return error("invalid " + str(state) + " '" + str(f) + "'\n");
            if (!r.isDouble())
                return error("float expected instead of '" + str(r) + "'\n");
            // float2(Greater, 0.5) gives 4 | 0x3F000000 = 0x3F000004. Clearing the low three bits
            // makes room for the comparison and costs the reference only the end of its mantissa.
            pairs.push_back({8, cmp->value | (floatBits(static_cast<float>(r.toDouble())) & ~7u)});
            return true;
        }
        const StateRow* row = nullptr;
        u32 v = 0;
        if (!value(kMode1States, state, row, v, ended))
            return false;
        if (row->id >= 0) {
            pairs.push_back({static_cast<u32>(row->id), v});
        } else if (row->id == -1) {
            for (const StatePair& s : kMode1Presets[v])
                if (s.id != 0)
                    pairs.push_back(s);
        } else if (row->id == -2) {
            // Kept until the end of the pass, where it is joined with the comparison into one
            // pair.
            alphaRef = v;
            refGiven = true;
        } else {
            alphaFunc = v;
            funcGiven = true;
        }
        return true;
    }

    // Accepts "NAME;", "NAME ;" and "NAME = sampler_state { ... }". A ';' after the closing brace
    // is left for parse() to pass over.
    bool sampler(SamplerStateList& list)
    {
        PureString name = word();
        if (name.length == 0)
            return error("sampler name expected");
        if (dropSemicolon(name)) {
            list.name = str(name);
            return true;
        }
        list.name = str(name);
        PureString w = word();
        if (equalExact(w, ";"))
            return true;
        if (!equalExact(w, "="))
            return error("'=' expected");
        if (!equalExact(word(), "sampler_state"))
            return error("sampler_state expected");
        if (!equalExact(word(), "{"))
            return error("'{' expected");
        for (;;) {
            skipWhitespace();
            if (startsWith("}")) {
                ++m_p;
                return true;
            }
            const PureString state = word();
            if (state.length == 0)
                return error("<state> expected");
            skipWhitespace();
            if (!startsWith("="))
                return error("'=' expected");
            ++m_p;
            // The texture value must be there and be ended by ';', but it is not recorded in the
            // list.
            if (equalAnyCase(state, "texture")) {
                PureString v = word();
                if (v.length == 0)
                    return error("texture expected");
                if (!dropSemicolon(v) && !expectSemicolon())
                    return false;
                continue;
            }
            const StateRow* row = nullptr;
            u32 v = 0;
            bool ended = false;
            if (!value(kSamplerStates, state, row, v, ended))
                return false;
            list.pairs.push_back({static_cast<u32>(row->id), v});
            if (!ended && !expectSemicolon())
                return false;
        }
    }

    // The read position. It moves forward only and must not pass m_end, on which the
    // remaining-length test in startsWith() depends.
    const char* m_p;
    const char* m_end;
    // 0 takes the Direct3D style states and any other value the GL style ones.
    s32 m_mode;
    ShaderParseContext& m_ctx;
};

} // namespace

// Appends to both arrays without clearing them. Names are copied into the records, so the text is
// needed only during the call.
bool qdParseEffect(std::vector<SamplerStateList>& samplers, std::vector<MaterialTechnique>& techniques, s32 stateMode,
                   PureString text, ShaderParseContext& context)
{
    return Effect(text, stateMode, context).parse(samplers, techniques);
}

} // namespace Qd
