/*
 * Seals a table's state into an enciphered saved-game file, opens such files again, and runs the
 * process that reads one at game start and offers it to the player. SaveGameHandler holds the
 * keys, so setKeys or readKeys must succeed before a state can be sealed or opened.
 * LoadGameProcess is a state machine stepped by Update: it reads and decodes the file, waits for
 * Begin, then asks the player or shows an error. A state the table does not take must be turned
 * down with RejectSavedState before Begin, because the outcome is looked at once, there. The file
 * ends up kept, deleted or moved aside by a job on the save-file queue.
 */
#include "game/meta/saved_game.h"

#include "engine/core/aes.h"
#include "engine/core/crc32.h"
#include "engine/core/exception.h"
#include "engine/core/hash.h"
#include "engine/core/string.h"
#include "engine/io/config.h"
#include "gui/framework/message_box.h"
#include "platform/logger.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/storage_keys.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include "platform/log_line.h"

namespace Qd {

using PlatformLib::BlobKey;
using PlatformLib::RCOReference;

namespace {

using PlatformLib::logLine;

// Widens each byte before shifting, so a first byte of 0x80 or more does not overflow a signed
// int. The bytes 00 00 01 02 give 258. The caller must have checked that four bytes are there.
u32 readBig32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

// Copies the bytes into a new buffer. A length of 0 still gives a non-null, empty buffer, which
// lets callers tell an empty state from a refusal. The length must not be negative: the cast to
// u32 would make it huge.
DataBufferRef bufferOf(const u8* bytes, s32 n)
{
    DataBufferRef b(new DataBuffer(static_cast<u32>(n)));
    if (n > 0)
        std::memcpy(b->data, bytes, static_cast<size_t>(n));
    return b;
}

const std::string noTexts[4];

} // namespace

// The read, the lookup of its result, the delete and the move aside all build the name here, so
// they agree on one file. Table 12 gives "TABLE_12.DAT".
std::string savedTableFileName(s32 tableId) { return "TABLE_" + std::to_string(tableId) + ".DAT"; }

std::string metaLocalText(const std::string& id)
{
    if (!guiTextList)
        return "NOT_LOCALIZED_YET";
    // The text list holds UCS-2 while the message boxes take UTF-8 arguments, hence the
    // conversion. Null data comes back as an empty string.
    String utf8;
    String::fromUcs2(utf8, guiTextList->GetText(PureString(id.data(), static_cast<s32>(id.size()))).view());
    return utf8.data ? std::string(utf8.data, static_cast<size_t>(utf8.length)) : std::string();
}

SaveGameHandler& SaveGameHandler::Instance()
{
    // Constructed at the first call, and the language makes that construction happen once even
    // when threads race for it.
    static SaveGameHandler handler;
    return handler;
}

void SaveGameHandler::setKeys(const BlobKey& current, const BlobKey* legacy)
{
    key_ = current;
    hasKey_ = true;
    // This flag, not the content of legacy_, decides whether the legacy form is tried, so a later
    // call with null turns it off.
    hasLegacy_ = legacy != nullptr;
    if (legacy)
        legacy_ = *legacy;
}

bool SaveGameHandler::readKeys(ConfigStruct& config)
{
    PlatformLib::StorageKeys keys;
    // Returning here leaves setKeys uncalled. Without an earlier key, hasKey_ stays false, and
    // both SealSavedTable and OpenSavedTable refuse their work.
    if (PlatformLib::ReadStorageKeys(config, keys) != PlatformLib::StorageKeysStatus::Ok) {
        logLine("Saved games are off: the game configuration's storage keys are missing or malformed");
        return false;
    }
    BlobKey legacy;
    const PureString t = config.findText(qdStringFromText(kLegacySaveGameKeySetting));
    // A missing or unparsable legacy key is no error: the current key is set all the same, and
    // legacy files are then refused. Testing t.data first keeps a null pointer out of the
    // string_view.
    const bool haveLegacy = t.data && PlatformLib::ParseBlobKey(std::string_view(t.data, static_cast<size_t>(t.length)), legacy);
    setKeys(keys.savedGames, haveLegacy ? &legacy : nullptr);
    return true;
}

bool SaveGameHandler::GetSavedTableState(DataBufferRef& state, s32& tableId)
{
    // Set even when nothing turns out to be held, since being asked is what matters to the
    // autosave cycle.
    asked_ = true;
    if (!cachedState_)
        return TakeAutoSave(state, tableId);
    // The handler keeps its own hold on the state, so asking again gives the same answer until
    // ReleaseSavedTableState.
    state = cachedState_;
    tableId = cachedTableId_;
    return true;
}

// Not a pure query: it goes through GetSavedTableState, so it marks the handler asked and may take
// in the autosave of an ended read.
bool SaveGameHandler::HasSavedTableState()
{
    DataBufferRef state;
    s32 id = -1;
    return GetSavedTableState(state, id);
}

void SaveGameHandler::ReleaseSavedTableState()
{
    cachedState_ = DataBufferRef();
    cachedTableId_ = -1;
    // The reader goes too. Otherwise the next GetSavedTableState, finding no cached state, could
    // take the same autosave from it again.
    autoSaveReader_.Release();
}

void SaveGameHandler::KeepSavedTableState(DataBufferRef state, s32 tableId)
{
    cachedState_ = std::move(state);
    // Tests the member, not the parameter, which has just been moved from. A null state forces the
    // id to -1, so the two are set or cleared together.
    cachedTableId_ = cachedState_ ? tableId : -1;
}

DataBufferRef SaveGameHandler::SealSavedTable(s32 tableId, const u8* state, s32 length)
{
    // Lengths from 0 to kSavedTableBufferSize inclusive are accepted. Null is the one sign of
    // failure, and BuildSavedTable turns it into a message.
    if (!hasKey_ || length < 0 || length > kSavedTableBufferSize)
        return {};
    // The 4 extra bytes are the table id, which counts as part of the sealed data: a state of 100
    // bytes seals 104. The reference on the next line takes ownership at once.
    auto* blob = new PlatformLib::WriteBuffer(PlatformLib::secureBlobSize(4 + length));
    DataBufferRef ref(blob);
    PlatformLib::BeginSecureBlob(*blob);
    // The id must come directly before the state, where OpenSavedTable looks for it. Both are
    // written between Begin and Finish, because the digest and the cipher cover them and nothing
    // can be added afterwards.
    blob->WriteU32(static_cast<u32>(tableId));
    blob->Write(state, length);
    PlatformLib::FinishSecureBlob(*blob, key_);
    return ref;
}

DataBufferRef SaveGameHandler::BuildSavedTable(SavedTableSource& table, std::string& error)
{
    // Comes before any snapshot is fetched or written, as SavedTableSource asks.
    table.storePermanentData();
    std::vector<u8> state = table.keptSnapshot();
    // A snapshot kept earlier wins over the state of this moment. A fresh one is written only when
    // the kept one is empty, and its failure passes the table's own reason on through error.
    if (state.empty() && !table.writeSnapshot(state, error))
        return {};
    // The state goes into the one saved-state buffer, and no further: a
    // state larger than it is refused whole.
    if (state.size() > static_cast<size_t>(kSavedTableBufferSize)) {
        error = "the table's state of " + std::to_string(state.size()) + " bytes does not fit the " +
                std::to_string(kSavedTableBufferSize) + "-byte saved-game buffer";
        return {};
    }
    PlatformLib::WriteBuffer buffer(kSavedTableBufferSize);
    buffer.Write(state.data(), static_cast<s32>(state.size()));
    // Cuts the length down to what was written. A state of 1000 bytes is sealed as 1000, not as
    // the buffer's full 400048.
    buffer.length = buffer.cursor;
    DataBufferRef sealed = SealSavedTable(table.tableId(), buffer.data, buffer.length);
    // The size was checked above, so a missing key is the one cause of refusal left at this point.
    if (!sealed)
        error = "saved games are off: no saved-game key";
    return sealed;
}

// Recomputes the stamp stored in legacy files. The seeds, the mixing order and the CRC must stay
// exactly as they are: any change makes every legacy file fail its check.
u64 legacySavedTableCheck(const u8* bytes, size_t length)
{
    qdHashState h{kHashGolden, kHashGolden, 0, 0, 0};
    qdHashUpdate(bytes, h, length);
    // Folds the low byte of the running total into the top byte of h.c before the last mix. A
    // total of 300 (0x12C) adds 0x2C000000.
    h.c += h.total << 24;
    qdHashMix(h.c, h.b, h.a);
    // The usual CRC-32 form: start from all ones and invert at the end. It is folded into the low
    // word of the result and leaves the high word as hashed.
    const u32 crc = ~qdCrc32Update(0xFFFFFFFFu, length, bytes);
    return u64(h.b) << 32 | u64(h.c ^ crc);
}

// Deciphers in place, so the caller must hand over a copy it can spare. The plain layout is 16
// leading bytes, the id at 16, the check at 20 to 27 and the state from 28 on.
DataBufferRef SaveGameHandler::OpenLegacySavedTable(DataBuffer& copy, s32 tableId)
{
    // CBC works on whole 16-byte blocks, so with the 28-byte header the shortest file that passes
    // is 32 bytes.
    if (!hasLegacy_ || copy.length < kLegacySavedTableHeaderSize || copy.length % 16 != 0)
        return {};
    qdAes128CbcDecrypt(legacy_.bytes, static_cast<u32>(copy.length), copy.data);
    const s32 stored = static_cast<s32>(readBig32(copy.data + 16));
    const u64 check = u64(readBig32(copy.data + 20)) << 32 | readBig32(copy.data + 24);
    const u8* state = copy.data + kLegacySavedTableHeaderSize;
    // This form carries no length of its own, so the state is everything up to the end, any block
    // padding included. A file of 64 bytes yields 36. The check covers the same range.
    const size_t n = static_cast<size_t>(copy.length - kLegacySavedTableHeaderSize);
    // A wrong key or damaged bytes show up here as a check that does not match, as the decryption
    // itself reports nothing.
    if (stored != tableId || check != legacySavedTableCheck(state, n))
        return {};
    return bufferOf(state, static_cast<s32>(n));
}

// Tries the current form first, then the legacy one. The caller's file is left untouched, which
// lets LoadGameProcess move the very same bytes aside after a refusal. tableId changes only when
// the current form opens.
DataBufferRef SaveGameHandler::OpenSavedTable(const DataBuffer* file, s32& tableId, std::string* why)
{
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return DataBufferRef();
    };
    if (!file || file->length <= 0 || !file->data)
        return refuse("the file is empty");
    if (!hasKey_)
        return refuse("saved games are off: no saved-game key");
    // Two copies, because opening works on the buffer itself: a failed try at the current form may
    // leave work altered, and the legacy try needs the bytes as they were stored.
    DataBufferRef work(file->copy());
    DataBufferRef keep(file->copy());
    bool opened = false;
    try {
        opened = PlatformLib::OpenSecureBlob(*work.get(), key_);
    } catch (const Exception&) {
        // An exception counts as "not this form", so the legacy form still gets its turn.
        opened = false;
    }
    // The table id belongs to every saved game: a stored length that ends
    // before it is refused, never read past.
    if (opened && work->length >= kSavedTableHeaderSize) {
        const s32 stored = static_cast<s32>(readBig32(work->data + PlatformLib::secureBlobHeaderSize));
        // A file that opened properly but belongs to another table is refused at once, without a
        // legacy try. An expected id of -1 lets any table through.
        if (tableId != -1 && tableId != stored)
            return refuse("the saved game is of table " + std::to_string(stored) + ", not of table " +
                          std::to_string(tableId));
        tableId = stored;
        // The length still counts the header: an opened length of 156 leaves 156 - 56 = 100 bytes
        // of state.
        return bufferOf(work->data + kSavedTableHeaderSize, work->length - kSavedTableHeaderSize);
    }
    if (DataBufferRef legacy = OpenLegacySavedTable(*keep.get(), tableId))
        return legacy;
    // If the blob opened and control still got here, its length was under the header size. That
    // separates a short file from a damaged one.
    return refuse(opened ? "the saved game ends before its table id"
                         : "the saved game is damaged: its length, digest or cipher does not check out");
}

