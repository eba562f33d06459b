// The reader of the downloaded data package: takes the bytes the transport
// holds, checks them, mounts them as "PTSData.qdp" in memory, reads the
// preview tables, tournaments, texts and settings into program-wide state and
// tells its subscribers. Without usable bytes it reads the built-in copy.
// Main thread only; a delivery that arrives while the game runs is checked
// and its configuration members parsed on a thread of their own.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"
#include "platform/event.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {
class FileSystem;
}
class cPreviewTableInfo;
class cTournamentInfo;
struct PtsDelivery;

inline constexpr const char* kPTSBuiltInPath = "data_steam/PTSData.qdp";

struct PtsState {
    Qd::s32 loadedVersion = 0;
    std::vector<cPreviewTableInfo*> previewTables; // owned
    std::vector<cTournamentInfo*> tournaments;     // owned
    DataBufferRef pendingBuffer;
    // The delivery being checked and parsed off the frame; null when none.
    std::shared_ptr<PtsDelivery> parsing;
    PlatformLib::Event<> updated;
    std::string gameHttpLink;
    std::string gameHttpIcon;
    std::string facebookActor;
    Qd::s32 startTipStamp = 0;
    Qd::s32 startTipQuanty = 0;
    std::string startTipKey;
    Qd::s32 appVersion = 1;
};
PtsState& pts();

// The whole text as an integer literal (decimal, 0x hex, leading-0 octal).
bool ptsWholeInt(const std::string& text, Qd::s32& value);

void ptsStart();
void ptsOnServiceUpdate();
// The per-frame tick; `loaderBusy` says whether a flow object is loading.
// A pending delivery is handed to its parse thread; once that is done (and
// no flow object loads) the records are made from the parsed members and
// the subscribers told.
void ptsUpdate(bool loaderBusy);
// Waits for a delivery's parse under way; true when one was.
bool ptsWaitForParse();
bool ptsLoadData(DataBuffer* buffer);
bool ptsMountBuffer(const Qd::u8* bytes, Qd::s32 length);
bool ptsLoadBuiltIn(const std::string& path);
bool ptsCheckVersion(Qd::FileSystem& files);
void ptsLoadMembers(Qd::FileSystem& files);
void ptsClear();
// The table's tournament that runs today by the online layer's server clock.
const cTournamentInfo* ptsFindCurrentTournament(Qd::s32 tableId);
