/*
 * Describes dates, preview tables and tournaments to the configuration reader and gives the
 * records their behaviour. Plain fields are filled directly, while converted values and owned
 * dates go through setters. Once a preview's properties are read, Finish adds its icon, index and
 * skin path. The tournament lookup compares whole calendar days, so the time of day plays no part
 * in it.
 */
#include "table/catalogue/pts_records.h"

#include "engine/core/exception.h"
#include "engine/io/file_system.h"
#include "engine/render/texture.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/texture_cache.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "table/catalogue/member_read.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <string>

namespace {

// "New", "From" and "To": an inline date becomes the record's own; a date
// given by name is copied, since the reader's list owns that one.
template <class C> class cOwnedDateProperty : public cReferencedRTIProperty {
public:
    using Setter = void (C::*)(cDate*);
    cOwnedDateProperty(const char* name, Setter setter) : cReferencedRTIProperty(name, 1), m_setter(setter) {}
    void Read(void* object, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        if (member.value.isStruct()) {
            // An inline date is created for this record alone, so the setter can take it over
            // without a copy. If nothing was created, the record keeps the date it had.
            cRTIObjectRef created = reader.CreateNamedObject(member);
            if (!created.object)
                return;
            if (created.rti && created.rti->IsA(cDate::GetStaticClassRTI())) {
                (static_cast<C*>(object)->*m_setter)(static_cast<cDate*>(created.object));
                return;
            }
            // The class is checked before the cast. An object of another class has no owner yet,
            // so it is destroyed here.
            rti::RefuseClass(*this, created.rti);
            created.Destroy();
            return;
        }
        // A date given by name is only noted here; SetReference receives the object once the
        // reader resolves the name.
        reader.AddPendingReference(object, nullptr, this, reader.ResolveNamedValue(member.value).text());
    }
    void SetReference(void* object, cClassRTIBase*, void* referenced, cClassRTIBase* referencedRti) override
    {
        // The copy lets the record delete its date without touching the reader's. Without a
        // matching object the setter gets null, which clears the date.
        auto* date = static_cast<cDate*>(rti::OfClass<cDate>(*this, referenced, referencedRti));
        (static_cast<C*>(object)->*m_setter)(date ? new cDate(*date) : nullptr);
    }

private:
    Setter m_setter;
};

// The preview record's class finishes each object once its properties are read.
class cPreviewTableInfoClass : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadProperties(void* object, cClassRTIBase* rti, const Qd::ConfigValue& value, bool qualified,
                        cGUIConfigReader& reader) override
    {
        // The properties must be read first, since Finish uses the icon name, ContextID and
        // SkinPath they fill.
        tClassRTI::ReadProperties(object, rti, value, qualified, reader);
        static_cast<cPreviewTableInfo*>(object)->Finish(reader);
    }
};

tClassRTI g_dateRti("cDate", &cDate::RegisterRTI, &rtiCreate<cDate>, &rtiDestroy<cDate>);
cPreviewTableInfoClass g_previewRti("cPreviewTableInfo", &cPreviewTableInfo::RegisterRTI, &rtiCreate<cPreviewTableInfo>,
                                    &rtiDestroy<cPreviewTableInfo>);
tClassRTI g_tournamentRti("cTournamentInfo", &cTournamentInfo::RegisterRTI, &rtiCreate<cTournamentInfo>,
                          &rtiDestroy<cTournamentInfo>);

// Year, month and day as one comparable number.
Qd::s64 dayKey(Qd::s32 year, Qd::s32 month, Qd::s32 day) { return (Qd::s64(year) * 16 + month) * 32 + day; }

std::string text(Qd::PureString s) { return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string(); }

} // namespace

void ptsColorFromRgb(Qd::s32 rgb, float out[3])
{
    // Unsigned, so the shifts bring in no sign bits. For example 0xFF8000 gives 1.0, about 0.502
    // and 0.0; the top byte is ignored.
    const Qd::u32 v = static_cast<Qd::u32>(rgb);
    const float scale = 1.0f / 255.0f;
    out[0] = float((v >> 16) & 0xFF) * scale;
    out[1] = float((v >> 8) & 0xFF) * scale;
    out[2] = float(v & 0xFF) * scale;
}

// ---- cDate

cClassRTIBase* cDate::GetStaticClassRTI() { return &g_dateRti; }
cClassRTIBase* cDate::GetClassRTI() const { return &g_dateRti; }

void cDate::RegisterRTI(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cDate, Qd::s16>("Year", &cDate::Year));
    rti.AddProperty(new tSimpleRTIProperty<cDate, Qd::s8>("Month", &cDate::Month));
    rti.AddProperty(new tSimpleRTIProperty<cDate, Qd::s8>("Day", &cDate::Day));
}

bool cDate::IsNotBefore(const PlatformLib::SteamDateTime& time) const
{
    const PlatformLib::DateFields t = time.Fields();
    // The date's own day counts as not before. The factors 16 and 32 exceed any month and day, so
    // the key sorts like the calendar: 5 March 2024 gives 1036389 and 29 February 2024 gives
    // 1036381.
    return dayKey(Year, Month, Day) >= dayKey(t.year, t.month, t.day);
}