// ---- The GUI's boxes

namespace {

class GuiMetaBox : public MetaBoxProcess {
public:
    // Builds exactly one inner process, a wait box or a button box, and the other reference stays
    // null. Update, Abort and Inner rely on that.
    explicit GuiMetaBox(const MetaMessageBox& b) : MetaBoxProcess(b)
    {
        const PureString text = qdStringFromText(box.textId.c_str());
        Ucs2 argument;
        // The argument is cut to 4096 bytes before conversion. If it is empty or does not convert,
        // the box is shown without one.
        const bool hasArgument =
            !box.argument.empty() &&
            Ucs2::fromUtf8(argument, box.argument.data(), static_cast<s32>(std::min<size_t>(box.argument.size(), 4096)));
        const u32 kind = static_cast<u32>(box.category);
        // Clamping first keeps an out-of-range value from wrapping in the cast: 300 becomes 127,
        // not 44.
        const s8 priority = static_cast<s8>(std::clamp(box.priority, -128, 127));
        if (box.wait) {
            wait_ = new cGUIWaitMsgBoxProcess(text, box.minimumTime, kind, priority, false);
            if (hasArgument)
                wait_->AddTextArgument(argument);
            return;
        }
        box_ = new cGUIMsgBoxProcess(text, kind, priority);
        if (hasArgument)
            box_->AddTextArgument(argument);
        // A box holds two buttons: the back button is chosen by back, the
        // other by accept; the focus starts on the first.
        if (box.buttons.size() > size_t(cGUIMsgBoxInstance::kMaxButtons))
            box.buttons.resize(size_t(cGUIMsgBoxInstance::kMaxButtons));
        // Buttons are added in list order, so the index the GUI reports later finds its value in
        // box.buttons. A lone button with the default backButton of 1 has index 0 and takes the
        // accept key.
        for (size_t i = 0; i < box.buttons.size(); ++i)
            box_->AddButton(qdStringFromText(box.buttons[i].first.c_str()),
                            static_cast<s32>(i) == box.backButton ? kMsgBoxKeyBack : kMsgBoxKeyAccept, nullptr, nullptr);
    }

