/*
 * Compiles assignments such as combiner.stage[0].rgb.combine = ADD into byte records. run() reads
 * the first word of a statement and hands over to combiner(), texture() or light(), which follow
 * the dotted path to a record id; a shared helper then parses the value and appends the record.
 * Light sources differ: they are gathered in m_lights and written once the text has ended. Tokens
 * are taken from the caller's state by next() and cannot be put back, so the order of the calls is
 * the grammar. The first error sets message and unwinds through false returns.
 */
#include "engine/shaders/combiner_parser.h"

#include <cmath>
#include <cstring>

namespace Qd {

namespace {

// Pairs a spelling accepted in the text with the byte written to the stream. constant() compares
// names, so the order of the rows carries no meaning.
struct Named {
    const char* name;
    u8 value;
};

constexpr Named kCombine[] = {{"REPLACE", 0},     {"MODULATE", 1},    {"ADD", 2},           {"ADD_SIGNED", 3},
                              {"INTERPOLATE", 4}, {"SUBTRACT", 5},    {"DOT3_RGB", 6},      {"DOT3_RGBA", 7},
                              {"MULT_ADD_DMP", 8}, {"ADD_MULT_DMP", 9}};
// The values have gaps (6, 7, 10 and 11 are absent), so a row's position is not its value. The
// alpha table numbers the same names differently: SRC_ALPHA is 2 here and 0 there, and picking the
// wrong table would still produce a plausible byte.
constexpr Named kRgbOperand[] = {{"SRC_COLOR", 0},  {"ONE_MINUS_SRC_COLOR", 1}, {"SRC_ALPHA", 2},
                                 {"ONE_MINUS_SRC_ALPHA", 3}, {"SRC_R_DMP", 4},  {"ONE_MINUS_SRC_R_DMP", 5},
                                 {"SRC_G_DMP", 8},  {"ONE_MINUS_SRC_G_DMP", 9}, {"SRC_B_DMP", 12},
                                 {"ONE_MINUS_SRC_B_DMP", 13}};
constexpr Named kAlphaOperand[] = {{"SRC_ALPHA", 0}, {"ONE_MINUS_SRC_ALPHA", 1}, {"SRC_R_DMP", 2},
                                   {"ONE_MINUS_SRC_R_DMP", 3}, {"SRC_G_DMP", 4}, {"ONE_MINUS_SRC_G_DMP", 5},
                                   {"SRC_B_DMP", 6}, {"ONE_MINUS_SRC_B_DMP", 7}};
constexpr Named kSource[] = {{"PRIMARY_COLOR", 0}, {"FRAGMENT_PRIMARY_COLOR_DMP", 1}, {"FRAGMENT_SECONDARY_COLOR_DMP", 2},
                             {"TEXTURE0", 3},      {"TEXTURE1", 4},  {"TEXTURE2", 5}, {"TEXTURE3", 6},
                             {"PREVIOUS_BUFFER_DMP", 13}, {"CONSTANT", 14}, {"PREVIOUS", 15}};
constexpr Named kScale[] = {{"1", 0}, {"2", 1}, {"4", 2}};
constexpr Named kBufferInput[] = {{"PREVIOUS_BUFFER_DMP", 0}, {"PREVIOUS", 1}};
// FALSE is 5 for unit 0 but 0 in the two tables below, which is why texture() has to choose the
// table by unit number.
constexpr Named kTexType0[] = {{"2D", 0}, {"CUBE_MAP", 1}, {"SHADOW_2D_DMP", 2}, {"PROJECTION_DMP", 3},
                               {"SHADOW_CUBE_DMP", 4}, {"FALSE", 5}};
constexpr Named kTexType12[] = {{"FALSE", 0}, {"2D", 1}};
constexpr Named kTexType3[] = {{"FALSE", 0}, {"PROCEDURAL_DMP", 1}};
constexpr Named kWrap[] = {{"CLAMP_TO_EDGE", 0}, {"CLAMP_TO_BORDER", 1}, {"REPEAT", 2}, {"MIRRORED_REPEAT", 3}};
constexpr Named kMagFilter[] = {{"NEAREST", 0}, {"LINEAR", 1}};
constexpr Named kMinFilter[] = {{"NEAREST", 0}, {"NEAREST_MIPMAP_NEAREST", 1}, {"NEAREST_MIPMAP_LINEAR", 2},
                                {"LINEAR", 3},  {"LINEAR_MIPMAP_NEAREST", 4},  {"LINEAR_MIPMAP_LINEAR", 5}};
// The values run against the names: TEXTURE1 is 1 and TEXTURE2 is 0, whereas kTexCoord3 gives
// TEXTURE2 the value 2.
constexpr Named kTexCoord2[] = {{"TEXTURE1", 1}, {"TEXTURE2", 0}};
constexpr Named kTexCoord3[] = {{"TEXTURE0", 0}, {"TEXTURE1", 1}, {"TEXTURE2", 2}};
// CONFIG7 is 8, not 7, so the value cannot be computed from the digit in the name.
constexpr Named kLayer[] = {{"CONFIG0", 0}, {"CONFIG1", 1}, {"CONFIG2", 2}, {"CONFIG3", 3},
                            {"CONFIG4", 4}, {"CONFIG5", 5}, {"CONFIG6", 6}, {"CONFIG7", 8}};
constexpr Named kFresnel[] = {{"NO_FRESNEL", 0}, {"PRI_ALPHA_FRESNEL", 1}, {"SEC_ALPHA_FRESNEL", 2},
                              {"PRI_SEC_ALPHA_FRESNEL", 3}};
constexpr Named kBumpMode[] = {{"NOT_USED_DMP", 0}, {"AS_BUMP_DMP", 1}, {"AS_TANG_DMP", 2}};
constexpr Named kBumpSelector[] = {{"TEXTURE0", 0}, {"TEXTURE1", 1}, {"TEXTURE2", 2}, {"TEXTURE3", 3}};
constexpr Named kLightType[] = {{"DIRECTIONAL", 0}};

struct Table {
    const Named* rows;
    size_t count;
};
// Takes the row count from the array type, so a row added to a table is found without changing a
// separate count.
template <size_t N> constexpr Table table(const Named (&rows)[N]) { return {rows, N}; }

bool wordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What the text has said so far about one light source. Its statements may come in any order and
// mixed with others, so the record waits here until run() has read the whole text.
struct Light {
    // -1 means that no type was assigned. Table values are unsigned bytes, so a parsed type cannot
    // collide with it.
    s32 type = -1;
    bool hasDirection = false;
    bool hasDiffuse = false;
    std::string direction;
    std::string diffuse;
};

// Parser for one run over one text. It holds references to the state and the three streams, so
// these must outlive it, and it appends to the streams without clearing them.
class Combiner {
public:
    Combiner(CombinerParserState& state, std::vector<u8>& combiner, std::vector<u8>& texture, std::vector<u8>& light)
        : m_state(state), m_combiner(combiner), m_texture(texture), m_light(light)
    {
    }

