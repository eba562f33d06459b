/*
 * Loads localised text lists and answers lookups by key. readFile passes an opened stream to
 * TextList::Read, where ListReader checks the first line, decodes the rest from UTF-8 and lets
 * RecordScanner insert each finished record. Entries sit in one array, and an index maps each key
 * to its position there. Loading adds to a list, so a later file replaces texts of an earlier one,
 * and the last load has to sort before lookups start. The GUI list is created and deleted with its
 * loads; the two table lists are emptied and refilled.
 */
#include "table/util/text_list.h"

#include "engine/core/log.h"
#include "engine/core/log_sections.h"
#include "engine/io/file_system.h"
#include "engine/io/format.h"
#include "engine/io/input_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace Qd {

LanguageCode currentLanguageCode = {5, {'e', 'n', '-', 'u', 's'}};
LanguageCode fallbackLanguageCode = {5, {'e', 'n', '-', 'u', 's'}};

TextList* guiTextList = nullptr;
TextList tableTextList;
TextList tableEnglishTextList;

// A code longer than text is cut to its size, and a negative length counts as 0. Old bytes stay
// behind a shorter code, so length alone tells what counts.
void LanguageCode::set(PureString code)
{
    length = std::clamp(code.length, 0, static_cast<s32>(sizeof text));
    if (length > 0)
        std::memcpy(text, code.data, static_cast<size_t>(length));
}

int textListKeyCompare(PureString a, PureString b) { return qdStringCompare(a, b); }

namespace {

constexpr char kFallbackText[] = "NOT_LOCALIZED_YET";
constexpr char kMarker[] = "<UTF-8>";
constexpr s32 kMarkerLength = 7;
// The marker must stand within this many characters of the first line.
constexpr s32 kMarkerWindow = 1024;
constexpr s32 kReplacement = 0xFFFD;
constexpr s32 kPathCapacity = 1024;

std::string_view keyView(PureString key)
{
    return key.length > 0 ? std::string_view(key.data, static_cast<size_t>(key.length)) : std::string_view();
}

// text may have at most 32 characters, the size of units; kFallbackText has 17.
void setFixedText(Ucs2& target, const char* text)
{
    const s32 n = static_cast<s32>(std::strlen(text));
    u16 units[32];
    for (s32 i = 0; i < n; ++i)
        units[i] = static_cast<u8>(text[i]);
    Ucs2::assign(target, units, n);
}

// Decodes UTF-8 a byte at a time: a malformed, cut or overlong sequence
// (or a value above U+10FFFF) yields U+FFFD; a byte that breaks a sequence
// is then taken as the start of the next one.
class Utf8Decoder {
public:
    // Feeds one byte; returns how many code points came out (0 to 2) in out.
    s32 feed(u8 byte, s32 out[2])
    {
        s32 n = 0;
        if (m_needed > 0) {
            if ((byte & 0xC0) == 0x80) {
                // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41
                // = 233, which is U+00E9.
                m_value = (m_value << 6) | (byte & 0x3F);
                if (--m_needed == 0)
                    out[n++] = finish();
                return n;
            }
            // The byte goes on below as the start of something new, which is why out needs two
            // places: E2 followed by 41 gives U+FFFD and then the letter A.
            m_needed = 0;
            out[n++] = kReplacement;
        }
        if (byte < 0x80) {
            out[n++] = byte;
        } else if (byte >= 0xC0 && byte < 0xE0) {
            start(byte & 0x1F, 1, 0x80);
        } else if (byte >= 0xE0 && byte < 0xF0) {
            start(byte & 0x0F, 2, 0x800);
        } else if (byte >= 0xF0 && byte < 0xF8) {
            start(byte & 0x07, 3, 0x10000);
        } else {
            // A continuation byte with no sequence open, or a byte from F8 up.
            out[n++] = kReplacement;
        }
        return n;
    }
    // At the end of the bytes: a cut sequence gives U+FFFD.
    bool flush(s32& out)
    {
        if (m_needed == 0)
            return false;
        m_needed = 0;
        out = kReplacement;
        return true;
    }

private:
    // minimum is the smallest value that needs this many bytes. finish tests against it: C0 AF
    // would decode to 2F, which is below 80 and so overlong.
    void start(s32 bits, s32 needed, s32 minimum)
    {
        m_value = bits;
        m_needed = needed;
        m_minimum = minimum;
    }
    s32 finish() const { return m_value < m_minimum || m_value > 0x10FFFF ? kReplacement : m_value; }