    // Ends this process once the inner one has finished or stopped, and turns the pressed index
    // into that button's value. An index outside the list means no choice and gives -1.
    bool Update(double) override
    {
        PlatformLib::Process* inner = Inner();
        if (inner && inner->GetState() != StateFinished && inner->GetState() != StateStopped)
            return false;
        if (box_) {
            const u8 r = box_->GetPressedButton();
            pressed = r < box.buttons.size() ? box.buttons[r].second : -1;
        }
        return true;
    }

    void Close() override
    {
        // For a button box this flag is all that happens: it stays open until a button is pressed
        // or it is aborted.
        closing = true;
        if (wait_)
            wait_->Finish(false);
    }

    void Abort() override
    {
        PlatformLib::Process* inner = Inner();
        // The inner box is a process of its own, so it must be aborted as well, and before this
        // one. One that has already ended is left alone.
        if (inner && inner->GetState() != StateFinished && inner->GetState() != StateStopped)
            inner->Abort();
        Process::Abort();
    }

private:
    PlatformLib::Process* Inner() const
    {
        return box_ ? static_cast<PlatformLib::Process*>(box_.Get()) : static_cast<PlatformLib::Process*>(wait_.Get());
    }
    RCOReference<cGUIMsgBoxProcess> box_;
    RCOReference<cGUIWaitMsgBoxProcess> wait_;
};

} // namespace