    bool run()
    {
        for (;;) {
            const std::string w = next();
            // A token has at least one character, so an empty string means the end of the text.
            // Nothing separates statements: a new one starts right after the previous value, even
            // on the same line.
            if (w.empty())
                break;
            bool ok = false;
            if (w == "combiner")
                ok = combiner();
            else if (w == "texture")
                ok = texture();
            else if (w == "light")
                ok = light();
            else
                return fail("unknown variable: '" + w + "'");
            if (!ok)
                return false;
        }
        // Completeness can be judged only now, since a later line could still have supplied a
        // field. Records come out in index order whatever the order in the text. A source without
        // a type is skipped, even if its direction or diffuse was set.
        for (s32 i = 0; i < 8; ++i) {
            const Light& l = m_lights[i];
            if (l.type < 0)
                continue;
            if (!l.hasDirection)
                return fail("light.source[" + std::to_string(i) + "] doesn't have 'direction' specified");
            if (!l.hasDiffuse)
                return fail("light.source[" + std::to_string(i) + "] doesn't have 'diffuse' specified");
            // Source 3 with type DIRECTIONAL, direction d and diffuse c becomes the bytes 3, 0, 1,
            // 'd', 1, 'c'. The leading index doubles as the record id, which is why the other
            // light ids start at 8.
            m_light.push_back(static_cast<u8>(i));
            m_light.push_back(static_cast<u8>(l.type));
            writeName(m_light, l.direction);
            writeName(m_light, l.diffuse);
        }
        return true;
    }

    std::string message;

private:
    // Returns false so that callers can write return fail(...). The line is the one of the last
    // token read, because newlines after a token stay unread until the following next().
    bool fail(const std::string& m)
    {
        message = "error at line " + std::to_string(m_state.line) + ": " + m;
        return false;
    }

