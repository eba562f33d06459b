/*
 * Turns HLSL effect source into text a shader front end accepts, and collects what the removed
 * parts said: register bindings, initial values, global names. A Pass splits the text into tokens
 * that are byte ranges of the source; scanTopLevel and then rewriteOutputs read those tokens and
 * queue edits, and apply makes them all at the end, so no offset shifts while the scans run.
 * Removed text becomes spaces with its line feeds kept, so later lines keep their numbers.
 * hlslBlankTechniques runs the same pass reduced to techniques. The two measuring functions use no
 * tokens: they walk raw characters and share only the skipping of comments and strings.
 */
#include "os/shader/hlsl_source.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace Qd {

namespace {

enum class Tok : u8 { Ident, Number, String, Punct };

// A half-open byte range [begin, end) of the source. Tokens hold no text of their own, so they
// mean something only together with the string they were cut from.
struct Token {
    Tok kind;
    size_t begin;
    size_t end;
};

bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// ASCII only and independent of the locale, unlike std::tolower.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Comments, preprocessor lines and white space are skipped; they are never edited.
std::vector<Token> tokenize(const std::string& s)
{
    // Each branch of the loop moves i forward, so it ends on any input and a token is at least one
    // character long.
    std::vector<Token> out;
    const size_t n = s.size();
    size_t i = 0;
    bool lineStart = true;
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        // lineStart stays as it is here, so an indented "#define" still counts as a preprocessor
        // line.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {
            while (i < n && s[i] != '\n') {
                // A backslash before the line feed continues the directive, so the next line is
                // skipped with it. The final line feed is left for the main loop, which sets
                // lineStart again.
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n')
                    ++i;
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
            continue;
        }
        const size_t b = i;
        if (c == '"') {
            ++i;
            // A string ends at its quote or, if that is missing, before the line feed, so an
            // unclosed one costs a single line. The character after a backslash is stepped over,
            // which keeps \" inside the string.
            while (i < n && s[i] != '"' && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                ++i;
            }
            if (i < n && s[i] == '"')
                ++i;
            out.push_back({Tok::String, b, i});
        } else if (identStart(c)) {
            while (i < n && identChar(s[i]))
                ++i;
            out.push_back({Tok::Ident, b, i});
        } else if (c >= '0' && c <= '9') {
            // Suffixes, hex digits and dots all belong to the number: "1.0f" and "0x1F" are one
            // token. A sign does not, so "1e-3" becomes "1e", "-", "3", and ".5" becomes "." and
            // "5"; takeInitialValue puts these together again.
            while (i < n && (identChar(s[i]) || s[i] == '.'))
                ++i;
            out.push_back({Tok::Number, b, i});
        } else {
            // Punctuation is one character a token, so "==" arrives as two '=' tokens.
            ++i;
            out.push_back({Tok::Punct, b, i});
        }
    }
    return out;
}

// A pending replacement of the source range [begin, end). With blank set, the range turns into
// spaces and text is ignored.
struct Edit {
    size_t begin;
    size_t end;
    bool blank;
    std::string text;
};

// "bool", "int3", "uint4x4": the base word and the rest; false for other types.
bool nonFloatType(const std::string& word, bool& isBool, std::string& suffix)
{
    // The first base that fits decides: "int3" gives suffix "3" and "uint4x4" gives "4x4", while
    // "interval" starts with "int" but fails the shape test and is refused. suffix is overwritten
    // even then, so it counts only when the answer is true.
    for (const char* base : {"bool", "uint", "int"}) {
        const size_t n = std::char_traits<char>::length(base);
        if (word.compare(0, n, base) != 0)
            continue;
        suffix = word.substr(n);
        const bool shape = suffix.empty() || (suffix.size() == 1 && suffix[0] >= '1' && suffix[0] <= '4') ||
                           (suffix.size() == 3 && suffix[0] >= '1' && suffix[0] <= '4' && suffix[1] == 'x' &&
                            suffix[2] >= '1' && suffix[2] <= '4');
        if (!shape)
            return false;
        isBool = base[0] == 'b';
        return true;
    }
    return false;
}