    s32 m_value = 0;
    s32 m_needed = 0;
    s32 m_minimum = 0;
};

// The two scanners of a record: the key between "[" and "]", the text
// between "{" and "}", run side by side over every character.
class RecordScanner {
public:
    // Complete holds a finished half until the other half is finished too.
    enum State { Waiting, Collecting, Complete };

    explicit RecordScanner(TextList& list) : m_list(list) {}

    // Both halves see every character, so the text may also come before its key. A finished half
    // ignores further openers: in [K]{see [1]} the inner brackets are plain text, because the key
    // is already Complete.
    void offer(s32 c)
    {
        if (m_keyState == Waiting) {
            if (c == '[') {
                m_keyState = Collecting;
                m_keyLength = 0;
            }
        } else if (m_keyState == Collecting) {
            if (c == ']')
                m_keyState = Complete;
            else if (m_keyLength < TextList::kKeyCapacity)
                m_key[m_keyLength++] = static_cast<char>(c & 0xFF);
        }
        if (m_textState == Waiting) {
            if (c == '{') {
                m_textState = Collecting;
                m_textLength = 0;
            }
        } else if (m_textState == Collecting) {
            // There is no escape, so the first closing brace ends the text. Line feeds are kept
            // and carriage returns dropped; past the capacity characters are dropped too, but the
            // scan still runs on to the brace.
            if (c == '}')
                m_textState = Complete;
            else if (c != '\r' && m_textLength < TextList::kTextCapacity)
                m_text[m_textLength++] = static_cast<u16>(c & 0xFFFF);
        }
        if (m_keyState == Complete && m_textState == Complete) {
            m_list.Insert(PureString(m_key, m_keyLength), PureUcs2(m_text, m_textLength));
            // Both halves restart together, so a key cannot pair with the text of a later record.
            m_keyState = m_textState = Waiting;
            m_keyLength = m_textLength = 0;
        }
    }

private:
    TextList& m_list;
    State m_keyState = Waiting;
    State m_textState = Waiting;
    s32 m_keyLength = 0;
    s32 m_textLength = 0;
    char m_key[TextList::kKeyCapacity];
    u16 m_text[TextList::kTextCapacity];
};

// Reads a whole list: the first line's marker check, then the records.
class ListReader {
public:
    explicit ListReader(TextList& list) : m_scanner(list) {}

    // Takes the next bytes; false once the first line proved it no list.
    bool feed(const char* data, s32 size)
    {
        for (s32 i = 0; i < size; ++i) {
            const u8 byte = static_cast<u8>(data[i]);
            if (m_inFirstLine) {
                // The first line does not reach the decoder or the scanner, so a record written on
                // it is not read.
                if (!firstLineByte(byte))
                    return false;
                continue;
            }
            s32 out[2];
            const s32 n = m_decoder.feed(byte, out);
            for (s32 k = 0; k < n; ++k)
                m_scanner.offer(out[k]);
        }
        return true;
    }
    // False when the file ended before its first line showed the marker.
    bool finish()
    {
        if (m_inFirstLine)
            return false;
        s32 c;
        // The replacement character can still join an open text, but a record that lacks its
        // closing character by now is not inserted.
        if (m_decoder.flush(c))
            m_scanner.offer(c);
        return true;
    }

private:
    // Slides a window of seven bytes along the line, so the marker may follow other characters,
    // such as a byte order mark. Once it is seen, the rest of the line is skipped up to the line
    // feed.
    bool firstLineByte(u8 byte)
    {
        if (byte == '\n') {
            m_inFirstLine = false;
            return m_markerSeen;
        }
        if (!m_markerSeen) {
            // Characters of the first line, counted by their lead bytes.
            if ((byte & 0xC0) != 0x80)
                ++m_firstLineCharacters;
            if (m_firstLineCharacters > kMarkerWindow)
                return false;
            m_tail[m_tailLength++] = static_cast<char>(byte);
            if (m_tailLength == kMarkerLength) {
                m_markerSeen = std::memcmp(m_tail, kMarker, kMarkerLength) == 0;
                // Drops the oldest byte to make room for the next one; m_tail has no more than
                // seven places.
                std::memmove(m_tail, m_tail + 1, kMarkerLength - 1);
                --m_tailLength;
            }
        }
        return true;
    }

