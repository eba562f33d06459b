// The installed-table list: the reader of "table.cfg", the finishing step,
// the scan of the data folder and the list every other part reads.
#include "table/catalogue/table_catalogue.h"

#include "engine/core/exception.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "logic/table/table_parts.h"
#include "table/catalogue/member_read.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

// Finds the installed tables in the scan folders, fills a record from each table's configuration
// text and completes it with icon, paths and texts. The scan collects into this list, and a commit
// copies it to installedTables, which the lookups read. tableCatalogInvalidate does scan, commit
// and change count in one go; the startup scan leaves out the commit, so installedTables is filled
// only by a later installedTablesCommit. Records hold counted icon references, which copying,
// assigning and destroying them keep in balance with the texture cache.
std::vector<TableRecord>& installedTableScan = *new std::vector<TableRecord>();
std::vector<TableRecord>& installedTables = *new std::vector<TableRecord>();
Qd::s32 installedTablesChangeCount = 0;

namespace {

Qd::FileSystem* g_files = nullptr;
TableVoiceLookup g_voice = nullptr;

// Chosen anew at each call, so setting a null file system returns to the default one.
Qd::FileSystem& files() { return g_files ? *g_files : *Qd::qdDefaultFileSystem; }
Qd::PureString view(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

constexpr size_t kLineMax = 1024;
constexpr Qd::s64 kTableConfigMax = 1 << 20;

// The whole text as an integer literal, or nothing.
std::optional<Qd::s64> wholeInt(std::string_view text)
{
    const Qd::PureString v(text.data(), static_cast<Qd::s32>(text.size()));
    if (text.empty() || !v.isS64())
        return std::nullopt;
    return v.toS64();
}

std::optional<float> wholeFloat(std::string_view text)
{
    const Qd::PureString v(text.data(), static_cast<Qd::s32>(text.size()));
    if (text.empty() || !v.isDouble())
        return std::nullopt;
    return static_cast<float>(v.toDouble());
}

// Text that is not a whole integer leaves the target untouched, so the record keeps its default or
// an earlier line's value.
void setInt(std::string_view value, Qd::s32& target)
{
    if (auto v = wholeInt(value))
        target = static_cast<Qd::s32>(*v);
}

void setUInt(std::string_view value, Qd::u32& target)
{
    // A negative number wraps: -1 is stored as 4294967295.
    if (auto v = wholeInt(value))
        target = static_cast<Qd::u32>(*v);
}

void setColour(std::string_view value, float out[3])
{
    auto v = wholeInt(value);
    if (!v)
        return;
    // Red is in the high byte: the value 0xFF8000 gives about 1.0, 0.5 and 0.
    const Qd::u32 rgb = static_cast<Qd::u32>(*v);
    const float scale = 0.003921569f;
    out[0] = float((rgb >> 16) & 0xFF) * scale;
    out[1] = float((rgb >> 8) & 0xFF) * scale;
    out[2] = float(rgb & 0xFF) * scale;
}

// "achievement" (or "achievementNFriends"), two digits, "=": the entry.
bool achievementKey(std::string_view line, std::string_view word, std::array<Qd::s32, 15>& target)
{
    // The three extra characters are the two digits and the "=", so the indexing below stays
    // inside the line. The result tells whether the line belongs to this key, not whether a value
    // was stored.
    if (line.size() < word.size() + 3 || line.substr(0, word.size()) != word)
        return false;
    const char a = line[word.size()], b = line[word.size() + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9' || line[word.size() + 2] != '=')
        return true; // the key's line, addressing no entry: ignored
    // "achievement07=123" sets entry 7 to 123; 15 and above address no entry and are ignored.
    const Qd::s32 index = (a - '0') * 10 + (b - '0');
    if (index < TableRecord::kAchievements)
        setInt(line.substr(word.size() + 3), target[static_cast<size_t>(index)]);
    return true;
}

void addHighScore(std::string_view value, TableRecord& r)
{
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos || r.defaultHighScoreCount >= TableRecord::kMaxHighScores)
        return;
    auto score = wholeInt(value.substr(colon + 1));
    if (!score)
        return;
    // The slot is taken only after the score has been read, so a bad line uses none up.
    TableHighScore& h = r.defaultHighScores[r.defaultHighScoreCount++];
    // "ABC:5000" stores length 3 and score 5000. Longer initials are cut to 4, which fills the
    // array without a terminator, so readers must go by the length.
    h.initialsLength = static_cast<Qd::u32>(std::min<size_t>(colon, sizeof h.initials));
    std::memcpy(h.initials, value.data(), h.initialsLength);
    h.score = *score;
}

void addPlunger(std::string_view value, TableRecord& r)
{
    if (r.plungerCount >= TableRecord::kMaxPlungers)
        return;
    std::string_view fields[5];
    // Splits "Std:1:2:3:4" into a name and four number texts. Missing fields stay empty and make
    // the line fail below; text after a fifth colon is dropped.
    for (int i = 0; i < 5; ++i) {
        const size_t colon = value.find(':');
        fields[i] = value.substr(0, colon);
        value = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    }
    float numbers[4];
    for (int i = 0; i < 4; ++i) {
        auto f = wholeFloat(fields[i + 1]);
        if (!f)
            return;
        numbers[i] = *f;
    }
    // Counted only once all four numbers are valid, so no half-filled plunger is left in the list.
    TablePlunger& p = r.plungers[r.plungerCount++];
    p.nameLength = static_cast<Qd::u32>(std::min<size_t>(fields[0].size(), sizeof p.name));
    std::memcpy(p.name, fields[0].data(), p.nameLength);
    std::copy_n(numbers, 4, p.values);
}

void applyLine(std::string_view line, TableRecord& r)
{
    // Matches at the very start of the line, with case and without trimming spaces. As the "=" is
    // part of the key, "version=" does not match an "appVersion=" line.
    auto key = [&](std::string_view k, std::string_view& value) {
        if (line.substr(0, k.size()) != k)
            return false;
        value = line.substr(k.size());
        return true;
    };
    std::string_view v;
    // Name and description come from the text list in tableRecordFinish, so the lines giving them
    // here are skipped.
    if (key("name=", v) || key("description_", v))
        return;
    if (key("shortName=", v)) {
        r.shortName = std::string(v);
    } else if (key("packName=", v)) {
        // Decoded into a local first, so malformed UTF-8 leaves packName as it was.
        Qd::Ucs2 decoded;
        if (Qd::Ucs2::fromUtf8(decoded, v.data(), static_cast<Qd::s32>(v.size())))
            r.packName = decoded;
    } else if (key("contextId=", v)) {
        setInt(v, r.tableId);
    } else if (key("groupId=", v)) {
        setInt(v, r.groupId);
    } else if (key("guiIndex=", v)) {
        setInt(v, r.guiIndex);
    } else if (key("leaderboardId_allTime=", v)) {
        setInt(v, r.allTimeLeaderboardId);
    } else if (key("leaderboardId_weekly=", v) || key("leaderboardId_multi=", v) ||
               key("leaderboardId_bestOneMin=", v) || key("leaderboardId_speed=", v)) {
        return;
    } else if (key("hideForMirror=", v)) {
        if (r.hideForMirror.size() < 1024)
            r.hideForMirror.emplace_back(v);
    } else if (achievementKey(line, "achievementNFriends", r.friendAchievements) ||
               achievementKey(line, "achievement", r.achievements)) {
        // The longer key has to be tested first: "achievement" is also the start of
        // "achievementNFriends" and would claim those lines without storing anything.
        return;
    } else if (key("appVersion=", v)) {
        setInt(v, r.appVersion);
    } else if (key("version=", v)) {
        setInt(v, r.version);
    } else if (key("rededAvevize=", v)) {
        setUInt(v, r.rededAvevize);
    } else if (key("gfxVersion=", v)) {
        setUInt(v, r.gfxVersion);
    } else if (key("skinColor1=", v)) {
        setColour(v, r.skinColor1);
    } else if (key("skinColor2=", v)) {
        setColour(v, r.skinColor2);
    } else if (key("highScore=", v)) {
        addHighScore(v, r);
    } else if (key("plunger=", v)) {
        addPlunger(v, r);
    }
}

} // namespace

// The default member values are in place before the assignment runs, so its releaseIcon finds no
// icon to give back.
TableRecord::TableRecord(const TableRecord& o) { *this = o; }

// Members are copied by hand because of the counted icon; a new member of TableRecord must be
// added here or copies lose it.
TableRecord& TableRecord::operator=(const TableRecord& o)
{
    if (this == &o)
        return *this;
    // The new reference is taken before the old one is dropped. If both records share a texture,
    // releasing first could evict it while it is still needed.
    if (o.iconTexture && o.iconsLoaded)
        o.iconTexture->addReference();
    releaseIcon();
    rootPath = o.rootPath;
    soundPath = o.soundPath;
    graphicsPath = o.graphicsPath;
    name = o.name;
    packName = o.packName;
    description = o.description;
    shortName = o.shortName;
    tableId = o.tableId;
    groupId = o.groupId;
    guiIndex = o.guiIndex;
    allTimeLeaderboardId = o.allTimeLeaderboardId;
    appVersion = o.appVersion;
    version = o.version;
    rededAvevize = o.rededAvevize;
    gfxVersion = o.gfxVersion;
    skinPath = o.skinPath;
    std::copy_n(o.skinColor1, 3, skinColor1);
    std::copy_n(o.skinColor2, 3, skinColor2);
    // An icon pointer that its record does not count is not copied, so the copy never releases a
    // reference it did not take.
    iconTexture = o.iconsLoaded ? o.iconTexture : nullptr;
    iconsLoaded = iconTexture ? 1 : 0;
    hideForMirror = o.hideForMirror;
    achievements = o.achievements;
    friendAchievements = o.friendAchievements;
    voTableName = o.voTableName;
    std::copy_n(o.defaultHighScores, kMaxHighScores, defaultHighScores);
    defaultHighScoreCount = o.defaultHighScoreCount;
    std::copy_n(o.plungers, kMaxPlungers, plungers);
    plungerCount = o.plungerCount;
    return *this;
}

TableRecord::~TableRecord() { releaseIcon(); }

void TableRecord::releaseIcon()
{
    if (iconsLoaded && iconTexture) {
        // The cache and this record: the last user evicts the entry.
        if (iconTexture->referenceCount() == 2)
            Qd::qdTextureCache().remove(iconTexture);
        iconTexture->release();
    }
    // Cleared so that a second call, such as the destructor's after an explicit release, does
    // nothing.
    iconTexture = nullptr;
    iconsLoaded = 0;
}

void tableRecordParseConfig(std::string_view text, TableRecord& record)
{
    while (!text.empty()) {
        // A last line without a newline is taken whole, and the text then becomes empty, which
        // ends the loop. For a key with a single value the last line wins; high scores and
        // plungers add up.
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kLineMax)
            line = line.substr(0, kLineMax);
        // A UTF-8 byte order mark would keep the first key from matching.
        if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF")
            line.remove_prefix(3);
        if (!line.empty())
            applyLine(line, record);
    }
}

