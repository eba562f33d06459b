// The game-wide configuration object, read at start-up through the
// reflection from "data_steam/game_cfg.qdp|Config.cfg" (every top-level
// struct contributes to the one object), with the preview tables of
// "data_steam/preview/Tables.qdp|PreviewTables.cfg".
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/config_objects/rti.h"

#include <vector>

namespace Qd {
class ConfigStruct;
}

class cGameConfig {
public:
    static constexpr Qd::s32 kMaxTitle = 128;
    static constexpr Qd::s32 kMaxAccessKey = 9;
    static constexpr Qd::s32 kMaxBossCode = 16;
    static constexpr Qd::s32 kMaxClientId = 32;
    static constexpr Qd::s32 kMaxSocketStreamKey = 32;

    cGameConfig() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGameConfig();
    cGameConfig(const cGameConfig&) = delete;
    cGameConfig& operator=(const cGameConfig&) = delete;

    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    // Texts longer than their limits are cut (titles, access key) or
    // refused and left empty (codes and ids).
    void SetTitleName(Qd::PureString text);
    void SetFacebookAppID(Qd::PureString text);
    void SetBOSSCode(Qd::PureString text);
    void SetAccessKey(Qd::PureString text);
    void SetClientID(Qd::PureString text);
    void SetSocketStreamKey(Qd::PureString text);

    // Reads the configuration tree (and the preview tables, when given).
    void Read(const Qd::ConfigStruct* config, const Qd::ConfigStruct* previewTables);
    // Deletes every preview table.
    void ReleasePreviewTables();

    Qd::s32 GameVersion = 1;
    Qd::Ucs2 TitleName;
    Qd::u64 FacebookAppID = ~Qd::u64(0);
    Qd::String CompanyID;
    Qd::String TitleID;
    Qd::s32 AgeRating = 0;
    bool USVersion = false;
    // Objects of whichever class the data names, destroyed through their own class-RTI.
    std::vector<cRTIObjectRef> PreviewTables;
    Qd::String BOSSCode;
    Qd::s32 BOSSMaxFileSize = 0;
    Qd::s32 GameID = 0;
    Qd::Ucs2 AccessKey;
    Qd::String ClientID;
    // The socket server's stream key: 32 hexadecimal digits; empty for none.
    // Never logged.
    Qd::String SocketStreamKey;
    Qd::s16 MinDisplayWidth = 1024;
    Qd::s16 MinDisplayHeight = 768;
    Qd::u8 loaded = 0;
};

inline constexpr char kGameConfigFile[] = "data_steam/game_cfg.qdp|Config.cfg";
inline constexpr char kPreviewTablesFile[] = "data_steam/preview/Tables.qdp|PreviewTables.cfg";

// The program's one game configuration.
cGameConfig& guiGameConfig();
// The start-up step: reads both files through the default file system
// (missing files leave the defaults); sets the loaded flag.
void guiLoadGameConfig();
