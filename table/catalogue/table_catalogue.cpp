// The catalogue proper: one counted entry per table id over the installed
// records and the preview records, sorted for the menus.
#include "table/catalogue/table_catalogue.h"
#include "table/catalogue/table_news.h"

#include "engine/render/texture.h"
#include "engine/config_objects/game_config.h"
#include "platform/logger.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/util/text_list.h"

#include <cstdlib>
#include <cstdint>

// Joins the installed records and the preview records into one sorted list of counted entries,
// matched by table id. Building takes the installed records first and then merges the previews;
// each preview data update runs the merge again. After a new scan, the refresh compares change
// counters, moves entries between installed, preview and hidden, and keeps the same entry objects
// so that references held elsewhere stay valid. A content change rescans at once, or sets this
// flag while the loader is busy so that the pending rescan does it later.
bool tableCatalogRescanPending = false;

namespace {

TableLoaderBusy g_loaderBusy = nullptr;
const float kWhite[3] = {1.0f, 1.0f, 1.0f};

bool loaderBusy() { return g_loaderBusy && g_loaderBusy(); }

Qd::Ucs2 listText(const Qd::String& key)
{
    Qd::Ucs2 out;
    if (Qd::guiTextList)
        out = Qd::guiTextList->GetText(key.view());
    return out;
}

Qd::Ucs2 emptyText()
{
    Qd::Ucs2 out;
    if (Qd::guiTextList)
        out = Qd::guiTextList->emptyText();
    return out;
}

cTableInfoBase* findEntry(Qd::s32 id)
{
    for (cTableInfoBase* e : tableCatalog().entries)
        if (e->tableId == id)
            return e;
    return nullptr;
}

// The reference count the new entry starts with is the catalogue's own; tableCatalogClear gives it
// back.
cTableInfoBase* appendEntry()
{
    auto* e = new cTableInfoBase();
    std::vector<cTableInfoBase*>& v = tableCatalog().entries;
    if (v.size() == v.capacity())
        v.reserve(v.empty() ? 1 : v.capacity() * 2);
    v.push_back(e);
    return e;
}

// Wide: a record's sort index is read from outside and may be the largest s32.
std::int64_t sortKey(const cTableInfoBase* e)
{
    // The 128 puts an entry that is not installed behind the installed ones: index 5 gives 5 when
    // installed and 133 otherwise. An installed entry with index 200 still comes after that 133.
    return std::int64_t(e->sortIndex) + (e->IsInstalled() ? 0 : 128);
}

// Quicksort with a median of three; ranges of at most 7 finish by selection.
void sortRange(std::vector<cTableInfoBase*>& v, Qd::s32 lo, Qd::s32 hi)
{
    while (hi - lo + 1 > 7) {
        const Qd::s32 mid = lo + (hi - lo) / 2;
        if (sortKey(v[mid]) < sortKey(v[lo]))
            std::swap(v[mid], v[lo]);
        if (sortKey(v[hi]) < sortKey(v[lo]))
            std::swap(v[hi], v[lo]);
        if (sortKey(v[hi]) < sortKey(v[mid]))
            std::swap(v[hi], v[mid]);
        // The three swaps left lo, mid and hi in order, so both scans below meet a stop inside the
        // range. The key is copied because the partition may move the middle element.
        const std::int64_t pivot = sortKey(v[mid]);
        Qd::s32 i = lo, j = hi;
        while (i <= j) {
            while (sortKey(v[i]) < pivot)
                ++i;
            while (sortKey(v[j]) > pivot)
                --j;
            // Keys equal to the pivot are swapped too, so i and j move on every round. Entries
            // with equal keys may therefore change places.
            if (i <= j)
                std::swap(v[i++], v[j--]);
        }
        // Only the shorter part is sorted by recursion and the loop goes on with the longer one,
        // which keeps the call depth logarithmic.
        if (j - lo < hi - i) {
            sortRange(v, lo, j);
            lo = i;
        } else {
            sortRange(v, i, hi);
            hi = j;
        }
    }
    for (Qd::s32 a = lo; a < hi; ++a) {
        Qd::s32 best = a;
        for (Qd::s32 b = a + 1; b <= hi; ++b)
            if (sortKey(v[b]) < sortKey(v[best]))
                best = b;
        std::swap(v[a], v[best]);
    }
}

void sortEntries()
{
    std::vector<cTableInfoBase*>& v = tableCatalog().entries;
    if (v.size() > 1)
        sortRange(v, 0, static_cast<Qd::s32>(v.size()) - 1);
}

void onPtsUpdated(void*) { tableCatalogMergePreviews(); }

void takePreviewIcon(cTableInfoBase& e, cPreviewTableInfo& p)
{
    e.ReleaseIcon();
    if (!p.HasIcon()) {
        // A preview without an icon is not shown. This overrides the kind the caller has just set,
        // so callers must set the kind before this call.
        e.kind = tableKindHidden;
        return;
    }
    e.icon.Set(p.icon.engineTexture);
}

} // namespace