    // Skips white space, then cuts off a run of word characters or one single other character. It
    // moves the caller's text forward, so a token that may be needed twice must be kept by whoever
    // read it.
    std::string next()
    {
        PureString& t = m_state.text;
        while (t.length > 0 && (t.data[0] == ' ' || t.data[0] == '\t' || t.data[0] == '\r' || t.data[0] == '\n')) {
            // The count stops at the largest s32 value instead of overflowing, which would be
            // undefined for a signed integer.
            if (t.data[0] == '\n' && m_state.line < 0x7FFFFFFF)
                ++m_state.line;
            ++t.data;
            --t.length;
        }
        if (t.length <= 0)
            return std::string();
        // Starting at 1 makes punctuation a token of its own and guarantees progress, so the loop
        // in run() ends.
        s32 n = 1;
        if (wordChar(t.data[0]))
            while (n < t.length && wordChar(t.data[n]))
                ++n;
        std::string w(t.data, static_cast<size_t>(n));
        t.data += n;
        t.length -= n;
        return w;
    }

    // Consumes a token even when it doesn't match. At the end of the text the message reads as ''
    // found.
    bool expect(const char* what)
    {
        const std::string w = next();
        if (w != what)
            return fail("'" + std::string(what) + "' expected, '" + w + "' found");
        return true;
    }

    // Tests the form before converting, and refuses the empty token of an ended text first. It
    // sets no message, because constColorA uses it to tell a number from a name and a mismatch is
    // no error there.
    static bool integer(const std::string& w, s64& v)
    {
        const PureString p(w.data(), static_cast<s32>(w.size()));
        if (w.empty() || !p.isS64())
            return false;
        v = p.toS64();
        return true;
    }

    // Parses "[n]" with n from 0 to max inclusive. Callers add the result to record ids or index
    // m_lights with it, so they must stop when this returns false.
    bool index(s64 max, s64& out)
    {
        if (!expect("["))
            return false;
        const std::string w = next();
        if (!integer(w, out))
            return fail("number expected");
        if (out < 0)
            return fail("index '" + std::to_string(out) + "' is too low (min 0)");
        if (out > max)
            return fail("index '" + std::to_string(out) + "' is too high (max " + std::to_string(max) + ")");
        return expect("]");
    }

    // Takes a token already read, as constColorA has to look at its value before it knows the
    // kind. The range test runs on 64 bits, so 256 is refused and not wrapped to 0 by the cast.
    bool byteValue(const std::string& w, u8& out)
    {
        s64 v = 0;
        if (!integer(w, v))
            return fail("number expected, '" + w + "' found");
        if (v < 0)
            return fail("number '" + w + "' is negative");
        if (v > 255)
            return fail("number '" + w + "' is larger than 255");
        out = static_cast<u8>(v);
        return true;
    }

    bool byte(u8& out) { return byteValue(next(), out); }

    // A name is a single token, so it ends at the first character that wordChar() refuses. The
    // limit comes from the one length byte that writeName() stores.
    bool name(std::string& out)
    {
        out = next();
        if (static_cast<s32>(out.size()) > kCombinerMaxName)
            return fail("name '" + out + "' is longer than 255 bytes");
        return true;
    }

    bool constant(Table t, u8& out)
    {
        const std::string w = next();
        for (size_t i = 0; i < t.count; ++i)
            if (w == t.rows[i].name) {
                out = t.rows[i].value;
                return true;
            }
        return fail("unknown constant '" + w + "'");
    }

    // Writes a length byte and the characters without a terminator: abc becomes 3, 'a', 'b', 'c'.
    // The caller must have checked the length, since 256 would be stored as 0 and the reader would
    // lose its place.
    static void writeName(std::vector<u8>& s, const std::string& n)
    {
        s.push_back(static_cast<u8>(n.size()));
        s.insert(s.end(), n.begin(), n.end());
    }
    static void pair(std::vector<u8>& s, u32 id, u8 v)
    {
        s.push_back(static_cast<u8>(id));
        s.push_back(v);
    }

    // Parses the value before appending, as the two helpers below do, so a failed statement leaves
    // no half record behind. Assigning the same variable twice appends two records.
    bool constantStatement(std::vector<u8>& s, u32 id, Table t)
    {
        u8 v = 0;
        if (!expect("=") || !constant(t, v))
            return false;
        pair(s, id, v);
        return true;
    }
    bool byteStatement(std::vector<u8>& s, u32 id)
    {
        u8 v = 0;
        if (!expect("=") || !byte(v))
            return false;
        pair(s, id, v);
        return true;
    }
    bool nameStatement(std::vector<u8>& s, u32 id)
    {
        std::string n;
        if (!expect("=") || !name(n))
            return false;
        s.push_back(static_cast<u8>(id));
        writeName(s, n);
        return true;
    }

