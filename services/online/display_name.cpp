/*
 * Decides whether a display name may be used and builds the key names are compared by, with ICU
 * supplying the Unicode data. displayNameValid goes through the name once, refusing at the first
 * bad character and gathering which scripts its letters use, then judges the name as a whole.
 * displayNameKey does no such checking: it trims, folds and trims again. The two are independent,
 * so a name that gets a key is not thereby valid.
 */
#include "services/online/display_name.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

namespace Kv2Online {

namespace {

// Characters that draw as nothing or as a space while not being one.
bool blankLookAlike(UChar32 c)
{
    // U+2800 counts as a symbol by its Unicode category, so the category tests in displayNameValid
    // would let it through. The range at the end takes in U+FFFD, the replacement character.
    return c == 0x2800 || c == 0x3164 || c == 0xffa0 || c == 0x115f || c == 0x1160 || c == 0x180e ||
           (c >= 0xfff0 && c <= 0xffff);
}

// Scripts one name may mix: one of these sets, or any single script.
bool scriptsAllowed(bool latin, bool han, bool kana, bool bopomofo, bool hangul, int others)
{
    if (others > 1)
        return false;
    // A script outside the named ones must stand alone: Cyrillic by itself passes, Cyrillic with
    // Latin does not.
    if (others == 1)
        return !latin && !han && !kana && !bopomofo && !hangul;
    // Latin with Han and kana, Han and Bopomofo, or Han and Hangul.
    return static_cast<int>(kana) + static_cast<int>(bopomofo) + static_cast<int>(hangul) <= 1;
}

} // namespace

bool displayNameValid(std::string_view name, std::string& why)
{
    bool visible = false;
    bool latin = false, han = false, kana = false, bopomofo = false, hangul = false;
    UScriptCode other = USCRIPT_INVALID_CODE;
    int others = 0;
    int marks = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Moves i past the character read and sets c negative for an ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            why = "persona is not UTF-8";
            return false;
        }
        int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
            type == U_PARAGRAPH_SEPARATOR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
            type == U_SURROGATE || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            why = "persona holds an invisible, format or unassigned character";
            return false;
        }
        if ((type == U_SPACE_SEPARATOR && c != 0x20) || blankLookAlike(c)) {
            why = "persona holds a space other than U+0020 or a blank look-alike";
            return false;
        }
        bool mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
        // Only an unbroken run counts, as any other character sets it back to 0; the fifth mark in
        // a row is refused.
        marks = mark ? marks + 1 : 0;
        if (marks > kNameMarksMax) {
            why = "persona holds too many combining marks on one character";
            return false;
        }
        bool letter = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER ||
                      type == U_MODIFIER_LETTER || type == U_OTHER_LETTER;
        bool digit = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        // Symbols and punctuation do not make a name visible, so one made only of emoji is
        // refused, as is an empty one.
        visible = visible || letter || digit;
        // Digits, marks and punctuation have no say in the script check, so they may accompany
        // letters of any script.
        if (!letter)
            continue;
        UErrorCode err = U_ZERO_ERROR;
        UScriptCode script = uscript_getScript(c, &err);
        if (U_FAILURE(err) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
            continue;
        switch (script) {
        case USCRIPT_LATIN: latin = true; break;
        case USCRIPT_HAN: han = true; break;
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA: kana = true; break;
        case USCRIPT_BOPOMOFO: bopomofo = true; break;
        case USCRIPT_HANGUL: hangul = true; break;
        default:
            // Counts changes of script, not distinct scripts: Greek, Cyrillic, Greek gives 3. That
            // is enough, since anything above 1 is refused.
            if (script != other) {
                other = script;
                ++others;
            }
        }
    }
    if (!visible) {
        why = "persona has no visible letter or digit";
        return false;
    }
    if (!scriptsAllowed(latin, han, kana, bopomofo, hangul, others)) {
        why = "persona mixes the letters of several scripts";
        return false;
    }
    return true;
}

std::string_view trimmedName(std::string_view name)
{
    constexpr std::string_view kWhite = " \t\n\v\f\r";
    const std::size_t first = name.find_first_not_of(kWhite);
    if (first == std::string_view::npos)
        return {};
    // The result points into the caller's text and must not outlive it. For "  ann " first is 2
    // and the last kept index 4, giving 3 bytes.
    return name.substr(first, name.find_last_not_of(kWhite) - first + 1);
}

std::string displayNameKey(std::string_view name)
{
    UErrorCode err = U_ZERO_ERROR;
    // A shared instance that ICU owns, so it is not deleted here.
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(err);
    if (U_FAILURE(err))
        return {};
    const std::string_view trimmed = trimmedName(name);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    // ICU puts U+FFFD in place of ill-formed bytes, so finding one means the name was not UTF-8 or
    // held that character itself. An empty key can also come from an ICU failure or a blank name,
    // so two empty keys do not show that two names match.
    if (text.isBogus() || text.indexOf(static_cast<UChar>(0xfffd)) >= 0)
        return {};
    const icu::UnicodeString folded = fold->normalize(text, err);
    if (U_FAILURE(err))
        return {};
    std::string out;
    folded.toUTF8String(out);
    // The form of a space look-alike is a space: it is trimmed as one.
    return std::string(trimmedName(out));
}

} // namespace Kv2Online
