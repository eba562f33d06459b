// The table catalogue: the installed tables (one record per table package
// found in the data folder, read from its "meta/table.cfg") and the
// catalogue proper, one counted entry per table id that joins an installed
// record with its preview record from the downloaded data or the game
// configuration. The menus read entries by index or id and join the change
// event. Main thread only.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "table/catalogue/catalogue_icon.h"
#include "platform/event.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace Qd {
class FileSystem;
class Texture;
} // namespace Qd
class cPreviewTableInfo;
struct GLTableRecord;

struct TableHighScore {
    Qd::u32 initialsLength = 0;
    char initials[4] = {};
    Qd::s64 score = 0;
};

struct TablePlunger {
    Qd::u32 nameLength = 0;
    char name[128] = {};
    float values[4] = {};
};

struct TableRecord {
    static constexpr Qd::s32 kAchievements = 15;
    static constexpr Qd::s32 kMaxHighScores = 10;
    static constexpr Qd::s32 kMaxPlungers = 10;

    TableRecord() = default;
    TableRecord(const TableRecord& other);
    TableRecord& operator=(const TableRecord& other);
    ~TableRecord();
    // Drops the icon reference the record holds (when iconsLoaded is set).
    void releaseIcon();

    std::string rootPath;
    std::string soundPath;
    std::string graphicsPath;
    Qd::Ucs2 name;
    Qd::Ucs2 packName;
    Qd::Ucs2 description;
    std::string shortName = "TABLE";
    Qd::s32 tableId = -1;
    Qd::s32 groupId = -1;
    Qd::s32 guiIndex = -1;
    Qd::s32 allTimeLeaderboardId = -1;
    Qd::s32 appVersion = 1;
    Qd::s32 version = 0;
    Qd::u32 rededAvevize = 1;
    Qd::u32 gfxVersion = 0;
    std::string skinPath;
    float skinColor1[3] = {1.0f, 1.0f, 1.0f};
    float skinColor2[3] = {1.0f, 1.0f, 1.0f};
    Qd::Texture* iconTexture = nullptr; // counted while iconsLoaded is set
    Qd::u8 iconsLoaded = 0;
    std::vector<std::string> hideForMirror;
    std::array<Qd::s32, kAchievements> achievements = filled();
    std::array<Qd::s32, kAchievements> friendAchievements = filled();
    Qd::s32 voTableName = -1;
    TableHighScore defaultHighScores[kMaxHighScores];
    Qd::s32 defaultHighScoreCount = 0;
    TablePlunger plungers[kMaxPlungers];
    Qd::s32 plungerCount = 0;

private:
    static std::array<Qd::s32, kAchievements> filled()
    {
        std::array<Qd::s32, kAchievements> a;
        a.fill(-1);
        return a;
    }
};

// ---- Installed tables

// The reader of "table.cfg": one key and value per line. Lines longer than
// 1024 characters are cut; values that are not numbers where a number is
// meant, achievement digits outside 00..14, high scores without ":" and
// plungers without four numbers leave the record as it was; high scores
// and plungers past ten are dropped.
void tableRecordParseConfig(std::string_view text, TableRecord& record);
// Reads "<meta>table.cfg" (false when it cannot be read) and finishes the record.
bool tableRecordLoad(TableRecord& record, const std::string& root, const std::string& meta, const std::string& sound,
                     const std::string& graphics);
// The icon "<meta>icon.qdt" (the texture cache's, else loaded), the paths,
// the voice sample, the how-to-play texts and the name and description.
void tableRecordFinish(TableRecord& record, const std::string& root, const std::string& meta, const std::string& sound,
                       const std::string& graphics);

// The voice sample lookup of the finishing step (the sound system's, when
// the game has one): the sample id for a path, -1 when there is none.
using TableVoiceLookup = Qd::s32 (*)(const std::string& path);
void tableCatalogSetVoiceLookup(TableVoiceLookup lookup);

// Folders of installed tables: the data folder, and the demo's folder of
// table packages below it.
inline constexpr const char* kTableScanFolders[] = {"data_steam", "data_steam/tables"};

