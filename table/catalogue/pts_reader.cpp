/*
 * Turns delivered package bytes into the records and settings of PtsState. A delivery waits in
 * pendingBuffer until ptsUpdate starts a thread that finds the package and parses its
 * configuration members; a later tick joins the thread and makes the records. The direct loads
 * parse on the calling thread, and both routes meet in readPackage, checkVersion and applyMembers.
 * The parse thread writes only to its own PtsDelivery, so PtsState needs no lock.
 */
#include "table/catalogue/pts_reader.h"

#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "engine/io/package_memory_file_system.h"
#include "engine/config_objects/config_reader.h"
#include "platform/downloaded_data.h"
#include "platform/logger.h"
#include "platform/tss_data.h"
#include "table/catalogue/member_read.h"
#include "table/catalogue/pts_records.h"
#include "table/util/text_list.h"

#include <atomic>
#include <thread>

namespace {

// 4 MiB, the byte limit for each configuration member and for the version member.
constexpr Qd::s64 kMemberMax = 4 << 20;
// Statements and values one downloaded member may hold: the package's
// lists are a few dozen records of a few dozen keys.
constexpr Qd::s64 kMemberItemMax = 1 << 16;
// Records one list may declare.
constexpr size_t kMaxRecords = 4096;

void logLine(const std::string& text)
{
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "%n", text);
}

Qd::PureString view(const std::string& s) { return Qd::PureString(s.data(), static_cast<Qd::s32>(s.size())); }

// A null pointer must not reach the std::string constructor, so it becomes an empty string.
std::string text(Qd::PureString s) { return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string(); }

bool parseMember(Qd::FileSystem& files, const char* path, Qd::ConfigStruct& tree)
{
    std::string bytes;
    if (!catalogueReadMember(files, path, kMemberMax, bytes))
        return false;
    Qd::ConfigParser parser;
    parser.setFileName(Qd::qdStringFromText(path));
    parser.setItemLimit(kMemberItemMax);
    // Both tests count: a tree is refused when the parser left an error text, even if parseText
    // returned true.
    return parser.parseText(tree, bytes.data(), static_cast<Qd::s32>(bytes.size())) && parser.errorText().length == 0;
}

template <class T> void deleteAll(std::vector<T*>& list)
{
    for (T* r : list)
        delete r;
    list.clear();
}

// The package's configuration members, parsed; a tree is null when its
// member is missing or refused.
struct MemberTrees {
    std::unique_ptr<Qd::ConfigStruct> previews, tournaments, config;
};

std::unique_ptr<Qd::ConfigStruct> parsedMember(Qd::FileSystem& files, const char* path)
{
    auto tree = std::make_unique<Qd::ConfigStruct>();
    if (!parseMember(files, path, *tree))
        return nullptr;
    return tree;
}

MemberTrees parseMembers(Qd::FileSystem& files)
{
    MemberTrees t;
    t.previews = parsedMember(files, "PTSData.qdp|PreviewTables.cfg");
    t.tournaments = parsedMember(files, "PTSData.qdp|Tournaments.cfg");
    t.config = parsedMember(files, "PTSData.qdp|Config.cfg");
    return t;
}

// Reads one list of records of class T; objects of other classes are refused.
template <class T>
void readRecords(Qd::FileSystem& files, const char* path, const Qd::ConfigStruct* tree, std::vector<T*>& out)
{
    // The caller has emptied the list already, so a missing member leaves it empty.
    if (!tree)
        return;
    // The reader's own loader parses includes afresh: a cached tree of the
    // same name would be an earlier package's.
    cGUIConfigReader reader;
    reader.SetLoader(nullptr);
    reader.SetFileSystem(&files);
    reader.SetFolder(Qd::qdStringFromText("PTSData.qdp|"));
    reader.ReadTree(*tree);
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        // The class is checked before the cast, since a list may hold objects of other classes. An
        // accepted object belongs to `out` from here on and is freed by deleteAll; a refused one,
        // or one past the record limit, is destroyed at once.
        if (ref.rti && ref.rti->IsA(T::GetStaticClassRTI()) && out.size() < kMaxRecords) {
            out.push_back(static_cast<T*>(ref.object));
        } else {
            logLine(std::string("Downloaded data: ") + path + ": an object that is not a " +
                    text(T::GetStaticClassRTI()->name) + " is left out");
            ref.Destroy();
        }
    }
}