bool cDate::IsNotAfter(const PlatformLib::SteamDateTime& time) const
{
    const PlatformLib::DateFields t = time.Fields();
    // The same day passes here too, which makes both ends of a tournament inclusive.
    return dayKey(Year, Month, Day) <= dayKey(t.year, t.month, t.day);
}

// Counts from `time` to the midnight that begins this date. From 23:00 on the day before, 3600
// seconds remain and the result is 1; from noon on the date itself the result is 0; a day and a
// half past that midnight gives -1.
Qd::s32 cDate::DaysUntil(const PlatformLib::SteamDateTime& time) const
{
    PlatformLib::SteamDateTime midnight;
    if (!midnight.TrySet(Year, Month, Day, 0, 0, 0, 0))
        return 0; // not a calendar date: no days to count
    // The difference is in microseconds. Adding 999999 before the division rounds negative values
    // down: -1500000 becomes -2 seconds.
    const Qd::s64 micro = static_cast<Qd::s64>(midnight.Value()) - static_cast<Qd::s64>(time.Value());
    // Whole seconds rounded down, then whole days toward zero.
    const Qd::s64 seconds = micro >= 0 ? micro / 1000000 : -((-micro + 999999) / 1000000);
    Qd::s64 days = seconds / 86400;
    // A started day ahead counts as a full one; the division alone would give 0 for an hour ahead.
    if (seconds > 0)
        ++days;
    // Clamped before the cast so that a distant date cannot wrap round in 32 bits.
    return static_cast<Qd::s32>(std::clamp<Qd::s64>(days, -0x7FFFFFFF, 0x7FFFFFFF));
}

// ---- cPreviewTableInfo

cClassRTIBase* cPreviewTableInfo::GetStaticClassRTI() { return &g_previewRti; }
cClassRTIBase* cPreviewTableInfo::GetClassRTI() const { return &g_previewRti; }

cPreviewTableInfo::~cPreviewTableInfo()
{
    // The record owns this date in both cases: an inline one was handed over, a named one was
    // copied.
    delete New;
    icon.Release();
}

void cPreviewTableInfo::RegisterRTI(tClassRTI& rti)
{
    using C = cPreviewTableInfo;
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("ContextID", &C::ContextID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("GroupID", &C::GroupID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("GUIIndex", &C::GUIIndex));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("NameKey", &C::NameKey));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("DescriptionKey", &C::DescriptionKey));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("PackageName", &C::PackageName));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("PackageDesc", &C::PackageDesc));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("Version", &C::Version));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("AllTimeLBID", &C::AllTimeLBID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("WeeklyLBID", &C::WeeklyLBID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("MultiLBID", &C::MultiLBID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("SkinPath", &C::SkinPath));
    // Dates need the owning property, because a plain field property would not free the date being
    // replaced.
    rti.AddProperty(new cOwnedDateProperty<C>("New", &C::SetNew));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("RequiredAppVersion", &C::RequiredAppVersion));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("DownloadSize", &C::DownloadSize));
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("CRC", &C::SetCRC));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("FeaturesKey", &C::FeaturesKey));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("TrailerURL", &C::TrailerURL));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("DLCServer", &C::DLCServer));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("ComingSoon", &C::ComingSoon));
    // The manual properties go through a setter because the stored form differs from the text or
    // number in the file: a cut name here, three floats for the colours below.
    rti.AddProperty(new tManualRTIProperty<C, Qd::PureString>("IconTexture", &C::SetIconTexture));
    rti.AddProperty(new tManualRTIProperty<C, Qd::s32>("SkinColor1", &C::SetSkinColor1));
    rti.AddProperty(new tManualRTIProperty<C, Qd::s32>("SkinColor2", &C::SetSkinColor2));
}

void cPreviewTableInfo::SetCRC(Qd::PureString t) { CRC = t.toUInt(); }

void cPreviewTableInfo::SetIconTexture(Qd::PureString t)
{
    // Cut to the fixed field.
    IconTextureLength = t.data ? std::min(t.length, kIconNameCapacity) : 0;
    // No terminator is written; IconTextureLength alone says how many characters count. Null text
    // gives length 0 and copies nothing.
    std::copy_n(t.data ? t.data : "", IconTextureLength, IconTexture);
}

void cPreviewTableInfo::SetSkinColor1(Qd::s32 rgb) { ptsColorFromRgb(rgb, SkinColor1); }
void cPreviewTableInfo::SetSkinColor2(Qd::s32 rgb) { ptsColorFromRgb(rgb, SkinColor2); }

// Takes ownership of `date`; null clears it. The pointer must not be the one already held, since
// that one is deleted first.
void cPreviewTableInfo::SetNew(cDate* date)
{
    delete New;
    New = date;
}