void tableCatalogSetVoiceLookup(TableVoiceLookup lookup) { g_voice = lookup; }
void tableCatalogSetFileSystem(Qd::FileSystem* fs) { g_files = fs; }

bool tableRecordLoad(TableRecord& record, const std::string& root, const std::string& meta, const std::string& sound,
                     const std::string& graphics)
{
    std::string text;
    // On failure the record is still as the caller passed it.
    if (!catalogueReadMember(files(), meta + "table.cfg", kTableConfigMax, text))
        return false;
    // Parsing comes before finishing, which builds its text keys from the short name.
    tableRecordParseConfig(text, record);
    tableRecordFinish(record, root, meta, sound, graphics);
    return true;
}

void tableRecordFinish(TableRecord& record, const std::string& root, const std::string& meta, const std::string& sound,
                       const std::string& graphics)
{
    // Lets a record be finished again without losing count of its earlier icon.
    record.releaseIcon();
    const std::string iconName = meta + "icon.qdt";
    Qd::TextureCache& cache = Qd::qdTextureCache();
    Qd::Texture* icon = nullptr;
    {
        // Lookup and reference are one step under the lock, so no other holder of it can drop the
        // texture in between. The loading below runs outside this guard.
        Qd::OsLockGuard hold(cache.lock);
        const Qd::s32 slot = cache.find(view(iconName));
        icon = slot >= 0 ? cache.textureAt(slot) : nullptr;
        if (icon)
            icon->addReference();
    }
    if (!icon) {
        icon = catalogueLoadTexture(files(), iconName);
        if (icon)
            cache.insert(icon, true); // the load's reference is the record's
    }
    // A table without a readable icon is still a table: it shows no icon.
    record.iconTexture = icon;
    record.iconsLoaded = icon ? 1 : 0;
    record.rootPath = root;
    record.soundPath = sound;
    record.graphicsPath = graphics;
    record.voTableName = g_voice ? g_voice(meta + "vo_table_name") : -1;
    // The lines below use the text list without a check, so it is loaded here if it does not exist
    // yet.
    if (!Qd::guiTextList)
        Qd::textListsLoad(files(), Qd::qdStringFromText(Qd::kGuiTextListBase));
    Qd::guiTextList->Load(files(), view(root + "HTP"), true);
    // A short name of "ABC" looks up "TABLE_NAME_ABC" and "TABLE_DESC_ABC"; without a shortName
    // line the default "TABLE" is used.
    const std::string nameKey = "TABLE_NAME_" + record.shortName;
    const std::string descKey = "TABLE_DESC_" + record.shortName;
    record.name = Qd::guiTextList->GetText(view(nameKey));
    record.description = Qd::guiTextList->GetText(view(descKey));
}