bool checkVersion(Qd::FileSystem& files, const MemberTrees* parsed);

// The package mounted in memory and read (its members parsed already when
// given).
bool readPackage(const Qd::u8* bytes, Qd::s32 length, const MemberTrees* parsed)
{
    if (!bytes || length <= 0)
        return false;
    Qd::SimpleMemoryFileSystem files;
    files.setStreamSlots(4);
    // The member paths read later begin with the package's name, so the bytes have to be mounted
    // under it.
    files.addFile(Qd::qdStringFromText(PlatformLib::kPTSPackageName), bytes, length);
    return checkVersion(files, parsed);
}

// Both arguments are ignored; ptsOnServiceUpdate asks the service for its current data itself.
void onService(void*, int) { ptsOnServiceUpdate(); }

} // namespace

// A delivery checked and parsed on its own thread: what the frame's tick
// takes once `done` is set.
struct PtsDelivery {
    // The offset and size below refer to this buffer, which must stay alive until the tick has
    // read the package from it.
    DataBufferRef buffer;
    bool found = false;
    Qd::s32 offset = 0, size = 0;
    std::string why;
    MemberTrees trees;
    std::atomic<bool> done{false};
    std::thread thread;

    void parse()
    {
        // A package of size zero counts as not found, and the tick then reads the built-in copy.
        found = PlatformLib::PTSFindPackage(buffer->data, buffer->length, offset, size, &why) && size > 0;
        if (found) {
            // This mount lasts only for the parse. The tick mounts the same bytes again to read
            // the version and the texts.
            Qd::SimpleMemoryFileSystem files;
            files.setStreamSlots(4);
            files.addFile(Qd::qdStringFromText(PlatformLib::kPTSPackageName), buffer->data + offset, size);
            trees = parseMembers(files);
        }
        // Must stay the last write. The release store pairs with the acquire load in ptsUpdate, so
        // a tick that sees `done` also sees the trees and the offsets.
        done.store(true, std::memory_order_release);
    }
};

namespace {
bool usable(const DataBuffer& b, std::string* why) { return PlatformLib::PTSPackageUsable(b, why); }

} // namespace

PtsState& pts()
{
    // Never destroyed, like the catalogue that points into it (ptsClear
    // empties it first).
    static PtsState& state = *new PtsState();
    return state;
}

bool ptsWholeInt(const std::string& t, Qd::s32& value)
{
    // On false `value` is left untouched, so callers set their fallback beforehand.
    const Qd::PureString v = view(t);
    if (t.empty() || !v.isS64())
        return false;
    value = static_cast<Qd::s32>(v.toS64());
    return true;
}

void ptsStart()
{
    PtsState& s = pts();
    s.startTipStamp = 0;
    s.startTipQuanty = 0;
    s.appVersion = 1;
    PlatformLib::SteamTSSData* service = PlatformLib::SteamTSSData::Instance();
    service->packageCheck = &usable;
    // Removed first so that a repeated ptsStart does not subscribe the same state twice.
    service->Unsubscribe(&s);
    service->Subscribe(&s, &onService);
    // Data the service already holds is read at once on this thread; without any, ptsLoadData
    // turns to the built-in copy.
    DataBufferRef current = service->GetData();
    ptsLoadData(current.get());
}

void ptsOnServiceUpdate()
{
    PlatformLib::SteamTSSData* service = PlatformLib::SteamTSSData::Existing();
    DataBufferRef current = service ? service->GetData() : DataBufferRef();
    PtsState& s = pts();
    // Only the latest delivery waits: a newer one replaces it, and an empty one clears it.
    s.pendingBuffer.assign(current && current->length > 0 ? current.get() : nullptr);
}