void cPreviewTableInfo::Finish(cGUIConfigReader& reader)
{
    icon.Release();
    if (IconTextureLength > 0) {
        const std::string name = text(IconName());
        const Qd::PureString path(name.data(), static_cast<Qd::s32>(name.size()));
        Qd::TextureCache& cache = Qd::qdTextureCache();
        Qd::Texture* cached = nullptr;
        {
            // The lock covers both the search and the fetch, because a slot number could point to
            // another texture if the cache changed in between.
            Qd::OsLockGuard hold(cache.lock);
            const Qd::s32 slot = cache.find(path);
            cached = slot >= 0 ? cache.textureAt(slot) : nullptr;
        }
        if (cached) {
            // A cached texture belongs to other users as well, so the icon takes a reference of
            // its own.
            icon.Set(cached);
        } else {
            // The reader's own files first (its folder, then the name as
            // given), then the data folder.
            Qd::FileSystem* files = reader.Files();
            std::string found;
            auto has = [&](const std::string& candidate) {
                // A probe result of 0 means the file is there. Without a file system from the
                // reader both candidates fail, and the data folder is used.
                return files && files->probe(Qd::PureString(candidate.data(), static_cast<Qd::s32>(candidate.size()))) == 0;
            };
            if (has(reader.Folder() + name)) {
                found = reader.Folder() + name;
            } else if (has(name)) {
                found = name;
            } else {
                // This last candidate is not probed; if it is missing, the load returns null and
                // the path is logged.
                files = Qd::qdDefaultFileSystem;
                found = "data_steam/" + name;
            }
            Qd::Texture* loaded = files ? catalogueLoadTexture(*files, found) : nullptr;
            if (!loaded)
                guiLog("preview table icon not found or not readable: " + found);
            if (loaded) {
                // The cache's reference and the load's own, taken over by the icon, make the two
                // that cCatalogueIcon::Release tests for before it evicts the entry.
                cache.insert(loaded, true);
                icon.Adopt(loaded); // the load's own reference is the icon's
            }
        }
    }
    // -1 means that no index of its own is set, so the table's ContextID serves as one.
    if (GUIIndex == -1)
        GUIIndex = ContextID;
    // The prefix is added at every call, so Finish must run just once for each record. An empty
    // SkinPath becomes the bare folder "data_steam/".
    std::string skin = "data_steam/" + text(SkinPath.view());
    SkinPath = Qd::String(Qd::PureString(skin.data(), static_cast<Qd::s32>(skin.size())));
}

// ---- cTournamentInfo

cClassRTIBase* cTournamentInfo::GetStaticClassRTI() { return &g_tournamentRti; }
cClassRTIBase* cTournamentInfo::GetClassRTI() const { return &g_tournamentRti; }

cTournamentInfo::~cTournamentInfo()
{
    delete From;
    delete To;
}

void cTournamentInfo::RegisterRTI(tClassRTI& rti)
{
    using C = cTournamentInfo;
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("TableContextID", &C::TableContextID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("AllTimeLBID", &C::AllTimeLBID));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s32>("LargeLBID", &C::LargeLBID));
    rti.AddProperty(new cOwnedDateProperty<C>("From", &C::SetFrom));
    rti.AddProperty(new cOwnedDateProperty<C>("To", &C::SetTo));
}

// Takes ownership as SetNew does, and so does SetTo: the previous date is deleted and null leaves
// none.
void cTournamentInfo::SetFrom(cDate* date)
{
    delete From;
    From = date;
}

void cTournamentInfo::SetTo(cDate* date)
{
    delete To;
    To = date;
}

bool cTournamentInfo::RunsOn(const PlatformLib::SteamDateTime& time) const
{
    // A tournament without both dates does not run at all. One from 3 to 5 March runs from the
    // start of the 3rd to the end of the 5th.
    return From && To && From->IsNotAfter(time) && To->IsNotBefore(time);
}

Qd::Ucs2 cTournamentInfo::GetTableName() const
{
    Qd::Ucs2 name;
    if (cTableInfoBase* entry = tableCatalogFindById(TableContextID)) {
        name = entry->GetName();
        // The catalogue entry found must be released again, after its name has been taken.
        tableInfoRelease(entry);
    } else if (Qd::guiTextList) {
        // A table that is not in the catalogue gets the text list's empty text; without a text
        // list the name stays as constructed.
        Qd::Ucs2::assignFrom(name, Qd::guiTextList->emptyText());
    }
    return name;
}

const cTournamentInfo* ptsFindTournamentOn(const std::vector<cTournamentInfo*>& list, Qd::s32 tableId,
                                           const PlatformLib::SteamDateTime& time)
{
    // Where tournaments of one table overlap, the first in list order wins. The result still
    // belongs to the list, and null entries are skipped.
    for (const cTournamentInfo* t : list)
        if (t && t->TableContextID == tableId && t->RunsOn(time))
            return t;
    return nullptr;
}

// Taken from the server clock, so the date set on the player's machine does not decide which
// tournament runs.
PlatformLib::SteamDateTime ptsServerToday() { return PlatformLib::SteamDateTime::FromServerClock(); }
