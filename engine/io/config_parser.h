// Parser of the configuration language: statements "name = value",
// "name := value", "name += value", "name -= value", dotted names, indexes,
// arrays in brackets, structs in braces, words and quoted strings, '#'
// comments. Errors collect in an error text as "file:line: message\n".
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/io/config.h"

namespace Qd {

class FileSystem;

class ConfigParser {
public:
    ConfigParser() = default;
    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

    void setFileName(PureString name);
    PureString fileName() const { return m_fileName.view(); }
    // The line of the last error; 0 or less when none is known.
    s32 line() const { return m_line; }
    // Every message reported so far; never cleared by the parser.
    PureString errorText() const { return PureString(m_errorText.count() ? m_errorText.items() : nullptr, m_errorText.count()); }

    // Parses a whole text into target. On failure the error text goes to the
    // debug output and target is emptied.
    bool parseText(ConfigStruct& target, const char* bytes, s32 n);
    // Reads a file or member through a file system (the default one when
    // null) with the trapping open, then parses it.
    bool parseMember(FileSystem* fileSystem, ConfigStruct& target, PureString path);
    // The same, reporting a missing or unreadable file as a parse error.
    bool parseFile(FileSystem* fileSystem, ConfigStruct& target, PureString path);

    // At most n statements and values in one parse (0: no bound), for
    // texts from outside the program; a text with more fails.
    void setItemLimit(s64 n) { m_itemLimit = n; }

    // Appends "file:line: message\n" (or "file: message\n" without a line).
    void reportError(PureString message);

private:
    int peek() const { return m_cursor < m_end ? static_cast<unsigned char>(*m_cursor) : -1; }
    bool atEnd() const { return m_cursor >= m_end; }
    void skipWhitespace();
    void skipWhitespaceAndComments();
    PureString readName();
    bool parseStatements(ConfigStruct& target, int terminator, s32 depth);
    bool parseValue(ConfigValue& target, s32 depth);
    bool parseBracketElements(ConfigValue& array, s32 depth);
    bool readScalar(ConfigValue& target);
    bool countItem();

    String m_fileName;
    s32 m_line = 0;
    DynamicArray<char> m_errorText;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    // Null elements made by indexes past an array's end in this parse.
    s64 m_paddedElements = 0;
    s64 m_items = 0;
    s64 m_itemLimit = 0;
};

// Appends a parse message to a parser's error text.
void qdReportParseError(PureString message, ConfigParser& parser);

} // namespace Qd