void ptsUpdate(bool loaderBusy)
{
    PtsState& s = pts();
    if (s.parsing) {
        // Finished trees also wait while a flow object loads, because applying them deletes the
        // present records.
        if (loaderBusy || !s.parsing->done.load(std::memory_order_acquire))
            return;
        // Moved out before the records are made, so subscribers called from applyMembers no longer
        // see a parse under way. The local pointer keeps the buffer and trees alive until the end
        // of this block.
        std::shared_ptr<PtsDelivery> d = std::move(s.parsing);
        if (d->thread.joinable())
            d->thread.join();
        if (d->found) {
            readPackage(d->buffer->data + d->offset, d->size, &d->trees);
        } else {
            logLine("Downloaded data not read (" + d->why + "): the built-in copy is read");
            ptsLoadBuiltIn(kPTSBuiltInPath);
        }
        // Raised whether or not the package could be read. After a successful read applyMembers
        // has raised it already, so subscribers are called twice.
        s.updated.Raise();
        return;
    }
    if (loaderBusy || !s.pendingBuffer)
        return;
    auto d = std::make_shared<PtsDelivery>();
    d->buffer = s.pendingBuffer;
    // Emptied so that a delivery arriving during the parse can wait here; it gets its own thread
    // on a tick after this one is applied.
    s.pendingBuffer.assign(nullptr);
    // The thread holds a plain pointer and does not keep the delivery alive. It must therefore be
    // joined before the last shared pointer goes.
    PtsDelivery* raw = d.get();
    d->thread = std::thread([raw] { raw->parse(); });
    s.parsing = std::move(d);
}

bool ptsWaitForParse()
{
    // This only joins the thread. `parsing` stays set, and the records are still made by the next
    // ptsUpdate that finds the loader idle. That tick tests joinable because the join may have
    // happened here.
    PtsState& s = pts();
    if (!s.parsing)
        return false;
    if (s.parsing->thread.joinable())
        s.parsing->thread.join();
    return true;
}

bool ptsLoadData(DataBuffer* buffer)
{
    Qd::s32 offset = 0;
    Qd::s32 size = 0;
    std::string why;
    if (buffer && buffer->length > 0) {
        if (PlatformLib::PTSFindPackage(buffer->data, buffer->length, offset, size, &why))
            return ptsMountBuffer(buffer->data + offset, size);
        logLine("Downloaded data not read (" + why + "): the built-in copy is read");
    }
    // The result is false even when the built-in copy loads, because it tells whether the
    // downloaded data was used.
    ptsLoadBuiltIn(kPTSBuiltInPath);
    return false;
}

bool ptsMountBuffer(const Qd::u8* bytes, Qd::s32 length) { return readPackage(bytes, length, nullptr); }

bool ptsLoadBuiltIn(const std::string& path)
{
    std::string bytes;
    if (!catalogueReadMember(*Qd::qdDefaultFileSystem, path, PlatformLib::kTSSBodyMax, bytes) || bytes.empty())
        return false;
    // No parsed trees are given, so checkVersion parses the members itself.
    return readPackage(reinterpret_cast<const Qd::u8*>(bytes.data()), static_cast<Qd::s32>(bytes.size()), nullptr);
}

