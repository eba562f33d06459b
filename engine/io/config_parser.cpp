/*
 * Turns configuration text into a tree of ConfigStruct and ConfigValue by recursive descent.
 * parseFile and parseMember load the bytes into a temporary buffer and hand them to parseText,
 * which resets the counters and starts parseStatements. From there parseStatements, parseValue and
 * parseBracketElements call one another as braces and brackets nest. They share one cursor, which
 * only moves forward, and the line count used in messages. A parse step that returns false has
 * already reported the reason, so its caller just passes the false on.
 */
#include "engine/io/config_parser.h"

#include "engine/io/config_lexer.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "os/core/debug.h"

#include <cstring>

namespace Qd {

namespace {

// Nesting of brackets and braces beyond this is refused rather than risking
// the stack on hostile input.
constexpr s32 kMaxNesting = 256;
// Largest index accepted in "name[index]"; larger ones would only allocate.
constexpr s64 kMaxIndex = 65535;
// Null elements one parse may create by indexing past arrays' ends
// ("a[65535][65535]..." would otherwise multiply into gigabytes).
constexpr s64 kMaxPaddedElements = s64{1} << 20;

// Wraps the text without copying it, so the characters must outlive the view; the string literals
// passed here do.
PureString lit(const char* text) { return PureString(text, static_cast<s32>(std::strlen(text))); }

void appendView(DynamicArray<char>& out, PureString s)
{
    for (s32 i = 0; i < s.length; ++i)
        out.append(s.data[i]);
}

// Digits come out lowest first and are then appended backwards: 120 is stored as '0', '2', '1' and
// written as "120".
void appendDecimal(DynamicArray<char>& out, s32 value)
{
    char digits[16];
    s32 n = 0;
    // Negating in unsigned arithmetic keeps the most negative s32 valid, whose positive
    // counterpart doesn't fit in an s32.
    u32 v = value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        out.append('-');
    while (n)
        out.append(digits[--n]);
}

} // namespace

void ConfigParser::setFileName(PureString name) { m_fileName = String(PureString(name.data ? name.data : "", name.length)); }

// Without a positive line the number is left out, which is how parseFile reports trouble met
// before any text is parsed.
void ConfigParser::reportError(PureString message)
{
    appendView(m_errorText, m_fileName.view());
    if (m_line > 0) {
        m_errorText.append(':');
        appendDecimal(m_errorText, m_line);
    }
    m_errorText.append(':');
    m_errorText.append(' ');
    appendView(m_errorText, message);
    m_errorText.append('\n');
}

void qdReportParseError(PureString message, ConfigParser& parser) { parser.reportError(message); }

// Together with the quoted branch of readScalar this keeps m_line right; new code that moves the
// cursor over a line feed must count it too.
void ConfigParser::skipWhitespace()
{
    while (m_cursor < m_end && configIsWhitespace(static_cast<u8>(*m_cursor))) {
        if (*m_cursor == '\n')
            ++m_line;
        ++m_cursor;
    }
}

void ConfigParser::skipWhitespaceAndComments()
{
    for (;;) {
        skipWhitespace();
        if (m_cursor < m_end && *m_cursor == '#') {
            while (m_cursor < m_end && *m_cursor != '\n')
                ++m_cursor;
            continue; // the line feed is counted by the whitespace skip
        }
        return;
    }
}

// Returns a view into the text buffer, valid only while that buffer lives. An empty result is no
// error here: parseStatements uses it to notice the end of the text or a byte that can't start a
// name.
PureString ConfigParser::readName()
{
    const char* start = m_cursor;
    while (m_cursor < m_end && configIsNameByte(static_cast<u8>(*m_cursor)))
        ++m_cursor;
    return PureString(start, static_cast<s32>(m_cursor - start));
}

// The counters start afresh with each parse but the error text does not, so a parser used again
// prints its earlier messages along with the new ones. Success merges into what target already
// held; failure drops that as well.
bool ConfigParser::parseText(ConfigStruct& target, const char* bytes, s32 n)
{
    m_line = 1;
    m_paddedElements = 0;
    m_items = 0;
    PureString text = PureString::trimRight(PureString(bytes, n > 0 ? n : 0));
    m_cursor = text.data;
    m_end = text.data + text.length;
    // Terminator 0 marks the top level. There peek() gives -1 at the end of the text, and the
    // empty name that follows ends the parse normally; a zero byte where a statement would start
    // ends it too.
    if (parseStatements(target, 0, 0))
        return true;

    // The accumulated messages go to the debug output as one terminated text.
    s32 length = m_errorText.count();
    char local[4096];
    // The strict comparison leaves room for the closing zero: 4095 characters still fit the local
    // array, 4096 go to the heap.
    char* copy = length < static_cast<s32>(sizeof local) ? local : new char[static_cast<std::size_t>(length) + 1];
    if (length)
        std::memcpy(copy, m_errorText.items(), static_cast<std::size_t>(length));
    copy[length] = 0;
    osDebugOutput(copy);
    if (copy != local)
        delete[] copy;
    target.clear();
    return false;
}

bool ConfigParser::parseStatements(ConfigStruct& target, int terminator, s32 depth)
{
    if (depth > kMaxNesting) {
        reportError(lit("nesting too deep"));
        return false;
    }
    for (;;) {
        skipWhitespaceAndComments();
        if (peek() == terminator) {
            ++m_cursor;
            return true;
        }
        ConfigStruct* current = &target;
        // Dotted and indexed steps nest like braces and brackets and count
        // against the same limit, so no text builds a tree deeper than it.
        s32 pathDepth = depth;
        // pathDepth starts again from depth for each statement, so siblings don't add up: "a.b.c"
        // at the top level reaches 2, whatever came before it.
        auto stepDeeper = [&]() {
            if (++pathDepth <= kMaxNesting)
                return true;
            reportError(lit("nesting too deep"));
            return false;
        };
        for (;;) {
            PureString name = readName();
            // No name could be read. Inside braces that means the closing brace is missing; at the
            // top level only the end of the text is acceptable, so a stray '}' there is a syntax
            // error.
            if (name.length == 0) {
                if (terminator == '}') {
                    reportError(lit("'}' expected"));
                    return false;
                }
                if (atEnd())
                    return true;
                reportError(lit("syntax error"));
                return false;
            }
            // Each name on the path is charged, and so is the value: "a.b = 1" uses three items
            // when b is new.
            if (!countItem())
                return false;
            // Null when the member doesn't exist yet. Creation waits until the index, dot or
            // operator is known, so that "-=" on an unknown name adds no member.
            ConfigValue* value = current->find(name);
            skipWhitespaceAndComments();

            if (peek() == '[') {
                ++m_cursor;
                if (!stepDeeper())
                    return false;
                skipWhitespaceAndComments();
                // Stays 0 when no digit follows, so "a[]" addresses the first element.
                s64 index = 0;
                while (peek() >= '0' && peek() <= '9') {
                    index = index * 10 + (*m_cursor - '0');
                    ++m_cursor;
                    // Testing after every digit keeps index far from overflow however long the
                    // number is; 65536 is refused at its fifth digit.
                    if (index > kMaxIndex) {
                        reportError(lit("syntax error"));
                        return false;
                    }
                }
                if (atEnd()) {
                    reportError(lit("syntax error"));
                    return false;
                }
                skipWhitespaceAndComments();
                if (peek() != ']') {
                    reportError(lit("syntax error"));
                    return false;
                }
                ++m_cursor;
                if (!value) {
                    value = &current->appendMember(name).value;
                    value->makeEmptyArray();
                }
                value->makeArray();
                // The growth is charged before element() is called, so an index over the budget is
                // refused first. Index 9 on an array of 3 charges 9 + 1 - 3 = 7.
                if (index >= value->count())
                    m_paddedElements += index + 1 - value->count();
                if (m_paddedElements > kMaxPaddedElements) {
                    reportError(lit("too many elements"));
                    return false;
                }
                value = value->element(static_cast<s32>(index));
                skipWhitespaceAndComments();
            }

            // Operators in the order "=", ":=", "+=", "-=".
            int op = 0;
            // Names may contain colons, so ":=" is recognised only when something separates it
            // from the name: "a := 1" replaces a, while "a:=1" assigns to a member called "a:".
            if (peek() == '=') {
                op = '=';
                m_cursor += 1;
            } else if ((peek() == ':' || peek() == '+' || peek() == '-') && m_end - m_cursor >= 2 && m_cursor[1] == '=') {
                op = *m_cursor;
                m_cursor += 2;
            }
            if (op == 0) {
                if (peek() == '.') {
                    ++m_cursor;
                    if (!stepDeeper())
                        return false;
                    // A missing or null value becomes a struct on the way down, but text or an
                    // array is never overwritten by a path step: after "a = 1", "a.b = 2" fails
                    // with "a is not a struct".
                    if (!value) {
                        value = &current->appendMember(name).value;
                        value->makeStruct();
                    } else if (value->isNull()) {
                        value->makeStruct();
                    } else if (!value->isStruct()) {
                        DynamicArray<char> message;
                        appendView(message, name);
                        appendView(message, lit(" is not a struct"));
                        reportError(PureString(message.items(), message.count()));
                        return false;
                    }
                    current = value->structValue();
                    continue; // the next name, directly after the dot
                }
                // Reported, but the parse goes on with the next name here.
                reportError(lit("'=' or ':=' or '+=' or '-=' expected"));
                // current is kept, so the next name is looked up in the same struct. The parse can
                // still succeed, leaving this message in the error text.
                continue;
            }

            skipWhitespaceAndComments();
            switch (op) {
            // Replaces where "=" merges. With a = { x = 1 }, "a = { y = 2 }" leaves both x and y,
            // while "a := { y = 2 }" leaves y alone.
            case ':':
                if (!value)
                    value = &current->appendMember(name).value;
                value->clear();
                if (!parseValue(*value, pathDepth))
                    return false;
                break;
            case '=':
                if (!value) {
                    value = &current->appendMember(name).value;
                    if (!parseValue(*value, pathDepth))
                        return false;
                } else if (peek() == '{') {
                    // Assigning a struct merges into an existing one. "{}"
                    // makes a non-struct null; braces with only space or
                    // comments between them make it an empty struct.
                    ++m_cursor;
                    // Remembers the place right after the brace, so that "{}" can be told from
                    // braces with space or a comment inside.
                    const char* inside = m_cursor;
                    skipWhitespaceAndComments();
                    if (peek() == '}') {
                        const bool adjacent = m_cursor == inside;
                        ++m_cursor;
                        if (adjacent && !value->isStruct())
                            value->clear();
                        else if (!value->isStruct())
                            value->makeStruct();
                    } else {
                        if (!value->isStruct())
                            value->makeStruct();
                        // Parses straight into the existing struct, which is what makes the merge:
                        // members not named between the braces keep their values.
                        if (!parseStatements(*value->structValue(), '}', pathDepth + 1))
                            return false;
                    }
                } else {
                    value->clear();
                    if (!parseValue(*value, pathDepth))
                        return false;
                }
                break;
            // A missing or null value takes the operand as it is, so a first "a += x" gives the
            // text x and not an array. Otherwise the value is made an array, and a bracketed
            // operand is spliced in: [1 2] += [3 4] gives four elements, not a nested array.
            case '+':
                if (!value) {
                    value = &current->appendMember(name).value;
                    if (!parseValue(*value, pathDepth))
                        return false;
                } else if (value->isNull()) {
                    if (!parseValue(*value, pathDepth))
                        return false;
                } else {
                    value->makeArray();
                    if (peek() == '[') {
                        ++m_cursor;
                        if (!parseBracketElements(*value, pathDepth))
                            return false;
                    } else if (!parseValue(*value->appendElement(), pathDepth)) {
                        return false;
                    }
                }
                break;
            case '-': {
                ConfigValue removed;
                // The operand is parsed even when there is nothing to remove, because the cursor
                // has to get past it.
                if (!parseValue(removed, pathDepth))
                    return false;
                if (!value || value->isNull() || removed.isNull())
                    break;
                if (value->isArray()) {
                    // Only the first equal element goes, so [x y x] -= x leaves [y x]. Leaving the
                    // loop at once also means i is not used after the elements have shifted.
                    for (s32 i = 0; i < value->count(); ++i)
                        if (ConfigValue::equals(value->elements()[i], removed)) {
                            value->removeElement(i);
                            break;
                        }
                } else if (value->isText()) {
                    const ConfigValue* t = &removed;
                    // A list of one counts as its element when the value is text, so "a -= [x]"
                    // clears an a that holds x.
                    if (removed.isArray() && removed.count() == 1)
                        t = &removed.elements()[0];
                    if (ConfigValue::equals(*value, *t))
                        value->clear();
                } else if (value->isStruct()) {
                    if (ConfigValue::equals(*value, removed))
                        value->clear();
                }
                break;
            }
            }
            break; // statement done
        }
    }
}

// Elements up to the closing ']' (the '[' is consumed), appended in order.
bool ConfigParser::parseBracketElements(ConfigValue& array, s32 depth)
{
    if (depth > kMaxNesting) {
        reportError(lit("nesting too deep"));
        return false;
    }
    for (;;) {
        skipWhitespaceAndComments();
        if (atEnd()) {
            reportError(lit("']' expected"));
            return false;
        }
        if (peek() == ']') {
            ++m_cursor;
            return true;
        }
        // Elements need no separator, and a comma is not one: "[a, b]" fails at the comma with
        // "value expected". Nested lists come back here through parseValue, one level deeper.
        if (!parseValue(*array.appendElement(), depth + 1))
            return false;
    }
}

// A limit of 0 skips the counting altogether. With a limit of 3 the third item passes (3 > 3 is
// false) and the fourth fails.
bool ConfigParser::countItem()
{
    if (m_itemLimit > 0 && ++m_items > m_itemLimit) {
        reportError(lit("more statements and values than this file may hold"));
        return false;
    }
    return true;
}

// The cursor must already be past whitespace and comments, since the first byte alone picks array,
// struct or scalar. The target is cleared up front, so nothing from an earlier value is merged.
bool ConfigParser::parseValue(ConfigValue& target, s32 depth)
{
    target.clear();
    if (depth > kMaxNesting) {
        reportError(lit("nesting too deep"));
        return false;
    }
    if (!countItem())
        return false;
    if (peek() == '[') {
        ++m_cursor;
        target.makeEmptyArray();
        return parseBracketElements(target, depth);
    }
    if (peek() == '{') {
        ++m_cursor;
        const char* inside = m_cursor;
        skipWhitespaceAndComments();
        if (peek() == '}') {
            // "{}" is a null value; braces with only space or comments
            // between them (the writer's "{\n}") are an empty struct.
            if (m_cursor != inside)
                target.makeStruct();
            ++m_cursor;
            return true;
        }
        target.makeStruct();
        if (!parseStatements(*target.structValue(), '}', depth + 1)) {
            target.clear();
            return false;
        }
        return true;
    }
    return readScalar(target);
}

// A word is taken byte for byte, backslashes included, while a quoted string has its escapes
// decoded. The text is set only once the scalar is complete, so a failure leaves the cleared
// target null.
bool ConfigParser::readScalar(ConfigValue& target)
{
    skipWhitespace();
    if (atEnd()) {
        reportError(lit("value expected"));
        return false;
    }
    if (*m_cursor != '"') {
        const char* start = m_cursor;
        while (m_cursor < m_end && configIsWordByte(static_cast<u8>(*m_cursor)))
            ++m_cursor;
        if (m_cursor == start) {
            reportError(lit("value expected"));
            return false;
        }
        target.setText(PureString(start, static_cast<s32>(m_cursor - start)));
        return true;
    }

    // First pass: find the closing quote and the decoded length.
    const char* q = m_cursor + 1;
    // Counted apart from m_line, because the second pass counts the same line feeds again. m_line
    // takes this value only when the first pass fails, so the message names the line where
    // scanning stopped.
    s32 line = m_line;
    s32 length = 0;
    for (;;) {
        if (q >= m_end) {
            m_line = line;
            reportError(lit("\" expected"));
            return false;
        }
        char c = *q;
        if (c == '"')
            break;
        if (c == '\\') {
            if (q + 1 >= m_end) {
                m_line = line;
                reportError(lit("character expected after '\\'"));
                return false;
            }
            if (q[1] == 'x') {
                // The length test comes first, so q[2] and q[3] are read only when they lie inside
                // the text.
                if (q + 3 >= m_end || !configIsHexDigit(static_cast<u8>(q[2])) || !configIsHexDigit(static_cast<u8>(q[3]))) {
                    m_line = line;
                    reportError(lit("bad hex escape sequence"));
                    return false;
                }
                q += 4;
            } else {
                if (q[1] == '\n')
                    ++line;
                q += 2;
            }
            // An escape decodes to one byte whatever its spelling: a\x41\n between quotes is seven
            // bytes long and counts as 3.
            ++length;
            continue;
        }
        if (c == '\n')
            ++line;
        ++q;
        ++length;
    }
    const char* close = q;

    // Second pass: decode into a block of exactly that length.
    DynamicArray<char> decoded;
    if (length > 0)
        decoded.setCapacity(length);
    for (const char* p = m_cursor + 1; p < close;) {
        char c = *p;
        if (c != '\\') {
            if (c == '\n')
                ++m_line;
            decoded.append(c);
            ++p;
            continue;
        }
        // No bounds test is needed here or for p[2] and p[3]: the first pass stepped over whole
        // escapes and proved that they end before the closing quote.
        char e = p[1];
        switch (e) {
        case '"': decoded.append('"'); p += 2; break;
        case '\\': decoded.append('\\'); p += 2; break;
        case 'n': decoded.append('\n'); p += 2; break;
        case 'x':
            // The first digit is the high half: \x4A gives 4 << 4 | 10 = 74, the letter J.
            decoded.append(static_cast<char>(configHexValue(static_cast<u8>(p[2])) << 4 | configHexValue(static_cast<u8>(p[3]))));
            p += 4;
            break;
        // Only the four escapes above exist, so a backslash in a quoted path has to be doubled.
        default:
            reportError(lit("unknown escape sequence"));
            return false;
        }
    }
    m_cursor = close + 1;
    // An empty string passes a valid pointer with length 0 instead of asking the empty array for
    // its items.
    target.setText(PureString(decoded.count() ? decoded.items() : "", decoded.count()));
    return true;
}

// Opening goes through openOrTrap and a size outside the s32 range through failRead, so trouble
// with the file is left to those calls and not reported as a parse error.
bool ConfigParser::parseMember(FileSystem* fileSystem, ConfigStruct& target, PureString path)
{
    FileSystem* fs = fileSystem ? fileSystem : qdDefaultFileSystem;
    setFileName(path);
    m_line = 0;
    InputStream* stream = fs->openOrTrap(path);
    s64 size = fs->getSize(path);
    if (size < 0 || size > 0x7FFFFFFF)
        stream->failRead();
    s32 n = static_cast<s32>(size);
    // The extra byte is added in size_t because 2147483647 + 1 would overflow an s32.
    char* buffer = new char[static_cast<std::size_t>(n) + 1];
    stream->readBytes(buffer, n);
    fs->closeStream(stream);
    // The cursor and the names being parsed point into buffer, so it may be freed only after
    // parseText returns.
    bool ok = parseText(target, buffer, n);
    delete[] buffer;
    return ok;
}

// Failures before parseText only add to the error text: unlike a parse error they neither clear
// target nor write to the debug output here.
bool ConfigParser::parseFile(FileSystem* fileSystem, ConfigStruct& target, PureString path)
{
    FileSystem* fs = fileSystem ? fileSystem : qdDefaultFileSystem;
    setFileName(path);
    m_line = 0;
    FileStatus status;
    fs->stat(path, status);
    if (!status.isFile || status.size < 0 || status.size > 0x7FFFFFFF) {
        reportError(lit("cannot get size of file"));
        return false;
    }
    InputStream* stream = fs->openOrNull(path);
    if (!stream) {
        reportError(lit("cannot open file"));
        return false;
    }
    s32 n = static_cast<s32>(status.size);
    char* buffer = new char[static_cast<std::size_t>(n) + 1];
    // A short read counts as failure, for example when the file shrank after its size was taken.
    // The stream is closed before the result is looked at, so both outcomes release it.
    bool read = stream->read(buffer, n) == n;
    fs->closeStream(stream);
    if (!read) {
        delete[] buffer;
        reportError(lit("cannot read file"));
        return false;
    }
    bool ok = parseText(target, buffer, n);
    delete[] buffer;
    return ok;
}

} // namespace Qd