// Also accepts the float family. What follows "float" is checked by putting "int" before it:
// "float4x4" is tested as "int4x4" and passes, "floaty" as "inty" and fails.
bool numericTypeWord(const std::string& word)
{
    bool b = false;
    std::string suffix;
    if (nonFloatType(word, b, suffix))
        return true;
    for (const char* base : {"float", "half", "double"}) {
        const size_t n = std::char_traits<char>::length(base);
        if (word.compare(0, n, base) == 0) {
            const std::string rest = word.substr(n);
            return rest.empty() || nonFloatType("int" + rest, b, suffix);
        }
    }
    return false;
}

// Bounds the numbers an initial value may hold (the largest constant array
// the registers can take, four values a register).
constexpr size_t kMaxInitialValues = 4 * 256;
// Bounds the tokens looked at for one initialiser.
constexpr size_t kMaxInitialiserTokens = 16 * kMaxInitialValues;

// One run over one source text. The constructor tokenizes and run() does the rest: the scans
// append to m_edits in whatever order they find things, and apply sorts them. With techniquesOnly,
// techniques are the only thing edited.
class Pass {
public:
    Pass(const std::string& s, bool vertex, const std::string& entry, bool techniquesOnly = false)
        : m_s(s), m_vertex(vertex), m_techniquesOnly(techniquesOnly), m_entry(entry)
    {
        m_t = tokenize(s);
    }

    void run(HlslPrepared& out)
    {
        scanTopLevel(out);
        if (!m_techniquesOnly)
            rewriteOutputs();
        apply(out.text);
    }

private:
    std::string text(size_t i) const { return m_s.substr(m_t[i].begin, m_t[i].end - m_t[i].begin); }
    // Answers false past the last token, so callers may look ahead at i + 1 or i + 4 without a
    // bounds check. text() has no such check and needs a valid index.
    bool is(size_t i, char p) const
    {
        return i < m_t.size() && m_t[i].kind == Tok::Punct && m_s[m_t[i].begin] == p;
    }
    // Compares in place, without building a string. The whole token must match: the final length
    // test stops "POSITION1" from passing as "POSITION".
    bool identIs(size_t i, const char* word, bool anyCase) const
    {
        if (i >= m_t.size() || m_t[i].kind != Tok::Ident)
            return false;
        size_t len = m_t[i].end - m_t[i].begin;
        size_t k = 0;
        for (; word[k]; ++k) {
            if (k >= len)
                return false;
            char a = m_s[m_t[i].begin + k], b = word[k];
            if (anyCase ? lower(a) != lower(b) : a != b)
                return false;
        }
        return k == len;
    }
    // Index of the token that closes the bracket opened at `open`, or npos.
    size_t matching(size_t open, char o, char c) const
    {
        // Counts only the given pair of brackets, and `open` must be the opening one so that depth
        // reaches 1 first. For "{ a { b } }" the inner '}' brings depth from 2 to 1 and the outer
        // one to 0, which is the answer.
        s64 depth = 0;
        for (size_t i = open; i < m_t.size(); ++i) {
            if (is(i, o))
                ++depth;
            else if (is(i, c) && --depth == 0)
                return i;
        }
        return std::string::npos;
    }
    // Both token indices are inclusive.
    void blank(size_t first, size_t last) { m_edits.push_back({m_t[first].begin, m_t[last].end, true, {}}); }

    bool isTextureType(size_t i) const
    {
        static const char* const kWords[] = {"texture", "texture1D", "texture2D", "texture3D", "textureCUBE"};
        for (const char* w : kWords)
            if (identIs(i, w, true))
                return true;
        return false;
    }

