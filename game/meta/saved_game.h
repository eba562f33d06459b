// Saved games in progress: a single game left with save and exit is sealed
// into the table's saved-game file "TABLE_<id>.DAT" in the table's save
// folder; the next single game on that table reads it, restores it before
// play and asks whether to continue it. The file stays until it is no longer
// wanted: "start new" deletes it, a continued game replaces it with its next
// save or deletes it once played to its end, and a refused file is moved
// aside as "TABLE_<id>.DAT.damaged" (".damaged.2" and on when taken). A kill
// or crash before any of these keeps it.
//
// The file: a SHA-256 digest of the rest (bytes 32 to the end), 16 random
// bytes, the data length (big-endian, counted from 0), the table id
// (big-endian), the table's saved state, padding to 16 bytes; enciphered
// whole with AES-128-CBC under the saved-game key. A legacy form (id and a
// hash check ahead of the state, under the legacy key) is still read.
#pragma once
#include "engine/core/types.h"
#include "platform/data_buffer.h"
#include "platform/process.h"
#include "platform/remote_files.h"
#include "platform/save_files.h"
#include "platform/secure_blob.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {
class ConfigStruct;
class SaveExitPlayFlow;
}

namespace Qd {

// A fresh table state is written into one buffer of this size: it is the
// limit of a saved state.
inline constexpr s32 kSavedTableBufferSize = 400048;
inline constexpr s32 kSavedTableHeaderSize = 56;
inline constexpr s32 kLegacySavedTableHeaderSize = 28;
inline constexpr char kLegacySaveGameKeySetting[] = "Storage.LegacySaveGameKey";

// The name of a table's saved-game file: "TABLE_<id>.DAT".
std::string savedTableFileName(s32 tableId);

// The table a saved game is built from (the running table play flow's).
class SavedTableSource {
public:
    virtual ~SavedTableSource() = default;
    // Stores the table's permanent data (audits, adjustments) first.
    virtual void storePermanentData() {}
    // A snapshot the play flow took earlier and keeps; empty: none.
    virtual std::vector<u8> keptSnapshot() { return {}; }
    // The table's state now; false with the reason.
    virtual bool writeSnapshot(std::vector<u8>& out, std::string& error) = 0;
    virtual s32 tableId() = 0;
};

// One message box of the saved-game screens: the text id with one "%n"
// argument (already localised), the buttons with their values.
struct MetaMessageBox {
    std::string textId;
    s32 category = 0;
    s32 priority = 0;
    std::string argument;
    std::vector<std::pair<std::string, s32>> buttons;
    // The button back (Escape, the pad's B) chooses; the others take accept.
    // A question that could lose the player's data puts its safe answer here.
    s32 backButton = 1;
    // A wait box: shown at least this long once asked to close.
    float minimumTime = 0.0f;
    bool wait = false;
};

// A message box as a process: it ends when it is closed (a button pressed,
// or a wait box asked to close and shown long enough), or when aborted.
class MetaBoxProcess : public PlatformLib::Process {
public:
    explicit MetaBoxProcess(MetaMessageBox box) : Process("cGUIMsgBoxProcess", true), box(std::move(box)) {}
    // A wait box: close once the minimum time has passed.
    virtual void Close() { closing = true; }
    MetaMessageBox box;
    // The pressed button's value; -1: none.
    s32 pressed = -1;
    bool closing = false;
};

// Opens the boxes (the GUI's message-box processes).
class MetaBoxes {
public:
    virtual ~MetaBoxes() = default;
    virtual PlatformLib::RCOReference<MetaBoxProcess> open(const MetaMessageBox& box) = 0;
};

// The boxes as the GUI's message-box layer shows them: a question or notice
// is a message-box process whose first button takes the accept key and the
// second the back key; a wait box is a wait-box process that closes once
// asked and shown for its minimum time. The box's process ends with the
// GUI process; its pressed value is the chosen button's (-1 when the box
// was removed without a choice).
class GuiMetaBoxes : public MetaBoxes {
public:
    PlatformLib::RCOReference<MetaBoxProcess> open(const MetaMessageBox& box) override;
};

// The localised text of an id from the current language's list; the list's
// fallback text when it lacks the id ("NOT_LOCALIZED_YET" without a list).
std::string metaLocalText(const std::string& id);

class SaveGameHandler {
public:
    static SaveGameHandler& Instance();