    RecordScanner m_scanner;
    Utf8Decoder m_decoder;
    bool m_inFirstLine = true;
    bool m_markerSeen = false;
    s32 m_firstLineCharacters = 0;
    char m_tail[kMarkerLength] = {};
    s32 m_tailLength = 0;
};

// "<base>_<code>.lst" into a fixed buffer; false when it does not fit.
bool languagePath(StaticArrayBase<char>& path, PureString base, PureString code)
{
    // A base of gui and a code of en-us give gui_en-us.lst.
    const char* format = "%n_%n.lst";
    return qdFormatArray2(path, PureString(format, static_cast<s32>(std::strlen(format))), qdArg(base), qdArg(code));
}

constexpr s32 kRefusalLevel = 3;

void logRefusal(const char* what, PureString path)
{
    if (!qdLogSectionQd.enabled(kRefusalLevel))
        return;
    // The 64 extra characters hold the words around the path; the longer of the two messages needs
    // 50.
    char text[kPathCapacity + 64];
    StaticArrayBase<char> out(text, static_cast<s32>(sizeof text));
    qdFormatArray2(out, qdStringFromText("text list %n: %n"), qdArg(what), qdArg(path));
    qdLogEmit(qdLogSectionQd, kRefusalLevel, text, out.count);
}

// The result tells whether the file could be opened, not whether it was a list. A refused file is
// logged and still gives true, so Load does not go on to the next language.
bool readFile(TextList& list, FileSystem& fileSystem, PureString path)
{
    InputStream* stream = fileSystem.openOrNull(path);
    if (stream == nullptr)
        return false;
    // A stored package member's stream runs on past the member: read only
    // the member's own bytes.
    FileStatus status;
    fileSystem.stat(path, status);
    if (list.Read(*stream, status.size) == TextListReadStatus::NotATextList)
        logRefusal("no <UTF-8> on the first line, not read", path);
    fileSystem.closeStream(stream);
    return true;
}

const PureString kEnglish("en-us", 5);

} // namespace

TextList::TextList() { setFixedText(m_fallbackText, kFallbackText); Ucs2::assign(m_emptyText, nullptr, 0); }

TextList::~TextList() { ReleaseStorage(); }

// Adds to the entries already held. A refusal comes from the first line, before any record is
// inserted, so it leaves the list as it was.
TextListReadStatus TextList::Read(InputStream& stream, s64 size)
{
    // The reader holds both scanner buffers; it is large for the stack.
    auto reader = std::make_unique<ListReader>(*this);
    char chunk[4096];
    for (s64 left = size; left > 0;) {
        const s32 n = stream.read(chunk, static_cast<s32>(std::min<s64>(left, sizeof chunk)));
        left -= n;
        // A stream that ends before size bytes is not an error here; finish judges what has
        // arrived.
        if (n <= 0)
            break;
        // The reader keeps its state between chunks, so a sequence or record cut at the chunk's
        // end carries on in the next one.
        if (!reader->feed(chunk, n))
            return TextListReadStatus::NotATextList;
    }
    return reader->finish() ? TextListReadStatus::Read : TextListReadStatus::NotATextList;
}

TextListReadStatus TextList::ReadBytes(const char* data, s32 size)
{
    auto reader = std::make_unique<ListReader>(*this);
    if (!reader->feed(data, size))
        return TextListReadStatus::NotATextList;
    return reader->finish() ? TextListReadStatus::Read : TextListReadStatus::NotATextList;
}

void TextList::Load(FileSystem& fileSystem, PureString basePath, bool sort)
{
    Load(fileSystem, basePath, sort, currentLanguageCode.view(), fallbackLanguageCode.view());
}