    // Walks the tokens once, tracking braces in depth and parentheses in parens; declarations are
    // looked at only where both are 0. A construct that is blanked is jumped over by moving i to
    // its last token, so its inner names, '=' and ';' never reach the bookkeeping at the bottom of
    // the loop.
    void scanTopLevel(HlslPrepared& out)
    {
        s64 depth = 0, parens = 0;
        bool statementStart = true, afterEquals = false, noMoreClose = false, noMoreBlocks = false,
             noMoreTextures = false;
        // Token index of the name now being declared. Each identifier overwrites it until an '=',
        // so in "uniform float4 tint" it ends on tint.
        size_t declName = std::string::npos;
        // The statement's storage (static and const globals are no
        // constants) and its bool or int type.
        bool stmtStatic = false, stmtNonFloat = false, stmtBool = false;
        std::unordered_set<std::string> variables; // global variables declared so far
        for (size_t i = 0; i < m_t.size(); ++i) {
            if (depth == 0 && parens == 0) {
                if (statementStart && !m_techniquesOnly)
                    scanDeclarationType(i, stmtStatic, stmtNonFloat, stmtBool);
                if (statementStart && !noMoreBlocks && (identIs(i, "technique", true) || identIs(i, "technique10", true) ||
                                       identIs(i, "technique11", true))) {
                    // Finds the '{' of the block. A ';' ends the search only outside an
                    // annotation: in "technique T < string a = "x"; > {" the angle count is 1 at
                    // that ';', so the search goes on to the brace.
                    size_t open = i;
                    s64 angles = 0;
                    while (open < m_t.size() && !is(open, '{') && !(is(open, ';') && angles == 0)) {
                        angles += is(open, '<') ? 1 : is(open, '>') ? -1 : 0;
                        ++open;
                    }
                    size_t close = is(open, '{') ? matching(open, '{', '}') : std::string::npos;
                    if (close != std::string::npos) {
                        blank(i, close);
                        // statementStart is still true after the jump, so a technique right behind
                        // this one is recognised too.
                        i = close;
                        continue;
                    }
                    // A scan that ran to the end would run there again.
                    noMoreBlocks = noMoreBlocks || open >= m_t.size() || is(open, '{');
                }
                if (statementStart && !noMoreTextures && !m_techniquesOnly && isTextureType(i)) {
                    // To the ';' that ends the declaration, not one inside an annotation.
                    size_t end = i;
                    s64 angles = 0;
                    while (end < m_t.size() && !(is(end, ';') && angles == 0)) {
                        angles += is(end, '<') ? 1 : is(end, '>') ? -1 : 0;
                        ++end;
                    }
                    if (end < m_t.size()) {
                        // The whole declaration disappears, and since the scan jumps past its ';'
                        // the texture's name is not added to out.globals.
                        blank(i, end);
                        i = end;
                        continue;
                    }
                    noMoreTextures = true;
                }
                // "sampler s = sampler_state { ... };" is left as "sampler s ;". Jumping over the
                // '}' matters, because the branch for '}' clears declName; this way the ';' that
                // follows still records s. afterEquals keeps later identifiers from replacing the
                // name.
                if (!noMoreBlocks && !m_techniquesOnly && is(i, '=') && identIs(i + 1, "sampler_state", true) && is(i + 2, '{')) {
                    size_t close = matching(i + 2, '{', '}');
                    if (close != std::string::npos) {
                        blank(i, close);
                        i = close;
                        afterEquals = true;
                        continue;
                    }
                    noMoreBlocks = true;
                }
                // Tells an annotation from other uses of '<': it must follow a name or a ']', as
                // in "float gain < float low = 0; > = 1;". After an '=' it would be a comparison,
                // and after vector or matrix it opens template arguments.
                if (is(i, '<') && !afterEquals && !m_techniquesOnly && i > 0 &&
                    ((m_t[i - 1].kind == Tok::Ident && !identIs(i - 1, "vector", false) &&
                      !identIs(i - 1, "matrix", false)) ||
                     is(i - 1, ']'))) {
                    // Annotations do not nest: the next '>' closes one. Once
                    // none is left, later '<' are not looked at again, so a
                    // hostile text costs one pass.
                    size_t close = noMoreClose ? std::string::npos : i + 1;
                    while (close != std::string::npos && close < m_t.size() && !is(close, '>'))
                        ++close;
                    if (close != std::string::npos && close < m_t.size()) {
                        blank(i, close);
                        i = close;
                        continue;
                    }
                    noMoreClose = true;
                }
                // "float4 tint : register(c12);" gives the binding {tint, 'c', 12} and leaves
                // "float4 tint ;". The five tokens from ':' to ')' go together, and skipping them
                // keeps "register" and "c12" from becoming declName. Registers of a kind other
                // than c or s stay in the text.
                if (!m_techniquesOnly && is(i, ':') && identIs(i + 1, "register", false) && is(i + 2, '(') &&
                    i + 3 < m_t.size() && m_t[i + 3].kind == Tok::Ident && is(i + 4, ')')) {
                    std::string reg = text(i + 3);
                    char kind = lower(reg[0]);
                    // Any number of digits: a register past the stage's
                    // range saturates and is refused by the layout.
                    bool digits = reg.size() > 1;
                    u64 index = 0;
                    // For "c12" index goes 0, 1, 12. Capping at 0xFFFFFFFF in each step also keeps
                    // the next multiplication by 10 well inside 64 bits.
                    for (size_t k = 1; digits && k < reg.size(); ++k) {
                        if (reg[k] < '0' || reg[k] > '9')
                            digits = false;
                        else
                            index = std::min<u64>(index * 10 + static_cast<u64>(reg[k] - '0'), 0xFFFFFFFFull);
                    }
                    if (digits && (kind == 'c' || kind == 's') && declName != std::string::npos) {
                        out.bindings.push_back({text(declName), kind, static_cast<u32>(index)});
                        blank(i, i + 4);
                        i += 4;
                        continue;
                    }
                }
                if (m_t[i].kind == Tok::Ident && !afterEquals) {
                    // A global variable's name declared again after a type.
                    if (i > 0 && m_t[i - 1].kind == Tok::Ident && out.redeclared.empty() &&
                        variables.count(text(i)) != 0)
                        out.redeclared = text(i);
                    declName = i;
                    if (is(i + 1, '(') && text(i) == m_entry)
                        out.entryFound = true;
                }
            }
            // Reached only by tokens that were not blanked; from here on the statement has begun.
            statementStart = false;
            if (is(i, '(')) {
                ++parens;
            } else if (is(i, ')')) {
                if (parens > 0)
                    --parens;
            } else if (is(i, '{')) {
                ++depth;
            } else if (is(i, '}')) {
                if (depth > 0)
                    --depth;
                // A function body ends its statement without a ';', so the closing brace itself
                // has to open the next one and clear the per-statement state.
                if (depth == 0) {
                    statementStart = true;
                    afterEquals = false;
                    declName = std::string::npos;
                    stmtStatic = stmtNonFloat = stmtBool = false;
                }
            } else if (is(i, '=') && depth == 0) {
                // Only the first '=' of a declarator counts, and not one inside parentheses, which
                // would be a default argument. The scan does not jump over the value: it walks on
                // through it with afterEquals set, so names used there are not taken for
                // declarations.
                if (!afterEquals && parens == 0 && !stmtStatic && !m_techniquesOnly && declName != std::string::npos)
                    takeInitialValue(i, text(declName), out);
                afterEquals = true;
            } else if ((is(i, ';') || is(i, ',')) && depth == 0 && parens == 0) {
                if (declName != std::string::npos) {
                    out.globals.push_back(text(declName));
                    // A prototype such as "float f(float x);" is listed among the globals but not
                    // among the variables, so declaring it again is not reported in redeclared.
                    if (!is(declName + 1, '('))
                        variables.insert(text(declName));
                    if (stmtNonFloat && !stmtStatic)
                        out.nonFloat.push_back({text(declName), stmtBool});
                }
                afterEquals = false;
                declName = std::string::npos;
                // After a comma the type still holds for the next name: in "int a, b;" both are
                // recorded as non-float. Only ';' resets the type flags.
                if (is(i, ','))
                    continue;
                statementStart = true;
                stmtStatic = stmtNonFloat = stmtBool = false;
                parens = 0;
            }
        }
    }