namespace {
void applyMembers(Qd::FileSystem& files, const MemberTrees& trees);

bool checkVersion(Qd::FileSystem& files, const MemberTrees* parsed)
{
    std::string bytes;
    // A package without its version member is not read at all.
    if (!catalogueReadMember(files, PlatformLib::kPTSVersionMember, kMemberMax, bytes)) {
        logLine("Downloaded data: the package has no readable version.txt; nothing is read");
        return false;
    }
    // Only the first line counts, with either line ending: "12\r\n" is read as "12".
    std::string line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A version line that is not an integer is recorded as -1, and the package is still read.
    Qd::s32 version = -1;
    if (!ptsWholeInt(line, version))
        version = -1;
    // Stored before the members are applied, so subscribers told by applyMembers already see the
    // new version.
    pts().loadedVersion = version;
    if (parsed)
        applyMembers(files, *parsed);
    else
        applyMembers(files, parseMembers(files));
    return true;
}

void applyMembers(Qd::FileSystem& files, const MemberTrees& trees)
{
    PtsState& s = pts();
    // The old records are freed here. Pointers into either list, such as a result of
    // ptsFindCurrentTournament, must not be kept across a load.
    deleteAll(s.previewTables);
    // The package's texts are loaded into this list, so it has to exist first.
    if (!Qd::guiTextList)
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
    Qd::guiTextList->Load(files, Qd::qdStringFromText("PTSData.qdp|PTSText"), true);
    readRecords(files, "PTSData.qdp|PreviewTables.cfg", trees.previews.get(), s.previewTables);
    deleteAll(s.tournaments);
    readRecords(files, "PTSData.qdp|Tournaments.cfg", trees.tournaments.get(), s.tournaments);

    // Settings behave differently from the lists: a missing member, a missing key or a value of
    // the wrong kind keeps the earlier value.
    if (trees.config) {
        const Qd::ConfigStruct& config = *trees.config;
        auto scalar = [&](const char* key, std::string& target) {
            const Qd::ConfigValue* v = config.find(Qd::qdStringFromText(key));
            if (v && v->isText())
                target = text(v->text());
        };
        scalar("GameHTTPLink", s.gameHttpLink);
        scalar("GameHTTPIcon", s.gameHttpIcon);
        scalar("FacebookActor", s.facebookActor);
        const Qd::ConfigValue* tip = config.find(Qd::qdStringFromText("StartTip"));
        if (tip && tip->isStruct()) {
            // The tip is taken whole or not at all.
            const Qd::ConfigStruct& t = *tip->structValue();
            const Qd::ConfigValue* stamp = t.find(Qd::qdStringFromText("Stamp"));
            const Qd::ConfigValue* quanty = t.find(Qd::qdStringFromText("Quanty"));
            const Qd::ConfigValue* key = t.find(Qd::qdStringFromText("Key"));
            // Parsed into locals first, so a valid Stamp beside a Quanty such as "x" changes
            // neither field.
            Qd::s32 st = 0, qu = 0;
            if (stamp && quanty && key && stamp->isText() && quanty->isText() && key->isText() &&
                ptsWholeInt(text(stamp->text()), st) && ptsWholeInt(text(quanty->text()), qu)) {
                s.startTipStamp = st;
                s.startTipQuanty = qu;
                s.startTipKey = text(key->text());
            }
        }
        const Qd::ConfigValue* app = config.find(Qd::qdStringFromText("AppVersion"));
        Qd::s32 appVersion = 0;
        if (app && app->isText() && ptsWholeInt(text(app->text()), appVersion))
            s.appVersion = appVersion;
    }
    // Raised last, when lists, texts and settings all belong to the new package.
    s.updated.Raise();
}

} // namespace

bool ptsCheckVersion(Qd::FileSystem& files) { return checkVersion(files, nullptr); }

// Applies the members without looking at the version member; loadedVersion keeps its value.
void ptsLoadMembers(Qd::FileSystem& files) { applyMembers(files, parseMembers(files)); }

void ptsClear()
{
    PtsState& s = pts();
    // The wait must precede the reset: destroying a delivery whose thread is still joinable ends
    // the program. A parse that has finished but was not applied is discarded. The settings stay,
    // and subscribers are not told.
    ptsWaitForParse();
    s.parsing.reset();
    s.pendingBuffer.assign(nullptr);
    deleteAll(s.previewTables);
    s.previewTables.shrink_to_fit();
    deleteAll(s.tournaments);
    s.tournaments.shrink_to_fit();
}

const cTournamentInfo* ptsFindCurrentTournament(Qd::s32 tableId)
{
    // The result belongs to the list and is valid until the next load or ptsClear.
    return ptsFindTournamentOn(pts().tournaments, tableId, ptsServerToday());
}