RCOReference<MetaBoxProcess> GuiMetaBoxes::open(const MetaMessageBox& box)
{
    logLine("Message box " + box.textId + (box.wait ? " (wait)" : ""));
    return RCOReference<MetaBoxProcess>(new GuiMetaBox(box));
}

// ---- LoadGameProcess

LoadGameProcess::LoadGameProcess(SavedGamePlayFlow& flow, PlatformLib::RemoteFiles* files, std::string folder,
                                 s32 tableId, MetaBoxes* boxes)
    : Process("LoadGameProcess", true), flow_(&flow), files_(files), folder_(std::move(folder)), tableId_(tableId),
      boxes_(boxes)
{
}

LoadGameProcess::~LoadGameProcess() = default;

void LoadGameProcess::StartRead()
{
    // Only a read: the file stays stored until the player's answer or the
    // continued game's end says it is no longer wanted.
    io_ = new PlatformLib::SteamSFIOProcess(files_, noTexts, folder_, true);
    // The version field carries the table id, as it does for the delete in StartDelete.
    io_->GetJob().AddRead(savedTableFileName(tableId_)).version = static_cast<s16>(tableId_);
}

void LoadGameProcess::StartDelete()
{
    // A delete is queued at most once. Without files remove_ stays null, and FinishDelete then
    // lets the process end at once.
    if (remove_ || !files_)
        return;
    remove_ = new PlatformLib::SteamSFIOProcess(files_, noTexts, folder_, false);
    remove_->GetJob().AddDelete(savedTableFileName(tableId_)).version = static_cast<s16>(tableId_);
    logLine("Saved game " + savedTableFileName(tableId_) + " deleted: no longer wanted");
}