    // At the first token of a top-level statement: its qualifiers, and a
    // bool or int variable type (not a function's return type), which is
    // declared float.
    void scanDeclarationType(size_t i, bool& isStatic, bool& nonFloat, bool& isBool)
    {
        // Steps over the qualifiers to the type word. "uniform int3 n;" stops at int3 and queues
        // the edit to "float3"; "int f(" is a function and is left alone. A static or const
        // variable keeps its type, since it gets no value from a register.
        size_t k = i;
        for (; k < m_t.size(); ++k) {
            if (identIs(k, "static", false) || identIs(k, "const", false))
                isStatic = true;
            else if (!identIs(k, "uniform", false) && !identIs(k, "extern", false) && !identIs(k, "shared", false) &&
                     !identIs(k, "volatile", false) && !identIs(k, "row_major", false) &&
                     !identIs(k, "column_major", false))
                break;
        }
        std::string suffix;
        if (k + 1 >= m_t.size() || m_t[k].kind != Tok::Ident || m_t[k + 1].kind != Tok::Ident || is(k + 2, '(') ||
            !nonFloatType(text(k), isBool, suffix))
            return;
        nonFloat = true;
        if (!isStatic)
            m_edits.push_back({m_t[k].begin, m_t[k].end, false, "float" + suffix});
    }