TableCatalog& tableCatalog()
{
    // Never destroyed: entries hold GUI textures of the texture cache, which
    // may be gone at exit (tableCatalogClear empties it first).
    static TableCatalog& catalog = *new TableCatalog();
    return catalog;
}

cTableInfoBase::~cTableInfoBase() { ReleaseIcon(); }

void cTableInfoBase::ReleaseIcon() { icon.Release(); }

void tableInfoRelease(cTableInfoBase* entry)
{
    if (entry && --entry->referenceCount == 0)
        delete entry;
}

void cTableInfoBase::SetInstalled(const TableRecord& installed)
{
    ReleaseIcon();
    record = installed;
    kind = tableKindInstalled;
    tableId = installed.tableId;
    // Only the low byte is kept: a group of -1 becomes 255, the same value an entry starts with.
    groupId = static_cast<Qd::u8>(installed.groupId & 0xFF);
    allTimeLeaderboardId = installed.allTimeLeaderboardId;
    weeklyLeaderboardId = -1;
    multiLeaderboardId = -1;
    if (installed.iconTexture)
        icon.Set(installed.iconTexture);
    // An attached preview has already given the entry its sort index, and that one stays.
    // Otherwise a guiIndex of -1 falls back to the table id, so table 12 without an index sorts at
    // 12.
    if (!preview)
        sortIndex = installed.guiIndex == -1 ? installed.tableId : installed.guiIndex;
}

void cTableInfoBase::SetPreview(cPreviewTableInfo* p)
{
    preview = p;
    // Set before the installed check, so a preview also decides the menu position of an installed
    // table. Ids, icon and kind of an installed entry stay its own.
    sortIndex = p->GUIIndex;
    if (IsInstalled())
        return;
    kind = p->ComingSoon ? tableKindComingSoon : tableKindPreview;
    tableId = p->ContextID;
    groupId = static_cast<Qd::u8>(p->GroupID & 0xFF);
    allTimeLeaderboardId = p->AllTimeLBID;
    weeklyLeaderboardId = -1;
    multiLeaderboardId = p->MultiLBID;
    takePreviewIcon(*this, *p);
}

bool tableInfoIsNewOn(const cTableInfoBase& e, const PlatformLib::SteamDateTime& today)
{
    return e.IsPreviewKind() && e.preview && e.preview->New && e.preview->New->IsNotBefore(today);
}

bool tableInfoHasUpdate(const cTableInfoBase& e)
{
    return e.IsInstalled() && e.preview && e.record.version < e.preview->Version;
}

// A preview's name is looked up in the text list at each call, while an installed table's was
// stored when its record was finished. Hidden and unset entries get the empty text.
Qd::Ucs2 cTableInfoBase::GetName() const
{
    if (IsPreviewKind() && preview)
        return listText(preview->NameKey);
    if (IsInstalled())
        return record.name;
    return emptyText();
}

