// The profile as a whole: the registry of its sections, the container that
// holds their records, the load at start-up and its fallbacks, the frame's
// step and the debounced save. The bytes reach storage through the
// platform's profile job on "ProfileIO"; this side builds and parses the
// plain container:
//   [0] u32 L (bytes from offset 8 on), [4] u32 CRC-32 of those L bytes,
//   [8] u32 0xFFFFFFFF, [12] the records in registry order; little-endian.
// Main thread only.
#pragma once
#include "game/meta/profile_sections.h"
#include "game/meta/score_list.h"
#include "game/meta/tables_section.h"
#include "platform/process.h"
#include "gui/framework/message_box.h"
#include "os/online/online.h"
#include "platform/profile_storage.h"

#include <vector>

namespace PlatformLib {
class ProcessManager;
}

// The eleven registered sections, in registry (and record) order.
struct UserProfileSections {
    UserProfileTablesSection tables;
    UserProfileFlagsSection<1> flags;
    UserProfileArcadeFXSection arcadeFX;
    UserProfileSFXSection sfx;
    UserProfile3DSettingsSection stereo;
    UserProfileGraphicsSettingsSection graphics;
    UserProfileTableHUDSection tableHUD;
    UserProfileControlSection control;
    UserProfileKBControlSection kbControl;
    UserProfileSteamSection steam;
    ScoreListHandler scoreList;
};

// Why a save of the player's data was not written, where the player can be
// told: the disk (or the store) had no room, or the medium failed.
enum class UserProfileWriteFault : Qd::s32 { None, NoSpace, IoError };
// The player's data a save was for.
enum class UserProfileWriteSource : Qd::s32 { Profile, BoardScore, Trophy };

struct UserProfileState {
    bool profileLoaded = false;
    bool profileDamaged = false;
    bool profileCopied = false;
    bool profileUnreadable = false;
    bool forceSave = false;
    bool saveRequested = false;
    float saveCountdown = 5.0f;
    // While set no save is written: the stored copies could not be read and
    // the player has not yet chosen to go on (userProfileContinueUnreadable).
    bool holdSaves = false;
    // The data folder cannot be written: nothing is kept past the run (the
    // player is told once).
    bool storageNotKept = false;
    // Why nothing is kept: the disk is full (with storageNotKept).
    bool storageFull = false;
    // The store was damaged or not the game's: it was kept aside and a new
    // one started (the player is told once).
    bool storeSetAside = false;
    // The store was written by a newer version: it is left untouched and the
    // game plays without it (the player is told once).
    bool storeNewer = false;
    // A data file of the player's was no file (a folder, pipe or device under
    // its name) and was moved aside (the player is told once).
    bool dataFilesSetAside = false;
    // A save failed for a fault the player is told of: set from that
    // failure until a later save is written.
    UserProfileWriteFault writeFault = UserProfileWriteFault::None;
    UserProfileWriteSource writeFaultSource = UserProfileWriteSource::Profile;
    // The box telling it is still to be opened.
    bool writeFaultNotice = false;
    // Saves of the player's data written this run (a failed write waits for
    // the next one before it is tried again, where nothing else repeats it).
    Qd::u32 writesDone = 0;
};

// What the profile is wired to; the program sets it before the load.
struct UserProfileConfig {
    PlatformLib::ProfileStorage storage;
    // The program-wide count of saves in flight (the saved games share it);
    // null: the profile's own.
    Qd::s32* pendingSaves = nullptr;
    // Hands a sound category its volume; null: no sound.
    void (*applyVolume)(Qd::s32 category, float volume) = nullptr;
};

static constexpr Qd::s32 kProfileRegistryCapacity = 20;
static constexpr Qd::u32 kProfileMarker = 0xFFFFFFFFu;

// The sections, registered (and set to defaults) on first use.
UserProfileSections& userProfileSections();
UserProfileState& userProfileState();
// The registry in record order.
const std::vector<UserProfileSection*>& userProfileRegistry();
Qd::s32& pendingSaveCount();