    // The numbers of the initialiser after the '=' at `eq` (to the ',' or
    // ';' that ends it), which is blanked: the stage reads constants from
    // its registers only.
    void takeInitialValue(size_t eq, const std::string& name, HlslPrepared& out)
    {
        if (identIs(eq + 1, "sampler_state", true))
            return;
        HlslInitialValue value{name, {}};
        bool usable = true;
        s64 nest = 0;
        // Sign for the next number, multiplied by -1 for each '-', so "- -1" reads as 1. It goes
        // back to 1 once a number has taken it.
        double sign = 1;
        bool afterOperand = false;
        size_t k = eq + 1, skipUntil = 0;
        for (; k < m_t.size() && k - eq < kMaxInitialiserTokens; ++k) {
            if (is(k, '(') || is(k, '{')) {
                ++nest;
            } else if (is(k, ')') || is(k, '}')) {
                // A bracket closed without being opened here belongs to the surroundings, so the
                // value ends before it.
                if (--nest < 0)
                    break;
            } else if ((is(k, ',') || is(k, ';')) && nest == 0) {
                break;
            }
            // Tokens that strtod has already read as part of the previous number. After "1e-3"
            // skipUntil lies behind the "3", so "-" and "3" are not read again. Brackets are
            // counted above this test.
            if (m_t[k].begin < skipUntil)
                continue;
            // Whether the token before this one ended a value. It tells "1 - 2", an expression,
            // from "1, -2", where the comma cleared the flag and the '-' is a sign.
            const bool operand = afterOperand;
            afterOperand = false;
            if (is(k, '-') || is(k, '+')) {
                if (operand)
                    usable = false; // an expression, not a list of numbers
                sign = is(k, '-') ? -sign : sign;
            } else if (m_t[k].kind == Tok::Number || (is(k, '.') && k + 1 < m_t.size() &&
                                                      m_t[k + 1].kind == Tok::Number &&
                                                      m_t[k + 1].begin == m_t[k].end)) {
                // strtod reads what the tokens split: ".5", "1e-3".
                const std::string digits = m_s.substr(m_t[k].begin, std::min<size_t>(64, m_s.size() - m_t[k].begin));
                char* end = nullptr;
                const double v = std::strtod(digits.c_str(), &end);
                skipUntil = m_t[k].begin + static_cast<size_t>(end - digits.c_str());
                value.values.push_back(sign * v);
                sign = 1;
                afterOperand = true;
            } else if (identIs(k, "true", false) || identIs(k, "false", false)) {
                value.values.push_back(identIs(k, "true", false) ? 1.0 : 0.0);
                sign = 1;
                afterOperand = true;
            } else if (is(k, ')') || is(k, '}')) {
                // "float2(1, 2) - 1" is an expression as well, so a closing bracket counts as the
                // end of a value.
                afterOperand = true;
            } else if (!(m_t[k].kind == Tok::Ident && numericTypeWord(text(k))) && !is(k, '(') && !is(k, ')') &&
                       !is(k, '{') && !is(k, '}') && !is(k, ',')) {
                usable = false;
            }
            if (value.values.size() > kMaxInitialValues)
                usable = false;
        }
        // Blanks from the '=' up to the token before the terminator, so the ',' or ';' stays. This
        // does not depend on usable: "float x = 2 * y;" loses its initialiser but records no
        // value, as '*' and y are not part of a number list.
        if (k < m_t.size() && k > eq + 1 && (is(k, ',') || is(k, ';')))
            blank(eq, k - 1);
        if (usable && !value.values.empty())
            out.initialValues.push_back(std::move(value));
    }