std::string savedTableAsideName(PlatformLib::RemoteFiles& files, const std::string& path)
{
    // The first try has no number and later ones count from 2. With ".damaged" and ".damaged.2"
    // taken the answer is ".damaged.3". After ".damaged.100" it gives up, and the job reports a
    // storage failure.
    for (int i = 1; i <= 100; ++i) {
        const std::string name = path + ".damaged" + (i > 1 ? "." + std::to_string(i) : std::string());
        if (!files.Exists(name))
            return name;
    }
    return {};
}

namespace {

// Moves a refused saved game to a free ".damaged" name: the copy is written
// first and the original removed only once the copy is stored, so a failure
// anywhere keeps the file where it was. Without bytes the file is read
// again here, and moved only when it is stored empty (an empty file would
// otherwise be refused at every game of its table).
class SetAsideSavedGameJob : public PlatformLib::Job {
public:
    SetAsideSavedGameJob(PlatformLib::RemoteFiles* files, std::string path, DataBufferRef bytes)
        : Job("SetAsideSaveFile"), files_(files), path_(std::move(path)), bytes_(std::move(bytes))
    {
        SetPriority(5);
    }
    void Run() override
    {
        if (!files_)
            return;
        if (!bytes_) {
            DataBuffer* stored = nullptr;
            const PlatformLib::RemoteFileStatus st = files_->Read(path_, stored);
            // Empty means the read succeeded and gave either no buffer or one of length 0. This
            // must be worked out before the reference is dropped just below.
            const bool empty = st == PlatformLib::RemoteFileStatus::Ok && (!stored || stored->length == 0);
            if (stored)
                stored->dropRef();
            // The store itself sets aside a file it refuses to read (one
            // over its size bound): nothing is left here to move.
            if (st == PlatformLib::RemoteFileStatus::NotFound) {
                gone_ = true;
                return;
            }
            // The file has content after all, or could not be read. Either way it stays in place
            // and the job fails.
            if (!empty) {
                SetError(PlatformLib::SaveFileStorageFailed);
                return;
            }
        }
        // The name is picked while the job runs, not when it is queued, so it goes by what is
        // stored at that moment.
        const std::string name = savedTableAsideName(*files_, path_);
        if (name.empty() || files_->Write(name, bytes_ ? bytes_->data : nullptr, bytes_ ? bytes_->length : 0) !=
                                PlatformLib::RemoteFileStatus::Ok) {
            SetError(PlatformLib::SaveFileStorageFailed);
            return;
        }
        // Set only after the copy is stored. OnFinished uses it to tell a failed copy from a
        // failed removal.
        aside_ = name;
        // A status other than Failed is accepted, NotFound included: the original being gone is
        // what was wanted.
        if (files_->Remove(path_) == PlatformLib::RemoteFileStatus::Failed)
            SetError(PlatformLib::SaveFileStorageFailed);
    }
    void OnFinished() override
    {
        // Checked first because this case ends without an error and without a new name, and would
        // otherwise be logged as a move.
        if (gone_)
            logLine("Saved game " + path_ + " was set aside by the store");
        else if (!Failed())
            logLine("Saved game " + path_ + " moved aside as " + aside_);
        else if (aside_.empty())
            logLine("Saved game " + path_ + " could not be moved aside: it stays where it is");
        else
            logLine("Saved game " + path_ + " copied aside as " + aside_ + ", but not removed");
    }

private:
    PlatformLib::RemoteFiles* files_;
    std::string path_, aside_;
    DataBufferRef bytes_;
    bool gone_ = false;
};

} // namespace

// Queues the move and returns the job, so that the caller can follow it to its end.
RCOReference<PlatformLib::Job> setAsideSavedGame(PlatformLib::RemoteFiles* files, std::string path, DataBufferRef bytes)
{
    RCOReference<PlatformLib::Job> job(new SetAsideSavedGameJob(files, std::move(path), std::move(bytes)));
    job->Start(PlatformLib::kSaveFileQueueName);
    return job;
}