    bool combiner()
    {
        if (!expect("."))
            return false;
        const std::string w = next();
        if (w == "stage") {
            s64 s = 0;
            if (!index(5, s) || !expect("."))
                return false;
            // Each stage owns a block of 32 ids: 0 to 8 for rgb, 9 to 17 for alpha, 18 to 24 for
            // the constant colour. The largest is 5 * 32 + 24 = 184, which fits the id byte.
            const u32 base = 32 * static_cast<u32>(s);
            const std::string v = next();
            if (v == "rgb" || v == "alpha")
                return combinerChannel(base + (v == "alpha" ? 9 : 0), v == "alpha");
            // The last letter selects the offset: R adds 0, G adds 1, B adds 2. For stage 1,
            // constColorB gives 32 + 18 + 2 = 52.
            if (v == "constColorR" || v == "constColorG" || v == "constColorB")
                return byteStatement(m_combiner, base + 18 + static_cast<u32>(v.back() == 'G') + 2 * (v.back() == 'B'));
            if (v == "constColorA") {
                if (!expect("="))
                    return false;
                // The value may be a number or a name, and the two use different ids. A token that
                // reads as an integer is settled as a number, so 300 is a range error and not a
                // name.
                const std::string t = next();
                s64 dummy = 0;
                if (integer(t, dummy)) {
                    u8 b = 0;
                    if (!byteValue(t, b))
                        return false;
                    pair(m_combiner, base + 21, b);
                    return true;
                }
                if (t.empty())
                    return fail("number or string expected");
                if (static_cast<s32>(t.size()) > kCombinerMaxName)
                    return fail("name '" + t + "' is longer than 255 bytes");
                m_combiner.push_back(static_cast<u8>(base + 23));
                writeName(m_combiner, t);
                return true;
            }
            if (v == "constColorRgb")
                return nameStatement(m_combiner, base + 22);
            if (v == "constColorRgba")
                return nameStatement(m_combiner, base + 24);
            return fail("unknown combiner.stage variable: '" + v + "'");
        }
        // The buffer colour belongs to no stage; its ids 193 to 196 lie above those of the last
        // stage.
        if (w == "bufferColorR")
            return byteStatement(m_combiner, 193);
        if (w == "bufferColorG")
            return byteStatement(m_combiner, 194);
        if (w == "bufferColorB")
            return byteStatement(m_combiner, 195);
        if (w == "bufferColorA")
            return byteStatement(m_combiner, 196);
        return fail("unknown combiner variable: '" + w + "'");
    }

    // Shared by rgb and alpha, whose nine ids have the same layout; base already includes the 9
    // that separates them. For combiner.stage[2].alpha.operand[1] the base is 64 + 9 = 73 and the
    // id 73 + 1 + 1 = 75.
    bool combinerChannel(u32 base, bool alpha)
    {
        if (!expect("."))
            return false;
        const std::string w = next();
        s64 k = 0;
        if (w == "combine")
            return constantStatement(m_combiner, base, table(kCombine));
        // The order of the && matters: index() has to fill k before the id is computed from it.
        if (w == "operand")
            return index(2, k) &&
                   constantStatement(m_combiner, base + 1 + static_cast<u32>(k),
                                     alpha ? table(kAlphaOperand) : table(kRgbOperand));
        if (w == "source")
            return index(2, k) && constantStatement(m_combiner, base + 4 + static_cast<u32>(k), table(kSource));
        if (w == "scale")
            return constantStatement(m_combiner, base + 7, table(kScale));
        if (w == "bufferInput")
            return constantStatement(m_combiner, base + 8, table(kBufferInput));
        return fail("unknown combiner.stage.rgb/alpha variable: '" + w + "'");
    }

