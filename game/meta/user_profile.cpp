/*
 * Holds the player's profile in one shared state, loads it from storage, applies it to the
 * sections and writes it back. A load, run in place or as a process, ends in the same steps: take
 * the job's status, apply the bytes, settle any damage. A save is requested with a flag and a
 * countdown that userProfileUpdate runs; userProfileSave then builds a container from the sections
 * and gives it to a process, whose end a later update picks up. Stored copies that could not be
 * used are kept aside before being written over.
 */
#include "game/meta/user_profile.h"

#include "platform/logger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <memory>

using PlatformLib::Process;
using PlatformLib::RCOReference;

namespace {

struct ProfileGlobals {
    UserProfileSections sections;
    // Points into sections above, whose members are assigned in place and so keep their addresses.
    // The order is the order in the written container.
    std::vector<UserProfileSection*> registry;
    UserProfileState state;
    UserProfileConfig config;
    // Counts running saves when the configuration supplies no counter of its own.
    Qd::s32 ownPendingSaves = 0;
    // Held from the start of a load until an update takes its result; userProfileIsLoading tests
    // just this.
    RCOReference<cPlatformLibLoadProfileProcess> loadProcess;
    RCOReference<cPlatformLibSaveProfileProcess> saveProcess;
    // The volumes last handed to the sound categories (NaN: none yet).
    float applied[3] = {NAN, NAN, NAN};
    // The last load found stored bytes it could not use: they are kept
    // aside before the first write over them.
    bool keepAsideBeforeSave = false;
    // Set at the very start of registration, which itself calls functions that go through
    // registered().
    bool registered = false;
};

// Built on first use, so it does not depend on the order in which globals are initialised. Unlike
// registered(), it does not set up the sections.
ProfileGlobals& g()
{
    static ProfileGlobals globals;
    return globals;
}

ProfileGlobals& registered()
{
    ProfileGlobals& p = g();
    if (!p.registered)
        userProfileRegisterSections();
    return p;
}

void log(const std::string& line)
{
    if (PlatformLib::SteamLogger* l = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*l, "%n", line);
}

// The box that tells the player a save was not written, once the program's
// message-box layer is up: no room gives "GUI_NO_SPACE_FOR_SAVE_DATA" with
// the bytes the profile needs, a failing disk "MSGBOX_SAVE_FAILED_DEFAUTL".
void openWriteFaultNotice()
{
    // The notice flag survives until the message-box layer exists, and is cleared before the box
    // is made so that one fault gives one box.
    UserProfileState& s = g().state;
    if (!s.writeFaultNotice || !cGUIMsgBoxLayer::Instance())
        return;
    s.writeFaultNotice = false;
    const bool noSpace = s.writeFault == UserProfileWriteFault::NoSpace;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(new cGUIMsgBoxProcess(
        Qd::qdStringFromText(noSpace ? "GUI_NO_SPACE_FOR_SAVE_DATA" : "MSGBOX_SAVE_FAILED_DEFAUTL"), 2, 1));
    if (noSpace) {
        // The container is built just to learn its length; the reference it comes with is dropped
        // straight away.
        DataBuffer* container = userProfileBuildContainer();
        const std::string bytes = std::to_string(container->length);
        container->dropRef();
        Qd::u16 units[16] = {};
        // Decimal digits are plain ASCII, so widening them gives valid UCS-2. A length has at most
        // ten digits, well within the 16 places.
        for (std::size_t i = 0; i < bytes.size() && i < 16; ++i)
            units[i] = static_cast<Qd::u16>(bytes[i]);
        box->AddTextArgument(Qd::PureUcs2(units, static_cast<Qd::s32>(std::min<std::size_t>(bytes.size(), 16))));
    }
    box->AddButton(Qd::qdStringFromText("MBOK"), kMsgBoxKeyAccept, nullptr, nullptr);
}

// The flags of a load that ended with the job's status.
void takeStatus(bool failed, Qd::s32 status)
{
    UserProfileState& s = g().state;
    if (!failed)
        return;
    switch (status) {
    case PlatformLib::ProfileIOCorrupt:
        s.profileDamaged = true;
        break;
    case PlatformLib::ProfileIOOtherUser:
        // Another player's profile counts as damaged too: its scores are reset like those of a
        // corrupt one, and the copied flag merely picks a different message.
        s.profileCopied = true;
        s.profileDamaged = true;
        break;
    case PlatformLib::ProfileIOStorageFailed:
        s.profileUnreadable = true;
        // Nothing is written over the stored copies until the player has
        // chosen to go on (and they were kept aside).
        s.holdSaves = true;
        break;
    default:
        break;
    }
    if (s.profileDamaged)
        g().keepAsideBeforeSave = true;
}

// Runs last in a load, because both the job's status and the applied bytes can set the damage
// flag.
void afterLoad()
{
    UserProfileState& s = g().state;
    if (s.profileDamaged) {
        userProfileResetScores();
        // Makes the next save write even if no section reports a change. It does not start or
        // request that save.
        s.forceSave = true;
        g().keepAsideBeforeSave = true;
    }
    log(std::string("Profile loaded") + (s.profileDamaged ? ", damaged: scores reset" : "") +
        (s.profileCopied ? ", another player's" : "") + (s.profileUnreadable ? ", unreadable" : ""));
}

// Without data the sections keep their values, and this alone does not count as damage.
void applyBuffer(const DataBufferRef& data)
{
    if (data)
        userProfileApplyData(data->data, static_cast<Qd::u32>(data->length));
}

// Keeps both stored copies aside; false when a copy that is there could not
// be kept (nothing may then be written over it).
bool keepStoredCopies(const PlatformLib::ProfileStorage& storage, std::vector<std::string>* names = nullptr)
{
    const std::vector<std::string> kept = PlatformLib::KeepUnreadableProfile(storage);
    // A kept file is recognised by its name: the original name, then ".unreadable-", then
    // anything.
    const auto keptOne = [&](const char* name) {
        for (const std::string& k : kept)
            if (k.rfind(std::string(name) + ".unreadable-", 0) == 0)
                return true;
        return false;
    };
    bool all = true;
    // A copy that does not exist needs no keeping, so with nothing stored the answer is true.
    if (storage.cloud && storage.cloud->Exists(PlatformLib::kProfileFileName) &&
        !keptOne(PlatformLib::kProfileFileName))
        all = false;
    if (storage.local && storage.local->Exists(PlatformLib::kProfileBackupFileName) &&
        !keptOne(PlatformLib::kProfileBackupFileName))
        all = false;
    // The names are handed over even on failure, when just one of two copies may have been kept.
    if (names)
        *names = kept;
    if (!all)
        log("Profile not saved: a stored copy that could not be used could not be kept aside either");
    return all;
}

// A save adds one when it starts and takes it off when it ends or is replaced. Changing the
// configured counter while a save runs would split the two over different counters.
Qd::s32& pending()
{
    ProfileGlobals& p = g();
    return p.config.pendingSaves ? *p.config.pendingSaves : p.ownPendingSaves;
}

// Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void writeU32At(Qd::u8* at, Qd::u32 v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<Qd::u8>(v >> (8 * i));
}