    // The keys; a build without the legacy key opens no legacy file.
    void setKeys(const PlatformLib::BlobKey& current, const PlatformLib::BlobKey* legacy);
    // From the configuration's "Storage" struct; false (logged) when the
    // saved-game key is missing or malformed.
    bool readKeys(ConfigStruct& config);
    bool hasKeys() const { return hasKey_; }

    // The sealed saved game of the table; null (with the reason) when its
    // state cannot be written or does not fit the saved-state buffer.
    DataBufferRef BuildSavedTable(SavedTableSource& table, std::string& error);
    // The current form around a state for the table id.
    DataBufferRef SealSavedTable(s32 tableId, const u8* state, s32 length);
    // The saved state of a file, or null (the reason in why). In: the id
    // expected (-1 for any); out: the stored one.
    DataBufferRef OpenSavedTable(const DataBuffer* file, s32& tableId, std::string* why = nullptr);
    // The legacy form; the stored id must equal the given one.
    DataBufferRef OpenLegacySavedTable(DataBuffer& copy, s32 tableId);

    // The saved table state the menus resume (the screen layer's resume on
    // sign-in): true with the state and its table id while one is held.
    // Marks the handler asked.
    bool GetSavedTableState(DataBufferRef& state, s32& tableId);
    bool HasSavedTableState();
    void ReleaseSavedTableState();
    // Holds a decoded saved state for the resume.
    void KeepSavedTableState(DataBufferRef state, s32 tableId);
    bool Asked() const { return asked_; }

    // ---- The autosave cycle (game/meta/autosave.h); nothing starts it.
    // Seals the running game as the autosave, or deletes the autosave when
    // no game is worth keeping: running is the running table play flow
    // (null when the current flow object is not one). Nothing until the
    // handler has been asked, nor while the last step is under way.
    void AutoSave(PlatformLib::RemoteFiles* files, SaveExitPlayFlow* running);
    // Reads the autosave; GetSavedTableState takes it once the read ended.
    void ReadAutoSave(PlatformLib::RemoteFiles* files);
    const PlatformLib::SteamSFIOProcess* autoSaveWriter() const { return autoSaveWriter_.Get(); }
    const PlatformLib::SteamSFIOProcess* autoSaveReader() const { return autoSaveReader_.Get(); }
    // The move aside of a refused autosave, while one was started.
    const PlatformLib::Job* autoSaveAside() const { return autoSaveAside_.Get(); }

private:
    // The ended read's autosave as the held state; false (the reader
    // kept) while the read runs.
    bool TakeAutoSave(DataBufferRef& state, s32& tableId);
    bool AutoSaveBusy() const;