void TextList::Load(FileSystem& fileSystem, PureString basePath, bool sort, PureString current, PureString fallback)
{
    char buffer[kPathCapacity];
    StaticArrayBase<char> path(buffer, kPathCapacity);
    // Each step runs only if the one before opened no file: with current de-de, fallback fr-fr and
    // just the en-us file present, the third step reads it.
    bool found = languagePath(path, basePath, current) &&
                 readFile(*this, fileSystem, PureString(buffer, path.count));
    if (!found)
        found = languagePath(path, basePath, fallback) &&
                readFile(*this, fileSystem, PureString(buffer, path.count));
    if (!found && !qdStringsEqual(fallback, kEnglish))
        found = languagePath(path, basePath, kEnglish) &&
                readFile(*this, fileSystem, PureString(buffer, path.count));
    // Sorts even when no file was found this time, because entries from an earlier unsorted load
    // may be waiting for it.
    if (sort && m_count > 0)
        Sort();
}

bool TextList::LoadEnglish(FileSystem& fileSystem, PureString basePath, bool sort)
{
    char buffer[kPathCapacity];
    StaticArrayBase<char> path(buffer, kPathCapacity);
    const bool fits = languagePath(path, basePath, kEnglish);
    const bool found = fits && readFile(*this, fileSystem, PureString(buffer, path.count));
    // If the path did not fit, the log names the base path instead.
    if (!found)
        logRefusal("the English list is missing", fits ? PureString(buffer, path.count) : basePath);
    if (sort && m_count > 0)
        Sort();
    return found;
}

void TextList::Insert(PureString key, PureUcs2 text)
{
    auto it = m_index.find(keyView(key));
    if (it != m_index.end()) {
        // A known key keeps its position and only its text changes, so a sorted list stays sorted.
        Ucs2::assign(m_items[it->second].text, text.data != nullptr ? text.data : m_emptyText.data, text.length);
        return;
    }
    append(key, text);
}

// Insert calls this only for a key the index lacks, which keeps the keys unique as FindIndex
// requires.
void TextList::append(PureString key, PureUcs2 text)
{
    if (m_count == m_capacity) {
        // Capacities run 1, 2, 4, 8, so five entries take four allocations. Growing moves the
        // entries, which ends earlier pointers to their texts.
        const s32 capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        auto* items = new TextListEntry[static_cast<size_t>(capacity)];
        for (s32 i = 0; i < m_count; ++i)
            items[i] = std::move(m_items[i]);
        delete[] m_items;
        m_items = items;
        m_capacity = capacity;
    }
    TextListEntry& e = m_items[m_count];
    e.key = String(key);
    Ucs2::assign(e.text, text.data != nullptr ? text.data : m_emptyText.data, text.length);
    m_index.emplace(keyView(e.key.view()), m_count);
    ++m_count;
    // Cleared even if the key happens to belong last; Sort or Clear sets it again.
    m_sorted = false;
}

void TextList::Sort()
{
    std::sort(m_items, m_items + m_count, [](const TextListEntry& a, const TextListEntry& b) {
        return textListKeyCompare(a.key.view(), b.key.view()) < 0;
    });
    // The index holds positions, which the sort has just changed. It must be right again before
    // m_sorted sends FindIndex to it.
    rebuildIndex();
    m_sorted = true;
}

void TextList::rebuildIndex()
{
    m_index.clear();
    for (s32 i = 0; i < m_count; ++i)
        m_index.emplace(keyView(m_items[i].key.view()), i);
}