Qd::Ucs2 cTableInfoBase::GetDescription() const
{
    if (IsPreviewKind() && preview)
        return listText(preview->DescriptionKey);
    if (IsInstalled())
        return record.description;
    return emptyText();
}

Qd::String cTableInfoBase::GetPackageName() const { return preview ? preview->PackageName : Qd::String(); }
Qd::String cTableInfoBase::GetPackageDesc() const { return preview ? preview->PackageDesc : Qd::String(); }
std::string cTableInfoBase::GetShortName() const { return IsInstalled() ? record.shortName : std::string(); }

// The reference points into the entry's own record, so the caller must keep its reference on the
// entry while using the path.
const std::string& cTableInfoBase::GetRootPath() const
{
    if (!IsInstalled()) {
        if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
            PlatformLib::LogLine(*log, "table catalogue: the root path of table %n, which is not installed, was asked for",
                                 tableId);
        std::abort();
    }
    return record.rootPath;
}

Qd::s32 cTableInfoBase::GetTableNameSound() const { return IsInstalled() ? record.voTableName : -1; }

const float* cTableInfoBase::GetSkinColor1() const
{
    if (IsPreviewKind() && preview)
        return preview->SkinColor1;
    // A hidden entry that was installed before still has its last record, so its colours remain;
    // one that never was has the record's default white.
    if (IsInstalled() || kind == tableKindHidden || kind == tableKindUnset)
        return record.skinColor1;
    return kWhite;
}

const float* cTableInfoBase::GetSkinColor2() const
{
    if (IsPreviewKind() && preview)
        return preview->SkinColor2;
    if (IsInstalled() || kind == tableKindHidden || kind == tableKindUnset)
        return record.skinColor2;
    return kWhite;
}

std::string cTableInfoBase::GetSkinPath() const
{
    if (IsPreviewKind() && preview)
        return std::string(preview->SkinPath.data ? preview->SkinPath.data : "",
                           static_cast<size_t>(preview->SkinPath.length));
    if (IsInstalled() || kind == tableKindHidden || kind == tableKindUnset)
        return record.skinPath;
    return {};
}

std::vector<cPreviewTableInfo*> tableCatalogBuiltInPreviews()
{
    std::vector<cPreviewTableInfo*> out;
    // The configuration list holds objects of any class, so the type is checked before the cast.
    for (const cRTIObjectRef& r : guiGameConfig().PreviewTables)
        if (r.object && r.rti && r.rti->IsA(cPreviewTableInfo::GetStaticClassRTI()))
            out.push_back(static_cast<cPreviewTableInfo*>(r.object));
    return out;
}

void tableCatalogBuild()
{
    PtsState& s = pts();
    // Unsubscribing first keeps a repeated build from being called twice for one update.
    s.updated.Unsubscribe(&tableCatalog());
    s.updated.Subscribe(&tableCatalog(), &onPtsUpdated);
    // Entries are appended without a search for their id, so the catalogue must be empty here.
    for (const TableRecord& r : installedTables)
        appendEntry()->SetInstalled(r);
    tableCatalog().seenChangeCount = installedTablesChangeCount;
    tableCatalogMergePreviews();
}

void tableCatalogMergePreviews()
{
    TableCatalog& c = tableCatalog();
    for (cTableInfoBase* e : c.entries) {
        // Preview records may have been replaced by the new data, so every old pointer is dropped
        // before anything is attached.
        e->preview = nullptr;
        if (e->IsInstalled()) {
            // An earlier preview may have overwritten the index; this restores the record's own in
            // case no preview claims the table now.
            e->sortIndex = e->record.guiIndex == -1 ? e->record.tableId : e->record.guiIndex;
        } else {
            // Hidden until a preview below claims the id again; a preview no longer declared
            // leaves its entry hidden but in the list.
            e->kind = tableKindHidden;
            e->ReleaseIcon();
        }
    }
    auto attach = [&](cPreviewTableInfo* p) {
        if (!p)
            return;
        cTableInfoBase* e = findEntry(p->ContextID);
        (e ? e : appendEntry())->SetPreview(p);
    };
    for (cPreviewTableInfo* p : tableCatalogBuiltInPreviews())
        attach(p);
    // Downloaded previews come second, so for the same ContextID they replace the built-in one.
    for (cPreviewTableInfo* p : pts().previewTables)
        attach(p);
    sortEntries();
    ++c.changeCount;
    c.changed.Raise();
}