namespace {
// Containers inside containers: a bound on how deep the data may lead the scan.
constexpr int kMaxContainerDepth = 8;
// Entries one folder may offer the scan.
constexpr size_t kMaxEntries = 65536;
void scanFolder(const std::string& folder, int depth);
} // namespace

void tableCatalogScanFolder(const std::string& folder) { scanFolder(folder, 0); }

namespace {
void scanFolder(const std::string& folder, int depth)
{
    Qd::DynamicArray<Qd::String> list;
    // A folder that cannot be listed counts as having no tables.
    if (files().listDirectory(view(folder), list, 1) != 0)
        return;
    // The entries directly under the folder: a listing gives names, or
    // paths below the folder (whole or relative); each entry once, in name
    // order, so which of two tables of one id stays does not depend on the
    // order the folder lists them in.
    std::set<std::string> names;
    for (const Qd::String& n : list) {
        std::string name(n.data ? n.data : "", static_cast<size_t>(n.length));
        if (name.rfind(folder + "/", 0) == 0)
            name = name.substr(folder.size() + 1);
        // For the folder "data_steam", "data_steam/A.qdp|meta/x" becomes "A.qdp", and so does a
        // plain "A.qdp"; the set then keeps one of them.
        name = name.substr(0, name.find_first_of("/|"));
        if (!name.empty() && names.size() < kMaxEntries)
            names.insert(name);
    }
    for (const std::string& name : names) {
        const std::string entry = folder + "/" + name;
        const bool package = entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".qdp") == 0;
        const std::string sep = package ? "|" : "/";
        bool added = false;
        // A package already in the scan list is not read again, so scanning a folder twice adds
        // nothing for it.
        if (package && std::any_of(installedTableScan.begin(), installedTableScan.end(),
                                   [&](const TableRecord& r) { return r.rootPath == entry + "|"; }))
            continue;
        if (files().probe(view(entry + sep + "meta/table.cfg")) == 0) {
            // The record is loaded in place at the end of the list and taken off again if its
            // configuration cannot be read.
            installedTableScan.emplace_back();
            TableRecord& r = installedTableScan.back();
            // tableRecordFinish does not set the skin path, so it is set here.
            r.skinPath = entry + sep + "meta/skin/";
            added = tableRecordLoad(r, entry + sep, entry + sep + "meta/", entry + sep + "sfx/", entry + sep + "gfx/");
            if (!added)
                installedTableScan.pop_back();
        } else if (package && depth < kMaxContainerDepth && files().probe(view(entry + "|marker.cfg")) == 0) {
            // A package without its own table but with a marker is a container: its "package"
            // folder is scanned the same way. That call checks its own records for duplicates, so
            // added stays false here.
            scanFolder(entry + "|package", depth + 1);
        }
        if (!added || installedTableScan.size() < 2)
            continue;
        // The first record of an id wins.
        const Qd::s32 id = installedTableScan.back().tableId;
        // Compares with all records but the last. If A and B both have id 7, A stays, as names are
        // visited in order; tables without a contextId share -1, so only the first of them is
        // kept.
        if (std::any_of(installedTableScan.begin(), installedTableScan.end() - 1,
                        [&](const TableRecord& r) { return r.tableId == id; }))
            installedTableScan.pop_back();
    }
}

} // namespace