Qd::u32 readU32At(const Qd::u8* at)
{
    return Qd::u32(at[0]) | (Qd::u32(at[1]) << 8) | (Qd::u32(at[2]) << 16) | (Qd::u32(at[3]) << 24);
}

} // namespace

// The common reflected CRC-32, as used by zip: the ASCII text "123456789" gives 0xCBF43926, and no
// bytes at all give 0. The table is worked out once, on the first call.
Qd::u32 profileCrc32(const Qd::u8* bytes, Qd::u32 length)
{
    static const auto table = [] {
        std::array<Qd::u32, 256> t{};
        for (Qd::u32 i = 0; i < 256; ++i) {
            Qd::u32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    Qd::u32 crc = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the next input byte, picks the table entry
    // that stands for eight single-bit steps.
    for (Qd::u32 i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

UserProfileSections& userProfileSections() { return registered().sections; }
UserProfileState& userProfileState() { return registered().state; }
const std::vector<UserProfileSection*>& userProfileRegistry() { return registered().registry; }
Qd::s32& pendingSaveCount() { return pending(); }

// Registration comes first but does not touch the configuration, so settings made here outlive a
// later registration as well.
void userProfileConfigure(const UserProfileConfig& config) { registered().config = config; }
const UserProfileConfig& userProfileConfig() { return registered().config; }

ScoreListHandler& userProfileRegisterSections()
{
    ProfileGlobals& p = g();
    // Set before anything else, since userProfileSetAllDefaults below calls registered() and would
    // otherwise start registration again.
    p.registered = true;
    p.loadProcess.Release();
    p.saveProcess.Release();
    UserProfileSections& s = p.sections;
    // A second registration (tests) starts over from fresh sections; the
    // catalogue source of the default high scores stays.
    s.scoreList = ScoreListHandler{};
    // Taken out before the section is overwritten and put back before the defaults are filled,
    // which need it for the high-score lists.
    TableDefaultScores* catalogue = s.tables.DefaultScores();
    s.tables.ReleaseStorage();
    s.tables = UserProfileTablesSection{};
    s.tables.SetDefaultScores(catalogue);
    s.tables.SetDefaults();
    s.flags = UserProfileFlagsSection<1>{};
    s.arcadeFX = UserProfileArcadeFXSection{};
    s.sfx = UserProfileSFXSection{};
    s.stereo = UserProfile3DSettingsSection{};
    s.graphics = UserProfileGraphicsSettingsSection{};
    // The default mode is set before SetDefaults so that the defaults can take it up.
    s.graphics.SetDefaultMode(1280, 720);
    s.graphics.SetDefaults();
    s.tableHUD = UserProfileTableHUDSection{};
    s.control = UserProfileControlSection{};
    s.kbControl = UserProfileKBControlSection{};
    s.steam = UserProfileSteamSection{};
    p.registry = {&s.tables,   &s.flags,   &s.arcadeFX,  &s.sfx,   &s.stereo,   &s.graphics,
                  &s.tableHUD, &s.control, &s.kbControl, &s.steam, &s.scoreList};
    p.state = UserProfileState{};
    p.keepAsideBeforeSave = false;
    for (float& v : p.applied)
        v = NAN;
    userProfileSetAllDefaults();
    // The state was just replaced, so this is the wait before the first save that
    // userProfileUpdate may start.
    p.state.saveCountdown = 5.0f;
    p.state.saveRequested = false;
    return s.scoreList;
}

// The order matters: the sections' own defaults empty the top tens and clear the change marks,
// then the score reset marks the tables again, and the fill works only on empty lists. Afterwards
// the tables report a change, so a save would write.
void userProfileSetAllDefaults()
{
    ProfileGlobals& p = registered();
    for (UserProfileSection* section : p.registry)
        section->SetDefaults();
    p.sections.scoreList.Clear();
    p.sections.tables.ResetBestScores();
    p.sections.tables.FillAllDefaultHighScores();
}

// Clears the best scores, the tournament best and the score list. Settings, table storage and the
// local top tens are left alone.
void userProfileResetScores()
{
    ProfileGlobals& p = registered();
    p.sections.tables.ResetBestScores();
    p.sections.steam->tournamentBest = 0;
    p.sections.scoreList.Clear();
}

// ---- Container

DataBuffer* userProfileBuildContainer()
{
    ProfileGlobals& p = registered();
    Qd::u32 length = 4;
    // A section must write exactly the size it announces here, or the length and the buffer no
    // longer fit the data.
    for (UserProfileSection* section : p.registry)
        length += 6 + section->GetDataSize();
    auto* buffer = new DataBuffer(length + 8);
    buffer->addRef();
    DataBufferStream stream(buffer);
    // Leaves room for length and checksum, which can be filled in only when the rest is written.
    stream.position = 8;
    glBufferWriteS32(stream, static_cast<Qd::s32>(kProfileMarker));
    for (UserProfileSection* section : p.registry)
        section->Write(stream);
    writeU32At(buffer->data, length);
    // The checksum covers the marker and the sections but not the eight bytes in front of them.
    writeU32At(buffer->data + 4, profileCrc32(buffer->data + 8, length));
    return buffer;
}

// Checks the whole container before any section is touched, then lets the sections read in stored
// order. Sections absent from the data keep their present values. On an early return the
// keep-aside flag stays set, even where the profile is not called damaged.
void userProfileApplyData(const Qd::u8* bytes, Qd::u32 n)
{
    ProfileGlobals& p = registered();
    UserProfileState& s = p.state;
    // With no bytes at all everything goes back to defaults; the other refusals below leave the
    // sections as they are.
    if (bytes == nullptr || n == 0) {
        s.profileDamaged = true;
        userProfileSetAllDefaults();
        return;
    }
    // Whatever is not taken whole stays stored until it was kept aside.
    p.keepAsideBeforeSave = true;
    if (n < 8) {
        s.profileDamaged = true;
        return;
    }
    const Qd::u32 length = readU32At(bytes);
    const Qd::u32 checksum = readU32At(bytes + 4);
    // Subtracting from n, known to be at least 8, avoids the overflow that length + 8 could have.
    // Bytes beyond the stated length are ignored.
    if (n - 8 < length) {
        s.profileDamaged = true;
        return;
    }
    if (profileCrc32(bytes + 8, length) != checksum) {
        // A container shorter than 256 bytes with a wrong checksum is passed over without being
        // reported as damaged.
        if (length >= 256)
            s.profileDamaged = true;
        return;
    }
    DataBufferStream stream;
    // The records are parsed within the checked L bytes.
    stream.openRaw(const_cast<Qd::u8*>(bytes) + 8, length);
    // A wrong marker likewise ends the reading quietly, with the stored copy still due to be kept
    // aside.
    if (static_cast<Qd::u32>(glBufferReadS32(stream)) != kProfileMarker)
        return;
    while (stream.position < stream.size) {
        // The id is consumed here and the size by the section's Read. An unknown id has its size
        // read and its data skipped, so the sections behind it are still found.
        const Qd::s16 id = static_cast<Qd::s16>(glBufferReadU16(stream));
        UserProfileSection* found = nullptr;
        for (UserProfileSection* section : p.registry)
            if (section->Id() == id)
                found = section;
        if (found) {
            // One section that fails marks the profile damaged, but the loop goes on and the
            // others are still taken.
            if (!found->Read(stream))
                s.profileDamaged = true;
        } else {
            profileSkip(stream, static_cast<Qd::u32>(glBufferReadS32(stream)));
        }
    }
    // Damage noted earlier from the job's status counts too, so such a profile is still kept
    // aside.
    if (!s.profileDamaged)
        p.keepAsideBeforeSave = false;
}

// ---- Load

void userProfileLoad()
{
    ProfileGlobals& p = registered();
    UserProfileState& s = p.state;
    s.profileLoaded = true;
    s.profileDamaged = s.profileCopied = s.profileUnreadable = s.forceSave = false;
    // A new load decides afresh whether saving has to be held back.
    s.holdSaves = false;
    RCOReference<PlatformLib::SteamPPIOJob> job =
        new PlatformLib::SteamPPIOJob(p.config.storage, true, 0, nullptr, nullptr, nullptr);
    PlatformLib::RunJobHere(*job.Get());
    takeStatus(job->Failed(), job->ErrorCode());
    applyBuffer(job->GetData());
    afterLoad();
}

// Starts a load in the background, once until userProfileUnload. The loaded flag goes up at the
// start, so it does not tell that the data has arrived; userProfileIsLoading does.
void userProfileStartLoad()
{
    ProfileGlobals& p = registered();
    UserProfileState& s = p.state;
    if (s.profileLoaded)
        return;
    s.profileLoaded = true;
    p.loadProcess = new cPlatformLibLoadProfileProcess(p.config.storage);
    s.profileDamaged = s.profileCopied = s.profileUnreadable = s.forceSave = false;
    s.holdSaves = false;
}

bool userProfileIsLoading() { return registered().loadProcess.Get() != nullptr; }

// Reports damage once: asking clears the flag, and the start-up message will then no longer
// mention it.
bool userProfileTakeDamaged()
{
    UserProfileState& s = registered().state;
    const bool damaged = s.profileDamaged;
    s.profileDamaged = false;
    return damaged;
}

// ---- Frame step and save

void userProfileUpdate(float dt)
{
    ProfileGlobals& p = registered();
    UserProfileState& s = p.state;
    if (p.loadProcess && p.loadProcess->GetState() == Process::StateFinished) {
        // This second reference keeps the process and its data alive while the shared one is
        // released, so the load no longer counts as running while its result is applied.
        RCOReference<cPlatformLibLoadProfileProcess> load = p.loadProcess;
        p.loadProcess.Release();
        s.profileDamaged = false;
        takeStatus(load->Failed(), load->ErrorCode());
        applyBuffer(load->data);
        afterLoad();
    } else if (p.saveProcess && p.saveProcess->GetState() == Process::StateFinished) {
        if (p.saveProcess->Failed()) {
            // The sections took the failed save as their synchronised
            // state: the repeat writes whether or not they changed since.
            s.saveRequested = true;
            s.forceSave = true;
            log("Profile not saved (status " + std::to_string(p.saveProcess->ErrorCode()) + "): saved again later");
        }
        // The fault is read from the process, so this comes before its release.
        userProfileWriteEnded(UserProfileWriteSource::Profile, !p.saveProcess->Failed(), p.saveProcess->WriteFault());
        p.saveProcess.Release();
        --pending();
    }
    const auto volumes = p.sections.sfx.Volumes();
    // Comparing with the last applied values catches a change from any cause, such as a load or a
    // reset. NaN is unequal to everything, so the first update passes on all three volumes.
    for (Qd::s32 c = 0; c < 3; ++c) {
        if (p.applied[c] != volumes[static_cast<std::size_t>(c)]) {
            p.applied[c] = volumes[static_cast<std::size_t>(c)];
            if (p.config.applyVolume)
                p.config.applyVolume(c, p.applied[c]);
        }
    }
    openWriteFaultNotice();
    s.saveCountdown -= dt;
    if (s.saveCountdown <= 0.0f) {
        // Held at zero so that idle time does not add up; a request after a long pause still waits
        // its full 1.0.
        s.saveCountdown = 0.0f;
        if (s.saveRequested) {
            // Cleared before the call, because userProfileSave may set it again to ask for another
            // try.
            s.saveRequested = false;
            userProfileSave();
        }
    }
}

// Just a full disk and a disk error count as faults the player is told of; other statuses map to
// None and open no box.
UserProfileWriteFault userProfileWriteFaultOf(PlatformLib::RemoteFileStatus status)
{
    switch (status) {
    case PlatformLib::RemoteFileStatus::NoSpace: return UserProfileWriteFault::NoSpace;
    case PlatformLib::RemoteFileStatus::IoError: return UserProfileWriteFault::IoError;
    default: return UserProfileWriteFault::None;
    }
}

UserProfileWriteFault userProfileWriteFaultOf(Qd::OsOnlineStatus status)
{
    switch (status) {
    case Qd::OsOnlineStatus::Full: return UserProfileWriteFault::NoSpace;
    case Qd::OsOnlineStatus::IoError: return UserProfileWriteFault::IoError;
    default: return UserProfileWriteFault::None;
    }
}

// Tracks one fault across the three kinds of write. The first failure is logged and raises the
// notice, further ones stay silent, and a success from any source ends the fault and withdraws a
// notice not yet shown.
void userProfileWriteEnded(UserProfileWriteSource source, bool written, UserProfileWriteFault fault)
{
    UserProfileState& s = registered().state;
    // Indexed by the source, so the names have to follow the order of the enumeration.
    static const char* const names[] = {"profile", "board score", "trophy"};
    const char* name = names[static_cast<int>(source)];
    if (written) {
        ++s.writesDone;
        if (s.writeFault != UserProfileWriteFault::None) {
            log(std::string("The player's ") + name + " is written again");
            s.writeFault = UserProfileWriteFault::None;
            s.writeFaultNotice = false;
        }
        return;
    }
    if (fault == UserProfileWriteFault::None || s.writeFault != UserProfileWriteFault::None)
        return;
    log(std::string("The player's ") + name + " was not written: " +
        (fault == UserProfileWriteFault::NoSpace ? "no room on the disk" : "the disk failed") +
        "; the player is told, and it is written again later");
    s.writeFault = fault;
    s.writeFaultSource = source;
    s.writeFaultNotice = true;
}

// Adds to the wait instead of setting it, so bursts of requests end in one save. With 20 left from
// an earlier save, a request makes it 21.
void userProfileRequestSave()
{
    UserProfileState& s = registered().state;
    s.saveRequested = true;
    s.saveCountdown += 1.0f;
}

// Writes now if something changed or a save is forced, without waiting for the countdown. A save
// still running is aborted and replaced, since the new container holds the later state.
void userProfileSave()
{
    ProfileGlobals& p = registered();
    UserProfileState& s = p.state;
    if (p.saveProcess) {
        p.saveProcess->Abort();
        p.saveProcess.Release();
        --pending();
    }
    s.saveRequested = false;
    // Added even when nothing is written below, which spaces out the requested saves.
    s.saveCountdown += 30.0f;
    bool changed = false;
    for (UserProfileSection* section : p.registry)
        if (section->IsChanged()) {
            changed = true;
            break;
        }
    if (!changed && !s.forceSave)
        return;
    // The force flag is left set here, so the write can still happen once the hold is lifted.
    if (s.holdSaves) {
        log("Profile not saved: the stored profile could not be read, and the player has not chosen to go on");
        return;
    }
    if (p.keepAsideBeforeSave) {
        // If a stored copy cannot be kept, nothing is written over it and the request stands for
        // when the countdown ends.
        if (!keepStoredCopies(p.config.storage)) {
            s.saveRequested = true;
            return;
        }
        p.keepAsideBeforeSave = false;
    }
    DataBuffer* container = userProfileBuildContainer();
    p.saveProcess = new cPlatformLibSaveProfileProcess(p.config.storage, container);
    // The process has its own hold on the bytes through its container member, so the reference
    // from the build is given up.
    container->dropRef();
    ++pending();
    // Cleared as soon as the save is under way; a failure seen by userProfileUpdate sets it again.
    s.forceSave = false;
}

// The player's choice to go on after a failed read. Returns the names of the copies kept, which
// may be incomplete: saving stays held unless every existing copy was kept.
std::vector<std::string> userProfileContinueUnreadable()
{
    ProfileGlobals& p = registered();
    std::vector<std::string> kept;
    if (!p.state.holdSaves)
        return kept;
    if (keepStoredCopies(p.config.storage, &kept)) {
        p.state.holdSaves = false;
        p.keepAsideBeforeSave = false;
    }
    return kept;
}

// Frees the bulky parts and lets userProfileStartLoad run again. It saves nothing, so a wanted
// save has to come first.
void userProfileUnload()
{
    ProfileGlobals& p = registered();
    p.sections.tables.ReleaseStorage();
    p.sections.scoreList.Free();
    p.state.profileLoaded = false;
}

// ---- Processes

cPlatformLibLoadProfileProcess::cPlatformLibLoadProfileProcess(const PlatformLib::ProfileStorage& storage)
    : Process("cDevezezLoadProfileProcess", true), m_storage(storage)
{
}

// Works in two steps: the first starts the child that does the reading and waits for it to finish,
// the second takes over its data.
bool cPlatformLibLoadProfileProcess::Update(double)
{
    ++step;
    if (step == 1) {
        m_child = new PlatformLib::LoadProfileProcess(m_storage, 0, nullptr, nullptr);
        WaitForProcess(m_child.Get(), ReactNone, ReactNone, ReactNone, StateFinished);
        return false;
    }
    data = m_child->GetData();
    return true;
}

// The child exists only after the first step, hence the test; it is aborted along with its parent.
void cPlatformLibLoadProfileProcess::Abort()
{
    if (m_child)
        m_child->Abort();
    Process::Abort();
}

// Before the child or its job exists there is no fault to report, so the answer is None.
UserProfileWriteFault cPlatformLibSaveProfileProcess::WriteFault() const
{
    const PlatformLib::SteamPPIOJob* job = m_child ? m_child->GetJob() : nullptr;
    return job ? userProfileWriteFaultOf(job->WriteFault()) : UserProfileWriteFault::None;
}

cPlatformLibSaveProfileProcess::cPlatformLibSaveProfileProcess(const PlatformLib::ProfileStorage& storage,
                                                               DataBuffer* bytes)
    : Process("cDevezezSaveProfileProcess", true), container(bytes), m_storage(storage)
{
}

bool cPlatformLibSaveProfileProcess::Init(double) { return true; }

// The first step hands the container to a child and waits for it; the second has nothing left to
// fetch and ends.
bool cPlatformLibSaveProfileProcess::Update(double)
{
    ++step;
    if (step == 1) {
        m_child = new PlatformLib::SaveProfileProcess(m_storage, 0, container.get(), nullptr, nullptr);
        WaitForProcess(m_child.Get(), ReactNone, ReactNone, ReactNone, StateFinished);
        return false;
    }
    return true;
}

// Passes an abort on to the child when this process ends by one, so the writing does not go on
// alone.
void cPlatformLibSaveProfileProcess::OnFinished()
{
    if (AbortRequested() && m_child)
        m_child->Abort();
}

void cPlatformLibSaveProfileProcess::Abort()
{
    if (m_child)
        m_child->Abort();
    Process::Abort();
}

// ---- Start-up messages

namespace {

// The exit hook of the start-up box (one box at a time).
void (*g_startupExit)() = nullptr;

void startupAnswered(void*, cGUIMsgBoxProcess* box)
{
    const Qd::u8 pressed = box->GetPressedButton();
    // A value outside the buttons means the box ended without an answer, and then nothing happens.
    if (pressed >= box->instance->buttonCount)
        return;
    const Qd::PureString caption = box->instance->Caption(pressed);
    // The answer is recognised by the button's caption key, so the keys used to open a box must
    // match those tested in userProfileStartupMessageAnswered.
    if (userProfileStartupMessageAnswered(std::string(caption.data, size_t(caption.length)).c_str()) && g_startupExit)
        g_startupExit();
}

PlatformLib::RCOReference<cGUIMsgBoxProcess> openStartupBox(const char* text, const char* button0,
                                                             const char* button1)
{
    // A callback runs only with a target: the box's own hook stands in.
    static int target = 0;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(
        new cGUIMsgBoxProcess(Qd::qdStringFromText(text), 0, 0));
    box->AddButton(Qd::qdStringFromText(button0), kMsgBoxKeyAccept, &target, &startupAnswered);
    if (button1) {
        box->AddButton(Qd::qdStringFromText(button1), kMsgBoxKeyBack, &target, &startupAnswered);
        // The second answer is the one that keeps the game going.
        box->SetDefaultButton(1);
    }
    return box;
}

} // namespace

// Opens the one message that the load calls for, or returns an empty reference. Damage goes before
// an unreadable profile. The exit hook is stored in either case and replaces the previous one.
PlatformLib::RCOReference<cGUIMsgBoxProcess> userProfileOpenStartupMessage(void (*onExit)())
{
    UserProfileState& s = registered().state;
    g_startupExit = onExit;
    if (s.profileDamaged) {
        const bool copied = s.profileCopied;
        // Cleared here so the message appears once; the forced save set by the load is not
        // affected.
        s.profileDamaged = false;
        return openStartupBox(copied ? "SYS_PROFILE_COPY" : "PROFILE_CORRUPT", "MBOK", nullptr);
    }
    // Going on is the first answer, under the accept key: it keeps the
    // stored copies aside and plays on; quitting needs the second.
    if (s.profileUnreadable && s.holdSaves)
        return openStartupBox("CANNOTREADPROFILE", "CONTINUE", "EXIT");
    return PlatformLib::RCOReference<cGUIMsgBoxProcess>();
}

// Returns true just for "EXIT", which tells the caller to quit; null or an unknown key does
// nothing and gives false.
bool userProfileStartupMessageAnswered(const char* button)
{
    const std::string b = button ? button : "";
    if (b == "MBOK")
        userProfileSave();
    else if (b == "CONTINUE")
        userProfileContinueUnreadable();
    return b == "EXIT";
}
