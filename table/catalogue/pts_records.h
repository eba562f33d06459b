// The records the downloaded data and the game configuration declare in GUI
// configuration text: calendar dates, announced (preview) tables and
// tournaments. Each class is created by name by the configuration reader.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/config_objects/rti.h"
#include "table/catalogue/catalogue_icon.h"
#include "platform/date_time.h"

#include <vector>

class cGUIConfigReader;

class cDate {
public:
    cDate() = default;
    cDate(Qd::s16 year, Qd::s8 month, Qd::s8 day) : Year(year), Month(month), Day(day) {}
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cDate() = default;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    // The date is on or after (on or before) the day of the time.
    bool IsNotBefore(const PlatformLib::SteamDateTime& time) const;
    bool IsNotAfter(const PlatformLib::SteamDateTime& time) const;
    // Whole days from the time to this date's midnight, truncated toward
    // zero, plus one when the date lies after the time (tomorrow seen at
    // noon gives 1, today 0).
    Qd::s32 DaysUntil(const PlatformLib::SteamDateTime& time) const;

    Qd::s16 Year = 0;
    Qd::s8 Month = 0;
    Qd::s8 Day = 0;
};

class cPreviewTableInfo {
public:
    static constexpr Qd::s32 kIconNameCapacity = 64;

    cPreviewTableInfo() = default;
    cPreviewTableInfo(const cPreviewTableInfo&) = delete;
    cPreviewTableInfo& operator=(const cPreviewTableInfo&) = delete;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cPreviewTableInfo();
    // Run once after the properties are set: the icon from the reader's
    // file system (else the data folder), "GUIIndex" defaulted to
    // "ContextID", "data_steam/" before "SkinPath".
    virtual void Finish(cGUIConfigReader& reader);
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void SetCRC(Qd::PureString text);
    void SetIconTexture(Qd::PureString text);
    void SetSkinColor1(Qd::s32 rgb);
    void SetSkinColor2(Qd::s32 rgb);
    void SetNew(cDate* date);
    Qd::PureString IconName() const { return Qd::PureString(IconTexture, IconTextureLength); }
    bool HasIcon() const { return icon.engineTexture != nullptr; }

    Qd::s32 ContextID = -1;
    Qd::s32 GroupID = -1;
    Qd::s32 GUIIndex = -1;
    Qd::String NameKey;
    Qd::String DescriptionKey;
    Qd::String PackageName;
    Qd::String PackageDesc;
    Qd::s32 Version = 0;
    Qd::s32 AllTimeLBID = -1;
    Qd::s32 WeeklyLBID = -1;
    Qd::s32 MultiLBID = -1;
    Qd::String SkinPath;
    cDate* New = nullptr; // owned
    Qd::s32 RequiredAppVersion = 1;
    Qd::s32 DownloadSize = 50;
    Qd::u32 CRC = 0xFFFFFFFFu;
    Qd::String FeaturesKey;
    Qd::String TrailerURL;
    Qd::String DLCServer;
    bool ComingSoon = false;
    char IconTexture[kIconNameCapacity] = {};
    Qd::s32 IconTextureLength = 0;
    float SkinColor1[3] = {140.0f / 255.0f, 140.0f / 255.0f, 140.0f / 255.0f};
    float SkinColor2[3] = {140.0f / 255.0f, 140.0f / 255.0f, 140.0f / 255.0f};
    cCatalogueIcon icon;
};

class cTournamentInfo {
public:
    cTournamentInfo() = default;
    cTournamentInfo(const cTournamentInfo&) = delete;
    cTournamentInfo& operator=(const cTournamentInfo&) = delete;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cTournamentInfo();
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void SetFrom(cDate* date);
    void SetTo(cDate* date);
    // From <= the day of the time <= To; a record without either date never
    // runs.
    bool RunsOn(const PlatformLib::SteamDateTime& time) const;
    // The catalogue's name of the tournament's table, or the GUI list's
    // empty text when the catalogue has no such table.
    Qd::Ucs2 GetTableName() const;

    Qd::s32 TableContextID = -1;
    Qd::s32 AllTimeLBID = -1;
    Qd::s32 LargeLBID = -1;
    cDate* From = nullptr; // owned
    cDate* To = nullptr;   // owned
};

// Red, green and blue of an 0xRRGGBB integer, each scaled to 0..1.
void ptsColorFromRgb(Qd::s32 rgb, float out[3]);

// The first tournament of the list on the table that runs on the day of the
// time, or null. The game's "today" is the online layer's server clock
// (`ptsServerToday`).
const cTournamentInfo* ptsFindTournamentOn(const std::vector<cTournamentInfo*>& list, Qd::s32 tableId,
                                           const PlatformLib::SteamDateTime& time);
PlatformLib::SteamDateTime ptsServerToday();