void tableCatalogRefresh()
{
    TableCatalog& c = tableCatalog();
    if (c.seenChangeCount == installedTablesChangeCount)
        return;
    c.seenChangeCount = installedTablesChangeCount;
    for (const TableRecord& r : installedTables) {
        cTableInfoBase* e = findEntry(r.tableId);
        (e ? e : appendEntry())->SetInstalled(r);
    }
    for (cTableInfoBase* e : c.entries) {
        // Picks the entries still marked as installed whose id has left the installed list.
        if (!e->IsInstalled() || tableListIndexOf(e->tableId) >= 0)
            continue;
        e->ReleaseIcon();
        if (!e->preview) {
            e->kind = tableKindHidden;
            continue;
        }
        // The table is gone but still announced, so the entry goes back to what its preview says.
        cPreviewTableInfo& p = *e->preview;
        e->kind = p.ComingSoon ? tableKindComingSoon : tableKindPreview;
        e->groupId = static_cast<Qd::u8>(p.GroupID & 0xFF);
        e->sortIndex = p.GUIIndex;
        takePreviewIcon(*e, p);
    }
    sortEntries();
    c.changed.Raise();
}

void tableCatalogClear()
{
    TableCatalog& c = tableCatalog();
    // Only the catalogue's reference is dropped; an entry held elsewhere lives until its holder
    // releases it.
    for (cTableInfoBase* e : c.entries)
        tableInfoRelease(e);
    c.entries.clear();
    c.entries.shrink_to_fit();
    pts().updated.Unsubscribe(&c);
}

Qd::s32 tableCatalogCount() { return static_cast<Qd::s32>(tableCatalog().entries.size()); }

// An index holds only until the next merge or refresh, since both sort the list again.
cTableInfoBase* tableCatalogGetAt(Qd::s32 index)
{
    const std::vector<cTableInfoBase*>& list = tableCatalog().entries;
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    cTableInfoBase* e = list[static_cast<size_t>(index)];
    if (!e)
        return nullptr;
    e->AddRef();
    return e;
}

// Hidden entries are found too, so the caller has to look at the kind.
cTableInfoBase* tableCatalogFindById(Qd::s32 id)
{
    cTableInfoBase* e = findEntry(id);
    if (e)
        e->AddRef();
    return e;
}

Qd::s32 tableInfoListIndexOf(const std::vector<cTableInfoBase*>& list, Qd::s32 id)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->tableId == id)
            return static_cast<Qd::s32>(i);
    return -1;
}

void tableCatalogSetLoaderBusy(TableLoaderBusy busy) { g_loaderBusy = busy; }

void tableCatalogOnContentChanged()
{
    if (loaderBusy()) {
        // Several changes during one load leave a single flag and so cause a single rescan.
        tableCatalogRescanPending = true;
        return;
    }
    // The scan must come first: it raises the change count, without which the refresh returns at
    // once.
    tableCatalogInvalidate();
    tableCatalogRefresh();
}

void tableCatalogPendingRescan()
{
    if (!tableCatalogRescanPending || loaderBusy())
        return;
    tableCatalogInvalidate();
    tableCatalogRefresh();
    tableCatalogRescanPending = false;
}

std::string tablePackagePrefix(const std::string& table)
{
    if (table.empty())
        return {};
    const bool package = table.size() > 4 && table.compare(table.size() - 4, 4, ".qdp") == 0;
    // "A.qdp" gives "A.qdp|", "A" gives "A/" and "A/" stays as it is.
    return table + (package ? "|" : table.back() == '/' ? "" : "/");
}