// Never destroyed: a record's icon reference belongs to the texture cache,
// which may be gone at exit (tableCatalogTeardown empties them first).
extern std::vector<TableRecord>& installedTableScan;
extern std::vector<TableRecord>& installedTables;
extern Qd::s32 installedTablesChangeCount;

// The file system the scan reads (the default one unless a test sets another).
void tableCatalogSetFileSystem(Qd::FileSystem* files);
void tableCatalogScanFolder(const std::string& folder);
void installedTablesCommit();
void tableCatalogInvalidate();
void tableCatalogStartupScan();
void tableCatalogTeardown();
Qd::s32 tableListIndexOf(Qd::s32 id);
// The installed record whose root is the package or folder, or -1.
Qd::s32 tableListIndexOfRoot(const std::string& rootPath);
// The prefix of a table's members: "PACKAGE.qdp|" or "FOLDER/".
std::string tablePackagePrefix(const std::string& table);
std::string tableGamePath(const TableRecord& record);
// What the table logic root keeps of the record.
GLTableRecord tableLogicRecord(const TableRecord& record);

// ---- The catalogue

enum TableKind : Qd::s8 {
    tableKindUnset = -1,
    tableKindHidden = 0,
    tableKindComingSoon = 1,
    tableKindPreview = 2,
    tableKindInstalled = 4,
};

class cTableInfoBase {
public:
    cTableInfoBase() = default;
    cTableInfoBase(const cTableInfoBase&) = delete;
    cTableInfoBase& operator=(const cTableInfoBase&) = delete;
    virtual ~cTableInfoBase();

    void AddRef() { ++referenceCount; }
    bool IsInstalled() const { return kind > tableKindPreview; }
    bool IsPreviewKind() const { return kind == tableKindComingSoon || kind == tableKindPreview; }

    void SetInstalled(const TableRecord& installed);
    void SetPreview(cPreviewTableInfo* record);
    void ReleaseIcon();

    Qd::Ucs2 GetName() const;
    Qd::Ucs2 GetDescription() const;
    Qd::String GetPackageName() const;
    Qd::String GetPackageDesc() const;
    std::string GetShortName() const;
    // Installed entries only; for another kind the program stops.
    const std::string& GetRootPath() const;
    Qd::s32 GetTableNameSound() const;
    const float* GetSkinColor1() const;
    const float* GetSkinColor2() const;
    std::string GetSkinPath() const;

    Qd::s32 referenceCount = 1;
    Qd::s32 tableId = -1;
    Qd::s32 sortIndex = -1;
    Qd::s32 allTimeLeaderboardId = -1;
    Qd::s32 weeklyLeaderboardId = -1;
    Qd::s32 multiLeaderboardId = -1;
    cCatalogueIcon icon;
    TableRecord record;
    cPreviewTableInfo* preview = nullptr; // not owned
    Qd::u8 groupId = 255;
    Qd::s8 kind = tableKindUnset;
};

// Drops one reference; the entry goes with the last.
void tableInfoRelease(cTableInfoBase* entry);

struct TableCatalog {
    std::vector<cTableInfoBase*> entries; // one reference each
    Qd::s32 seenChangeCount = 0;
    Qd::s32 changeCount = 0;
    PlatformLib::Event<> changed;
};
TableCatalog& tableCatalog();
extern bool tableCatalogRescanPending;

// The built-in preview list (the game configuration's) the merge reads first.
std::vector<cPreviewTableInfo*> tableCatalogBuiltInPreviews();

void tableCatalogBuild();
void tableCatalogRefresh();
void tableCatalogMergePreviews();
void tableCatalogClear();
Qd::s32 tableCatalogCount();
// Counted references; the caller releases them with tableInfoRelease.
// An index outside the catalogue gives null.
cTableInfoBase* tableCatalogGetAt(Qd::s32 index);
cTableInfoBase* tableCatalogFindById(Qd::s32 id);
Qd::s32 tableInfoListIndexOf(const std::vector<cTableInfoBase*>& list, Qd::s32 id);
// The content-change notification: a rescan now when nothing is loading,
// else on the first frame that finds the loader idle.
using TableLoaderBusy = bool (*)();
void tableCatalogSetLoaderBusy(TableLoaderBusy busy);
void tableCatalogOnContentChanged();
void tableCatalogPendingRescan();