void LoadGameProcess::StartSetAside()
{
    // Runs once, and needs either the bytes as read or the mark of an empty read. In the second
    // case file_ is null, which makes the job read the file again for itself.
    if (aside_ || (!file_ && !emptyRead_) || !files_)
        return;
    aside_ = new SetAsideSavedGameJob(files_, "SAVEGAMES/" + folder_ + "/" + savedTableFileName(tableId_), file_);
    aside_->Start(PlatformLib::kSaveFileQueueName);
}

void LoadGameProcess::TakeReadResult()
{
    DataBufferRef file = io_ ? io_->GetFile(savedTableFileName(tableId_)) : DataBufferRef();
    // With no saved game stored and no read error, error_ stays 0 and saved_ stays empty, so the
    // process later ends without showing a box.
    if (!file || file->length <= 0) {
        // A file stored empty is refused by the read (code 3) like one that
        // could not be read; the move aside tells them apart.
        emptyRead_ = error_ == 3;
        return;
    }
    // Kept before the file is opened, so that a refused one can still be moved aside byte for
    // byte.
    file_ = file;
    s32 id = tableId_;
    DataBufferRef state = SaveGameHandler::Instance().OpenSavedTable(file.get(), id, &refusal_);
    // A file that opens but holds no state is refused too. OpenSavedTable gives no reason then, so
    // one is filled in below.
    if (!state || state->length <= 0) {
        error_ = 3;
        if (refusal_.empty())
            refusal_ = "the saved game holds no table state";
        logLine("Saved game " + savedTableFileName(tableId_) + " refused: " + refusal_);
        return;
    }
    saved_.assign(state->data, state->data + state->length);
}

void LoadGameProcess::WaitForRead()
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The read moves on through the process manager, so the loop has to pump it itself. The steady
    // clock keeps the 10-second limit independent of changes to the system time.
    while (!IsReadDone() && GetState() != StateFinished && std::chrono::steady_clock::now() < until) {
        pm.Update();
        if (!IsReadDone())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!IsReadDone())
        logLine("Saved game: the read did not end within 10 s; the game starts without it");
}

void LoadGameProcess::RejectSavedState()
{
    // Code 3 with outdated_ set selects the outdated-file text instead of the corrupt-file one.
    // file_ is left alone, so the file still goes aside.
    error_ = 3;
    outdated_ = true;
    saved_.clear();
}

void LoadGameProcess::Begin(bool nonFactory)
{
    nonFactory_ = nonFactory;
    if (state_ < 2) {
        // The game started without the read: the process ends once it is
        // back, offering nothing.
        late_ = true;
        return;
    }
    // Past state 2 the outcome is already being dealt with, so a second call changes nothing but
    // nonFactory_.
    if (state_ != 2)
        return;
    state_ = 3;
    // Takes the next step right away instead of at the manager's next update. As the manager does
    // not see this result, an Update that says "done" has to be turned into a stop here.
    if (GetState() == StateWorking && Update(0.0))
        SetState(StateStopPending);
}