    // The output semantic the front end takes only in its system-value
    // spelling: a vertex stage's POSITION, a pixel stage's DEPTH.
    bool isPositionSemantic(size_t i) const
    {
        return m_vertex ? identIs(i, "POSITION", true) || identIs(i, "POSITION0", true)
                        : identIs(i, "DEPTH", true) || identIs(i, "DEPTH0", true);
    }
    // Queues only the semantic word, not the ':' before it.
    void renamePosition(size_t i)
    {
        m_edits.push_back({m_t[i].begin, m_t[i].end, false, m_vertex ? "SV_Position" : "SV_Depth"});
    }

    // Rewrites ": POSITION" inside the body of struct `name`.
    void rewriteStruct(const std::string& name)
    {
        // Takes the first definition of that name, with the '{' directly after it. For a built-in
        // type such as float4 there is no such struct and nothing happens, so callers need not
        // tell the two apart.
        for (size_t i = 0; i + 2 < m_t.size(); ++i) {
            if (!identIs(i, "struct", false) || text(i + 1) != name || !is(i + 2, '{'))
                continue;
            size_t close = matching(i + 2, '{', '}');
            for (size_t k = i + 3; k < close && k < m_t.size(); ++k)
                if (is(k, ':') && isPositionSemantic(k + 1))
                    renamePosition(k + 1);
            return;
        }
    }

    // Finds the entry function at file level and treats what it hands out: its return struct, the
    // semantic after its parameter list, and its out parameters. It stops after the first match.
    void rewriteOutputs()
    {
        s64 depth = 0;
        for (size_t i = 0; i < m_t.size(); ++i) {
            if (is(i, '{'))
                ++depth;
            else if (is(i, '}'))
                --depth;
            if (depth != 0 || m_t[i].kind != Tok::Ident || text(i) != m_entry || !is(i + 1, '(') || i == 0)
                continue;
            size_t close = matching(i + 1, '(', ')');
            if (close == std::string::npos)
                return;
            if (m_t[i - 1].kind == Tok::Ident)
                rewriteStruct(text(i - 1));
            if (is(close + 1, ':') && isPositionSemantic(close + 2))
                renamePosition(close + 2);
            // Parameters split at commas of the outer parentheses.
            size_t start = i + 2;
            s64 nest = 0;
            // The closing parenthesis is included so that the last parameter, which has no comma
            // after it, is handled too. It is kept out of nest, and commas inside inner brackets
            // do not split.
            for (size_t k = i + 2; k <= close; ++k) {
                if (is(k, '(') || is(k, '['))
                    ++nest;
                else if ((is(k, ')') || is(k, ']')) && k != close)
                    --nest;
                if ((is(k, ',') && nest == 0) || k == close) {
                    rewriteParameter(start, k);
                    start = k + 1;
                }
            }
            return;
        }
    }

    // Handles the tokens [first, end) of one parameter; an empty list gives an empty range.
    // Without out or inout nothing is changed, so the POSITION of a plain vertex input keeps its
    // name.
    void rewriteParameter(size_t first, size_t end)
    {
        bool output = false;
        size_t type = std::string::npos;
        for (size_t k = first; k < end; ++k) {
            if (identIs(k, "out", false) || identIs(k, "inout", false))
                output = true;
            else if (m_t[k].kind == Tok::Ident && type == std::string::npos && !identIs(k, "in", false) &&
                     !identIs(k, "uniform", false) && !identIs(k, "const", false))
                type = k;
        }
        if (!output)
            return;
        for (size_t k = first; k + 1 < end; ++k)
            if (is(k, ':') && isPositionSemantic(k + 1))
                renamePosition(k + 1);
        if (type != std::string::npos)
            rewriteStruct(text(type));
    }

    void apply(std::string& result)
    {
        // The scans queue edits out of order: rewriteOutputs adds its renames after everything
        // scanTopLevel found. The single forward copy below needs them by position.
        std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        result.clear();
        result.reserve(m_s.size() + 8 * m_edits.size());
        size_t pos = 0;
        for (const Edit& e : m_edits) {
            // Also drops duplicates: a struct that is both the return type and an out parameter
            // gets the same rename twice, and the second begins before pos.
            if (e.begin < pos)
                continue; // inside an edit already made
            result.append(m_s, pos, e.begin - pos);
            if (e.blank) {
                for (size_t k = e.begin; k < e.end; ++k)
                    result.push_back(m_s[k] == '\n' ? '\n' : ' ');
            } else {
                result += e.text;
            }
            pos = e.end;
        }
        result.append(m_s, pos, std::string::npos);
    }