void installedTablesCommit()
{
    installedTables.clear();
    installedTables.shrink_to_fit();
    // Each copy takes its own icon reference. With the cache, the scan list and this list a
    // texture counts 3, so emptying one list leaves it cached and emptying the other evicts it.
    // Pointers into the old installedTables are invalid afterwards.
    installedTables = installedTableScan;
}

void tableCatalogInvalidate()
{
    // Without this the scan would skip every package it already lists and miss changes in it.
    // installedTables still holds the old icons, so they can be found in the cache.
    installedTableScan.clear();
    for (const char* folder : kTableScanFolders)
        tableCatalogScanFolder(folder);
    installedTablesCommit();
    // Raised after the commit, and even when the scan found nothing new, so tableCatalogRefresh
    // always goes through the list after a rescan.
    ++installedTablesChangeCount;
}

void tableCatalogStartupScan()
{
    for (const char* folder : kTableScanFolders)
        tableCatalogScanFolder(folder);
    files().closeIdlePackages();
    ++installedTablesChangeCount;
}

void tableCatalogTeardown()
{
    installedTableScan.clear();
    installedTableScan.shrink_to_fit();
    installedTables.clear();
    installedTables.shrink_to_fit();
}

// The index is good only until the next commit.
Qd::s32 tableListIndexOf(Qd::s32 id)
{
    for (size_t i = 0; i < installedTables.size(); ++i)
        if (installedTables[i].tableId == id)
            return static_cast<Qd::s32>(i);
    return -1;
}

// Compares the exact text, so the path must end as the scan wrote it: "data_steam/A.qdp|" for a
// package, "data_steam/A/" for a folder.
Qd::s32 tableListIndexOfRoot(const std::string& rootPath)
{
    for (size_t i = 0; i < installedTables.size(); ++i)
        if (installedTables[i].rootPath == rootPath)
            return static_cast<Qd::s32>(i);
    return -1;
}

std::string tableGamePath(const TableRecord& record) { return record.rootPath + "game"; }

GLTableRecord tableLogicRecord(const TableRecord& record)
{
    GLTableRecord r;
    r.pathPrefix = record.rootPath;
    // Only the low byte of the id is kept, so -1 becomes 255.
    r.tableId = static_cast<Qd::u8>(record.tableId);
    // Ids outside 0..63 use profile 0: table 63 gets profile 63, table 70 gets 0.
    r.profileIndex = record.tableId >= 0 && record.tableId < 64 ? record.tableId : 0;
    return r;
}