void userProfileConfigure(const UserProfileConfig& config);
const UserProfileConfig& userProfileConfig();

// Builds the sections and the registry, sets every default, countdown 5 s.
// Running it again puts the profile back to that state (tests).
ScoreListHandler& userProfileRegisterSections();

// Synchronous load on the calling thread (start-up, before the window).
void userProfileLoad();
// The asynchronous load; nothing after a start-up load.
void userProfileStartLoad();
bool userProfileIsLoading();
// The frame's step after rendering (and the shutdown's while saves pend).
void userProfileUpdate(float dt);
void userProfileSave();
void userProfileRequestSave();
bool userProfileTakeDamaged();
void userProfileSetAllDefaults();
void userProfileResetScores();
void userProfileUnload();
// The player chose to go on over an unreadable profile: both stored copies
// are kept aside under new names before the defaults may be written (saves
// stay held while a copy that is there cannot be kept). The names kept, as
// logged.
std::vector<std::string> userProfileContinueUnreadable();

// A save of the player's data ended (written, or failed with its fault):
// the first fault tells the player, once, in a box the frame opens; no
// further failure is told until a save is written again.
// The saves themselves go on being repeated.
void userProfileWriteEnded(UserProfileWriteSource source, bool written,
                           UserProfileWriteFault fault = UserProfileWriteFault::None);
UserProfileWriteFault userProfileWriteFaultOf(PlatformLib::RemoteFileStatus status);
UserProfileWriteFault userProfileWriteFaultOf(Qd::OsOnlineStatus status);

// The container of the current sections (the save's bytes); one reference
// for the caller.
DataBuffer* userProfileBuildContainer();
// Applies loaded container bytes (the load's parse): sets the flags the
// way a load does.
void userProfileApplyData(const Qd::u8* bytes, Qd::u32 length);

// CRC-32 (IEEE 802.3, reflected, initial all ones, result complemented).
Qd::u32 profileCrc32(const Qd::u8* bytes, Qd::u32 length);

// The asynchronous load: waits for the platform's load process, then holds
// its data.
class cPlatformLibLoadProfileProcess : public PlatformLib::Process {
public:
    explicit cPlatformLibLoadProfileProcess(const PlatformLib::ProfileStorage& storage);
    bool Update(double dt) override;
    void Abort() override;

    DataBufferRef data;
    Qd::s32 step = 0;

private:
    PlatformLib::ProfileStorage m_storage;
    PlatformLib::RCOReference<PlatformLib::LoadProfileProcess> m_child;
};

// Saves one container through the platform's save process.
class cPlatformLibSaveProfileProcess : public PlatformLib::Process {
public:
    cPlatformLibSaveProfileProcess(const PlatformLib::ProfileStorage& storage, DataBuffer* container);
    bool Init(double dt) override;
    bool Update(double dt) override;
    void OnFinished() override;
    void Abort() override;
    // The fault of a failed write (None when written or failed otherwise).
    UserProfileWriteFault WriteFault() const;

    DataBufferRef container;
    Qd::s32 step = 0;

private:
    PlatformLib::ProfileStorage m_storage;
    PlatformLib::RCOReference<PlatformLib::SaveProfileProcess> m_child;
};

// The start-up messages about the profile, as the home screen shows them: a
// box of the GUI's message-box layer. After a load: "SYS_PROFILE_COPY" or
// "PROFILE_CORRUPT" with "MBOK" when the profile was rebuilt (clearing the
// damaged flag), else "CANNOTREADPROFILE" with "EXIT" (the accept key) and
// "CONTINUE" (the back key) when it was unreadable. The answer goes to
// userProfileStartupMessageAnswered; after "EXIT" onExit is called (the
// caller quits). The box's process, or null when no message applies.
PlatformLib::RCOReference<cGUIMsgBoxProcess> userProfileOpenStartupMessage(void (*onExit)() = nullptr);
// The answer to that box: MBOK saves; CONTINUE keeps the unreadable data
// aside and lets saves through; EXIT returns true (the caller quits).
bool userProfileStartupMessageAnswered(const char* button);