    bool texture()
    {
        if (!expect("."))
            return false;
        const std::string w = next();
        // The digit is part of the word, so the unit is checked by length, prefix and last
        // character. This bounds n to 0 to 3 for the id arithmetic below.
        if (w.size() != 5 || w.compare(0, 4, "unit") != 0 || w[4] < '0' || w[4] > '3')
            return fail("unknown texture variable: '" + w + "'");
        const u32 n = static_cast<u32>(w[4] - '0');
        if (!expect("."))
            return false;
        const std::string v = next();
        const u32 base = 16 * n;
        // Unit 3 has no wrap, filter or bias variables. Naming one there falls through to the
        // unknown variable error at the end.
        const bool filtered = n <= 2;
        if (v == "sampler")
            return nameStatement(m_texture, base);
        if (v == "texType")
            return constantStatement(m_texture, base + 1,
                                     n == 0 ? table(kTexType0) : n == 3 ? table(kTexType3) : table(kTexType12));
        if (filtered && v == "wrapT")
            return constantStatement(m_texture, base + 2, table(kWrap));
        if (filtered && v == "wrapS")
            return constantStatement(m_texture, base + 3, table(kWrap));
        if (filtered && v == "magFilter")
            return constantStatement(m_texture, base + 4, table(kMagFilter));
        if (filtered && v == "minFilter")
            return constantStatement(m_texture, base + 5, table(kMinFilter));
        if (filtered && v == "lodBias") {
            if (!expect("="))
                return false;
            const std::string t = next();
            const PureString p(t.data(), static_cast<s32>(t.size()));
            if (t.empty() || !p.isDouble())
                return fail("number expected, '" + t + "' found");
            const double x = p.toDouble();
            // Written as a negated range test so that a NaN is refused too; converting one to an
            // integer would be undefined.
            if (!(x >= -16.0 && x <= 16.0))
                return fail("number '" + t + "' is out of bounds [-16,16]");
            // Rounds to the nearest sixteenth. A bias of 2 becomes 32 and is stored as the bytes
            // 32, 0, low byte first. This record has two value bytes where the other numeric ones
            // have one, so a reader must go by the id.
            const s32 q = static_cast<s32>(std::floor(x * 16.0 + 0.5));
            const u16 bits = static_cast<u16>(static_cast<s16>(q));
            m_texture.push_back(static_cast<u8>(base + 6));
            m_texture.push_back(static_cast<u8>(bits & 0xFF));
            m_texture.push_back(static_cast<u8>(bits >> 8));
            return true;
        }
        // Offset 11 is used by units 2 and 3 alone, giving ids 43 and 59, each with its own table.
        if (n >= 2 && v == "texCoord")
            return constantStatement(m_texture, base + 11, n == 2 ? table(kTexCoord2) : table(kTexCoord3));
        return fail("unknown texture unit" + std::to_string(n) + " variable: '" + v + "'");
    }

    bool light()
    {
        if (!expect("."))
            return false;
        const std::string w = next();
        // Ids 8 to 15 are settings for the whole light stage; 0 to 7 are left to the source
        // records that run() appends after them.
        if (w == "globalAmbientR")
            return byteStatement(m_light, 8);
        if (w == "globalAmbientG")
            return byteStatement(m_light, 9);
        if (w == "globalAmbientB")
            return byteStatement(m_light, 10);
        if (w == "globalAmbientRgb")
            return nameStatement(m_light, 11);
        if (w == "layerConfig")
            return constantStatement(m_light, 12, table(kLayer));
        if (w == "fresnelSelector")
            return constantStatement(m_light, 13, table(kFresnel));
        if (w == "bumpMode")
            return constantStatement(m_light, 14, table(kBumpMode));
        if (w == "bumpSelector")
            return constantStatement(m_light, 15, table(kBumpSelector));
        if (w == "source") {
            s64 i = 0;
            if (!index(7, i) || !expect("."))
                return false;
            // index() has limited i to 0 to 7, the bounds of m_lights. Assigning a field again
            // replaces the earlier value, unlike the variables that are appended at once.
            Light& l = m_lights[i];
            const std::string v = next();
            if (v == "type") {
                u8 t = 0;
                if (!expect("=") || !constant(table(kLightType), t))
                    return false;
                l.type = t;
                return true;
            }
            if (v == "direction") {
                // The flag records that the statement was seen. Setting it before the value is
                // parsed does no harm, because a failure here ends the run before the flags are
                // examined.
                l.hasDirection = true;
                return expect("=") && name(l.direction);
            }
            if (v == "diffuse") {
                l.hasDiffuse = true;
                return expect("=") && name(l.diffuse);
            }
            return fail("unknown light.source variable: '" + v + "'");
        }
        return fail("unknown light variable: '" + w + "'");
    }

    CombinerParserState& m_state;
    std::vector<u8>& m_combiner;
    std::vector<u8>& m_texture;
    std::vector<u8>& m_light;
    Light m_lights[8];
};

} // namespace

bool qdParseCombinerDescription(std::vector<u8>& textureStream, std::string& errors, CombinerParserState& state,
                                std::vector<u8>& combinerStream, std::vector<u8>& lightStream)
{
    // The parser lives for this call alone; afterwards the caller's state shows how far the text
    // was read and on which line.
    Combiner c(state, combinerStream, textureStream, lightStream);
    if (c.run())
        return true;
    errors += c.message;
    return false;
}

} // namespace Qd