    // References, not copies: the source and the entry name must outlive the Pass.
    const std::string& m_s;
    bool m_vertex;
    bool m_techniquesOnly;
    const std::string& m_entry;
    std::vector<Token> m_t;
    std::vector<Edit> m_edits;
};

} // namespace

namespace {

// At a comment or a string literal, moves i to its last character and
// answers true; a line comment stops before its line feed.
bool skipCommentOrString(const char* source, size_t length, size_t& i)
{
    // i ends on the last character consumed, not behind it, because the callers' for loops add
    // one. An unclosed block comment leaves i at or past length, which ends those loops.
    const char c = source[i];
    if (c == '/' && i + 1 < length && source[i + 1] == '/') {
        while (i + 1 < length && source[i + 1] != '\n')
            ++i;
        return true;
    }
    if (c == '/' && i + 1 < length && source[i + 1] == '*') {
        i += 2;
        while (i + 1 < length && !(source[i] == '*' && source[i + 1] == '/'))
            ++i;
        ++i;
        return true;
    }
    if (c == '"') {
        while (i + 1 < length && source[i + 1] != '"' && source[i + 1] != '\n')
            i += source[i + 1] == '\\' ? 2 : 1;
        ++i;
        return true;
    }
    return false;
}

} // namespace

// Deepest nesting of (), [] and {} counted together: "f(a[1])" gives 2. Kinds are not matched
// against each other, and a closing bracket at depth 0 is ignored.
u32 hlslNestingDepth(const char* source, size_t length)
{
    if (!source)
        return 0;
    u32 depth = 0, lineDepth = 0, deepest = 0;
    bool lineStart = true, directive = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = source[i];
        if (c == '\n') {
            lineStart = true;
            directive = false;
            lineDepth = 0;
            continue;
        }
        if (skipCommentOrString(source, length, i))
            continue;
        if (c == '#' && lineStart)
            directive = true;
        if (c != ' ' && c != '\t' && c != '\r')
            lineStart = false;
        // A directive line has its own count, cleared at each line feed, so a macro such as
        // "#define OPEN {" does not raise the depth of the code below it.
        u32& d = directive ? lineDepth : depth;
        if (c == '(' || c == '[' || c == '{')
            deepest = std::max(deepest, ++d);
        else if ((c == ')' || c == ']' || c == '}') && d > 0)
            --d;
    }
    return deepest;
}

// Largest number of operator characters between two of ';', '{' and '}'. Characters are counted,
// not operators: "a += b << 2;" gives 4. Commas count too, and parentheses do not restart the
// count.
u32 hlslLongestOperatorChain(const char* source, size_t length)
{
    if (!source)
        return 0;
    u32 count = 0, longest = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = source[i];
        if (skipCommentOrString(source, length, i))
            continue;
        if (c == ';' || c == '{' || c == '}') {
            count = 0;
        } else {
            for (const char* op = "+-*/%<>=!&|^~?:,"; *op; ++op)
                if (c == *op) {
                    longest = std::max(longest, ++count);
                    break;
                }
        }
    }
    return longest;
}

void hlslPrepareSource(const char* source, size_t length, bool vertex, const std::string& entry, HlslPrepared& out)
{
    // Clears out before source is copied, so source must not point into out.text. A null source is
    // treated as empty text, whatever length says.
    out = HlslPrepared{};
    const std::string s(source ? source : "", source ? length : 0);
    Pass(s, vertex, entry).run(out);
}

void hlslBlankTechniques(const char* source, size_t length, std::string& out, std::string& redeclared)
{
    HlslPrepared prepared;
    const std::string s(source ? source : "", source ? length : 0);
    // The temporary entry string lives until the end of this full expression, so the reference
    // inside Pass holds through run(). Only the text and the redeclared name are passed on; what
    // else the scan gathered is dropped with prepared.
    Pass(s, false, std::string(), true).run(prepared);
    out = std::move(prepared.text);
    redeclared = std::move(prepared.redeclared);
}

} // namespace Qd
