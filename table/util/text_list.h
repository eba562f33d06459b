// Text lists: the in-memory tables of the texts shown to the player, read
// from ".lst" files ("[KEY]{TEXT}" records after a "<UTF-8>" first line) and
// looked up by key with a binary search once sorted.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <string_view>
#include <unordered_map>

namespace Qd {

class FileSystem;
class InputStream;

// A language code record {length; up to 12 characters}, such as "de-de".
struct LanguageCode {
    s32 length = 0;
    char text[12] = {};

    PureString view() const { return PureString(text, length); }
    // Copies at most 12 bytes of code.
    void set(PureString code);
};

// The platform's language ("en-us" until the start-up sets it) and the
// fallback language ("en-us"), read by TextList::Load.
extern LanguageCode currentLanguageCode;
extern LanguageCode fallbackLanguageCode;

struct TextListEntry {
    String key;
    Ucs2 text;
};

// What reading one ".lst" file gave.
enum class TextListReadStatus : s32 {
    Read = 0,       // records were inserted (possibly none)
    NotATextList,   // the first line lacks "<UTF-8>": nothing was read past it
};

class TextList {
public:
    // Scanner buffers: a key keeps at most this many bytes and a text this
    // many units; the rest of a longer key or text is dropped.
    static constexpr s32 kKeyCapacity = 2048;
    static constexpr s32 kTextCapacity = 2048;

    TextList();
    ~TextList();
    TextList(const TextList&) = delete;
    TextList& operator=(const TextList&) = delete;

    // Reads the best-matching language file of basePath ("<base>_<code>.lst":
    // the current language, the fallback, then English) and sorts when sort
    // is set and the list is not empty. A base path with no file at all
    // leaves the list unchanged.
    void Load(FileSystem& fileSystem, PureString basePath, bool sort);
    void Load(FileSystem& fileSystem, PureString basePath, bool sort, PureString current, PureString fallback);
    // Reads "<base>_en-us.lst", which must exist: a missing one is logged
    // and gives false (a table package without its English list is bad
    // input, not a reason to stop the program).
    bool LoadEnglish(FileSystem& fileSystem, PureString basePath, bool sort);

    // Reads one file's records from a stream (not closed here), at most
    // size bytes of it.
    TextListReadStatus Read(InputStream& stream, s64 size);
    // The same over bytes in memory.
    TextListReadStatus ReadBytes(const char* data, s32 size);

    // Adds the record, or replaces the text of the entry with the same key.
    void Insert(PureString key, PureUcs2 text);
    void Sort();
    // Binary search over entries 0..highestIndex of a sorted list; -1 when
    // missing or highestIndex is negative.
    s32 FindIndex(PureString key, s32 highestIndex) const;
    // The entry's text, or the fallback text "NOT_LOCALIZED_YET".
    const Ucs2& GetText(PureString key) const;

    void Clear();
    void ReleaseStorage();
    // Clear, ReleaseStorage, and the two fixed texts freed too.
    void Reset();

    s32 count() const { return m_count; }
    s32 capacity() const { return m_capacity; }
    const TextListEntry& entry(s32 i) const { return m_items[i]; }
    const Ucs2& emptyText() const { return m_emptyText; }
    const Ucs2& fallbackText() const { return m_fallbackText; }

private:
    void append(PureString key, PureUcs2 text);
    void rebuildIndex();

    TextListEntry* m_items = nullptr;
    s32 m_count = 0;
    s32 m_capacity = 0;
    Ucs2 m_emptyText;
    Ucs2 m_fallbackText;
    // Key -> entry index, so that inserting n records costs n lookups rather
    // than n squared comparisons (a downloaded list may hold very many).
    std::unordered_map<std::string_view, s32> m_index;
    // No record was appended since the last sort (an empty list is sorted).
    bool m_sorted = true;
};

// The key order shared by the sort and the search (the engine's byte order).
int textListKeyCompare(PureString a, PureString b);

// The GUI list (created by textListsLoad) and the table's two lists.
extern TextList* guiTextList;
extern TextList tableTextList;
extern TextList tableEnglishTextList;

// The base paths of the game's GUI list and of the lists common to tables.
inline constexpr char kGuiTextListBase[] = "data_steam/txt.qdp|gui";
inline constexpr char kCommonTextListBase[] = "data_steam/txt.qdp|Common/common_txt";

// Creates guiTextList and loads the GUI list (kGuiTextListBase) sorted
// through the given (the game's package) file system.
void textListsLoad(FileSystem& fileSystem, PureString basePath);
void textListsUnload();

// The table load step's part: the common list (kCommonTextListBase) and
// the table's own "<prefix>table_txt" list into both table lists, the
// table's texts overriding; and the unload step's.
void tableTextListsLoad(FileSystem& fileSystem, PureString commonBasePath, PureString tablePackagePrefix);
void tableTextListsUnload();
// At shutdown: guiTextList destroyed, both table lists reset.
void textListsShutdown();

// The host interface's lookup of a table text: the table list unless
// english is set, then the English list; null when neither has the key (the
// caller then widens the key's bytes). An empty key is the caller's to test.
const Ucs2* tableTextFind(PureString key, bool english);

} // namespace Qd