    PlatformLib::BlobKey key_, legacy_;
    bool hasKey_ = false, hasLegacy_ = false;
    bool asked_ = false;
    DataBufferRef cachedState_;
    s32 cachedTableId_ = -1;
    PlatformLib::RCOReference<PlatformLib::SteamSFIOProcess> autoSaveWriter_, autoSaveReader_;
    PlatformLib::RCOReference<PlatformLib::Job> autoSaveAside_;
    PlatformLib::RemoteFiles* autoSaveFiles_ = nullptr;
};

// The legacy check of the bytes: the high word lane b, the low word lane c
// XOR the CRC-32, after the incremental hash and one final mix.
u64 legacySavedTableCheck(const u8* bytes, size_t length);

// What the load process needs of the table play flow.
class SavedGamePlayFlow {
public:
    virtual ~SavedGamePlayFlow() = default;
    // Ends the restored game so that a new one starts (the score graph,
    // every table's endGame, the hot-seat metagame).
    virtual void endRestoredGame() = 0;
    // Counts "TablesLoaded" in the play statistics.
    virtual void reportTableLoaded() {}
    virtual void showNotFactorySettingsPopup() {}
    // A count of the games that ended on the table (reached their game over
    // or were restarted): once it moves after a continue, the continued game
    // is over and its saved game is deleted. The default never moves, so the
    // file is kept.
    virtual u32 gamesEnded() { return 0; }
};

// Moves a refused saved game (path: its full remote path; bytes: the file
// as read, null to read it again and move it only when stored empty) to a
// free ".damaged" name on the save-file queue: the copy is written before
// the original is removed, so a failure keeps the file where it was.
PlatformLib::RCOReference<PlatformLib::Job> setAsideSavedGame(PlatformLib::RemoteFiles* files, std::string path,
                                                              DataBufferRef bytes);

// The name a refused saved game is moved to: the first of "NAME.damaged",
// "NAME.damaged.2" ... that files does not hold (prefix: the folder's
// path); empty when all are taken.
std::string savedTableAsideName(PlatformLib::RemoteFiles& files, const std::string& path);

// Reads, checks and offers a table's saved game when a single game starts.
class LoadGameProcess : public PlatformLib::Process {
public:
    LoadGameProcess(SavedGamePlayFlow& flow, PlatformLib::RemoteFiles* files, std::string folder, s32 tableId,
                    MetaBoxes* boxes);
    ~LoadGameProcess() override;

    bool Update(double dt) override;
    bool UpdateCanceling(double dt) override { return Finish(); }
    bool UpdateStopping(double dt) override { return Finish(); }

    bool IsReadDone() const { return state_ > 1; }
    // Main thread: blocks until the read has ended and its result is taken
    // (the play flow's start step, before it looks at the result).
    void WaitForRead();
    // The saved state; empty when none.
    const std::vector<u8>& SavedState() const { return saved_; }
    bool HasSavedState() const { return !saved_.empty(); }
    void RejectSavedState();
    // The play flow is activated: check the outcome, ask or show the error.
    void Begin(bool nonFactory);
    // The play flow goes: the process no longer reaches it.
    void DetachFlow() { flow_ = nullptr; }

    s32 state() const { return state_; }
    // True once the saved game was continued and the process watches the
    // game for its end.
    bool watching() const { return state_ == 8; }
    s32 errorCode() const { return error_; }
    bool outdated() const { return outdated_; }
    // Why the file was refused (logged); empty when it was not.
    const std::string& refusal() const { return refusal_; }

private:
    bool Finish();
    void StartRead();
    void TakeReadResult();
    void ShowError(s32 code);
    // Deletes the saved game (the player started anew, or the continued
    // game ended).
    void StartDelete();
    // Moves the refused file aside on the save-file queue.
    void StartSetAside();
    // Waits for a queued delete before the process ends; true when none.
    bool FinishDelete();

    s32 state_ = 0;
    bool nonFactory_ = false;
    bool outdated_ = false;
    bool late_ = false;
    u32 endedAtContinue_ = 0;
    SavedGamePlayFlow* flow_;
    PlatformLib::RemoteFiles* files_;
    std::string folder_;
    s32 tableId_;
    MetaBoxes* boxes_;
    s32 error_ = 0;
    PlatformLib::RCOReference<PlatformLib::SteamSFIOProcess> io_, remove_;
    PlatformLib::RCOReference<PlatformLib::Job> aside_;
    // The file as read, kept for moving it aside when refused.
    DataBufferRef file_;
    // The read failed with no bytes: an empty file goes aside too (the move
    // reads it again and moves it only when it is stored empty).
    bool emptyRead_ = false;
    PlatformLib::RCOReference<MetaBoxProcess> question_, errorBox_;
    std::vector<u8> saved_;
    std::string refusal_;
};

} // namespace Qd