void LoadGameProcess::ShowError(s32 code)
{
    MetaMessageBox box;
    box.textId = "MSGBOX_NO_CONTINUE";
    box.category = 1;
    box.priority = 1;
    box.buttons = {{"MBOK", 0}};
    // Update comes here with code 3 or 4 only. Other codes end the process in state 3 without a
    // box.
    const char* id = code == 1   ? "GUI_NO_SPACE_FOR_SAVE_DATA"
                     : code == 3 ? (outdated_ ? "MSGBOX_OUTDATED_FILE" : "MSGBOX_CORRUPT_FILE")
                     : code == 4 ? "MSGBOX_BIND_ERROR"
                                 : "MSGBOX_SAVE_FAILED_DEFAUTL";
    box.argument = metaLocalText(id);
    if (boxes_)
        errorBox_ = boxes_->open(box);
    // If no box could be opened there is nothing to wait for, and the next Update goes straight on
    // to state 7.
    if (errorBox_)
        WaitForProcess(errorBox_.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
}

// Returning true ends the process. States 0 to 2 read the file and wait for Begin, 3 checks the
// outcome, 4 and 5 ask and act on the answer, 6, 7 and 10 show an error and wait for the move
// aside, 8 watches the continued game, and 9 follows a delete.
bool LoadGameProcess::Update(double)
{
    switch (state_) {
    case 0:
        StartRead();
        WaitForProcess(io_.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        state_ = 1;
        return false;
    case 1:
        // A read failure (3, 7) is the save-file process's code.
        if (Failed())
            error_ = ErrorCode();
        // Needs error_ set just above, since code 3 is how it spots an empty read, and needs io_
        // still held. ClearError then keeps the read's failure from counting as this process's
        // own.
        TakeReadResult();
        io_.Release();
        ClearError();
        state_ = 2;
        if (late_) {
            if (!saved_.empty())
                logLine("Saved game " + savedTableFileName(tableId_) +
                        " was read after the game had started; it is not offered and stays stored");
            saved_.clear();
            return true;
        }
        return false;
    case 2: return false;
    case 3:
        if (error_ == 0) {
            state_ = 4;
            return Update(0.0);
        }
        if (error_ == 3 || error_ == 4) {
            saved_.clear();
            // A file that was read and refused (damaged, another table's,
            // or a state the table does not take) goes aside, not away.
            StartSetAside();
            // The table may already hold the restored state, so it is reset before the new game
            // begins.
            if (flow_)
                flow_->endRestoredGame();
            // Set before the nested call, so that call runs the next case rather than this one
            // again.
            state_ = 6;
            return Update(0.0);
        }
        return true;
    case 4: {
        if (saved_.empty())
            return true;
        MetaMessageBox box;
        box.textId = "MSG_LOADING";
        box.category = 4;
        box.priority = 1;
        box.buttons = {{"CONTINUE", 0}, {"BUTTON_STARTNEW", 1}};
        // Back keeps the game in progress: only a chosen "new game" gives
        // it up.
        box.backButton = 0;
        if (boxes_)
            question_ = boxes_->open(box);
        state_ = 5;
        if (question_)
            WaitForProcess(question_.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        return false;
    }
    case 5: {
        // -1 stands for a box that was removed or never opened. It starts a new game like "start
        // new" does, but the saved file is kept.
        const s32 pressed = question_ ? question_->pressed : -1;
        question_.Release();
        if (!flow_)
            return true;
        if (pressed == 0) {
            flow_->reportTableLoaded();
            if (nonFactory_)
                flow_->showNotFactorySettingsPopup();
            // The file is the continued game's until its next save replaces
            // it or the game ends.
            endedAtContinue_ = flow_->gamesEnded();
            state_ = 8;
            return false;
        }
        flow_->endRestoredGame();
        if (pressed == 1)
            StartDelete();
        return FinishDelete();
    }
    case 6:
        ClearError();
        ShowError(error_);
        state_ = 7;
        return false;
    case 7:
        errorBox_.Release();
        // The file is moved aside before the process ends.
        if (aside_ && !aside_->IsFinished()) {
            state_ = 10;
            // A failed move does not stop this process, and state 10 clears the error: the player
            // has already been told, and the file is still stored.
            WaitForJob(aside_.Get(), ReactNone, ReactNone, ReactNone);
            return false;
        }
        return true;
    case 10: ClearError(); return true;
    case 8: {
        // The flow gone (left, or saved and left): the file is kept.
        if (!flow_)
            return true;
        if (flow_->gamesEnded() == endedAtContinue_)
            return false;
        StartDelete();
        return FinishDelete();
    }
    case 9:
        remove_.Release();
        ClearError();
        return true;
    default: return true;
    }
}

// Goes straight to the end when no delete was queued. Otherwise state 9 follows once the delete is
// over, whether it worked or not.
bool LoadGameProcess::FinishDelete()
{
    if (!remove_)
        return true;
    state_ = 9;
    WaitForProcess(remove_.Get(), ReactNone, ReactNone, ReactNone, StateFinished);
    return false;
}

// Called again on each step of a cancel or stop. It aborts one unfinished process per call, in the
// order read, question, error box, and reports true when none is left.
bool LoadGameProcess::Finish()
{
    // A delete already queued is carried out whatever happens here.
    for (PlatformLib::Process* p : {static_cast<PlatformLib::Process*>(io_.Get()),
                                    static_cast<PlatformLib::Process*>(question_.Get()),
                                    static_cast<PlatformLib::Process*>(errorBox_.Get())}) {
        if (p && p->GetState() != StateFinished) {
            p->Abort();
            return false;
        }
    }
    return true;
}

} // namespace Qd