// Gives -1 when the key is not found at or below highestIndex. In an empty list hi is -1, so
// nothing is found.
s32 TextList::FindIndex(PureString key, s32 highestIndex) const
{
    s32 lo = 0;
    s32 hi = std::min(highestIndex, m_count - 1);
    // Keys are unique, so in a sorted list the search over 0..hi finds a key
    // exactly when its index is at most hi: the key index answers the same
    // without the comparisons.
    if (m_sorted && key.length > 0) {
        const auto it = m_index.find(keyView(key));
        return it != m_index.end() && it->second <= hi ? it->second : -1;
    }
    // Reached with an empty key or an unsorted list. Halving relies on the key order, so in an
    // unsorted list it can miss a key that is there.
    while (lo <= hi) {
        // The unsigned sum of two indexes cannot overflow; lo 3 and hi 6 give 4.
        const s32 mid = static_cast<s32>((static_cast<u32>(lo) + static_cast<u32>(hi)) >> 1);
        const int c = textListKeyCompare(key, m_items[mid].key.view());
        if (c == 0)
            return mid;
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// A missing key gives the fallback text, so the caller has no null to test for. The reference
// leads into the list and must not be used after the list is cleared or deleted.
const Ucs2& TextList::GetText(PureString key) const
{
    if (m_count <= 0)
        return m_fallbackText;
    const s32 i = FindIndex(key, m_count - 1);
    return i >= 0 ? m_items[i].text : m_fallbackText;
}

// Assigning empty entries lets go of the old keys and texts, while the array stays for reuse. An
// empty list counts as sorted.
void TextList::Clear()
{
    for (s32 i = 0; i < m_count; ++i)
        m_items[i] = TextListEntry();
    m_count = 0;
    m_index.clear();
    m_sorted = true;
}

void TextList::ReleaseStorage()
{
    Clear();
    delete[] m_items;
    // With null and 0 here, append starts again at capacity 1 and a second release has nothing to
    // free.
    m_items = nullptr;
    m_capacity = 0;
}

// Also drops the two fixed texts set by the constructor. ReleaseStorage keeps them, which is why
// the table lists are reloaded through that one.
void TextList::Reset()
{
    ReleaseStorage();
    m_emptyText = Ucs2();
    m_fallbackText = Ucs2();
}

void textListsLoad(FileSystem& fileSystem, PureString basePath)
{
    // Deleting null does nothing, so the first load needs no test. References into the old list
    // end here.
    delete guiTextList;
    guiTextList = new TextList();
    guiTextList->Clear();
    guiTextList->Load(fileSystem, basePath, true);
}

void textListsUnload()
{
    delete guiTextList;
    // nameOf and textFormatTournamentTime test for this null.
    guiTextList = nullptr;
}

void tableTextListsLoad(FileSystem& fileSystem, PureString common, PureString tablePackagePrefix)
{
    char buffer[kPathCapacity];
    StaticArrayBase<char> own(buffer, kPathCapacity);
    // A prefix of demo/ gives demo/table_txt, to which Load adds the language code and the
    // extension.
    const bool ownFits = qdFormatArray1(own, qdStringFromText("%ntable_txt"), qdArg(tablePackagePrefix));
    const PureString ownPath(buffer, own.count);

    tableTextList.ReleaseStorage();
    // The common list goes in first, so a key in both files ends up with the table's own text.
    // Sorting waits until both are in.
    tableTextList.Load(fileSystem, common, false);
    if (ownFits)
        tableTextList.Load(fileSystem, ownPath, true);
    else if (tableTextList.count() > 0)
        tableTextList.Sort();

    tableEnglishTextList.ReleaseStorage();
    tableEnglishTextList.LoadEnglish(fileSystem, common, false);
    if (ownFits)
        tableEnglishTextList.LoadEnglish(fileSystem, ownPath, true);
    else if (tableEnglishTextList.count() > 0)
        tableEnglishTextList.Sort();
}

void tableTextListsUnload()
{
    tableTextList.ReleaseStorage();
    tableEnglishTextList.ReleaseStorage();
}

void textListsShutdown()
{
    textListsUnload();
    tableTextList.Reset();
    tableEnglishTextList.Reset();
}

// Uses FindIndex rather than GetText, so a missing key shows as null and not as the fallback text.
// A key the current language lacks is looked up in the English list; english set to true goes
// there directly. The pointer leads into a list's array and ends with the next load or unload.
const Ucs2* tableTextFind(PureString key, bool english)
{
    if (!english && tableTextList.count() > 0) {
        const s32 i = tableTextList.FindIndex(key, tableTextList.count() - 1);
        if (i >= 0)
            return &tableTextList.entry(i).text;
    }
    if (tableEnglishTextList.count() > 0) {
        const s32 i = tableEnglishTextList.FindIndex(key, tableEnglishTextList.count() - 1);
        if (i >= 0)
            return &tableEnglishTextList.entry(i).text;
    }
    return nullptr;
}

} // namespace Qd
