#include "table/session/tablerun_driver.h"

#include "engine/io/file_system.h"
#include "logic/providers/permanent_storage.h"
#include "table/catalogue/member_read.h"
#include "table/core/physics_play_table.h"
#include "table/core/recording_profile.h"
#include "table/session/table_session.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
constexpr Qd::s64 MaxTableFileBytes = TableSession::MaxFileBytes;
constexpr Qd::s32 MaxFrames = TableSession::MaxFrames;
// A table's permanent block (its audits and adjustments) never outgrows the
// block it is written into: a larger file is no such block and is left alone.
constexpr Qd::s64 MaxStorageBytes = GLPermanentStorageCapacity;
} // namespace

namespace {
bool readFile(const std::string& path, std::vector<Qd::u8>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    if (n < 0 || n > MaxTableFileBytes)
        return false;
    in.seekg(0);
    out.resize(static_cast<size_t>(n));
    return n == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), n));
}

bool parseCount(const std::string& s, Qd::s32& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= 0 && v <= MaxFrames;
}

// Whether `path` lies inside the folder `dir` (both made absolute, links
// resolved as far as they exist).
bool inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
    auto p = path.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
        if (d->empty() && std::next(d) == dir.end())
            break; // a trailing separator
        if (p == path.end() || *p != *d)
            return false;
    }
    return true;
}

// Whether writing `out` would replace what the run reads: the table's
// package, anything in the table's folder, or the input script.
bool readByTheRun(const std::string& out, const std::string& table, const std::string& script) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(out, ec), ec);
    if (ec)
        return true; // a path we cannot resolve is not written to
    for (const std::string& input : {table, script}) {
        if (input.empty())
            continue;
        const fs::path in = fs::weakly_canonical(fs::absolute(input, ec), ec);
        if (ec)
            continue;
        if (target == in || (fs::is_directory(in, ec) && inside(target, in)))
            return true;
        // A second name of the same file (a hard link).
        if (fs::exists(target, ec) && fs::exists(in, ec) && fs::equivalent(target, in, ec))
            return true;
    }
    if (fs::is_directory(table, ec))
        for (const char* member : {"game/physics.cfg", "game/playfield.col", "game/table.qdm"}) {
            const fs::path in = fs::path(table) / member;
            if (fs::exists(target, ec) && fs::exists(in, ec) && fs::equivalent(target, in, ec))
                return true;
        }
    return false;
}

// The snapshot written beside its place and renamed over it, so a failed
// write leaves the file that was there.
bool writeSnapshotFile(const std::string& path, const std::vector<Qd::u8>& bytes) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        o.close();
        if (!o.good()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
// The file a chain of symbolic links ends on (the path itself when it is no
// link), also when that file does not exist yet; empty for a loop.
std::string linkTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(p, ec))
            return p.string();
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return {};
        p = to.is_absolute() ? to : (p.parent_path() / to).lexically_normal();
    }
    return {};
}

// Renames a refused storage file to the first free name of "FILE.damaged",
// "FILE.damaged.2" ... and gives that name; empty when there is none or the
// rename fails.
std::string keepAside(const std::string& path) {
    namespace fs = std::filesystem;
    for (int i = 1; i <= 100; ++i) {
        const std::string name = path + ".damaged" + (i > 1 ? "." + std::to_string(i) : std::string());
        std::error_code ec;
        if (fs::exists(fs::symlink_status(name, ec)))
            continue;
        fs::rename(path, name, ec);
        return ec ? std::string() : name;
    }
    return {};
}

// The sides a run was given, playing against a recording profile.
class RecordingProfileSides : public TableSessionSides {
public:
    explicit RecordingProfileSides(TableSessionSides& inner) : inner_(inner) {}
    RecordingProfile profile;

    std::unique_ptr<PhysicsPlayTable> create() override { return inner_.create(); }
    bool loadTableModel(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                        std::string& error) override {
        return inner_.loadTableModel(play, files, game, error);
    }
    void attach(PhysicsPlayTable& play, GLTable& table) override { inner_.attach(play, table); }
    bool loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                       std::string& error) override {
        return inner_.loadResources(play, files, game, error);
    }
    bool displayText(GLTable& table, std::string& out) override { return inner_.displayText(table, out); }
    GLTableLamps* createLamps(GLTable& table) override { return inner_.createLamps(table); }
    void afterFrame(GLTable& table, float dt) override { inner_.afterFrame(table, dt); }
    void restored(PhysicsPlayTable& play) override { inner_.restored(play); }
    GLTableGameSide* gameSide() override { return &profile; }

private:
    TableSessionSides& inner_;
};
} // namespace

int glTableRunMain(const std::vector<std::string>& args, std::string& out, std::string& err, TableSessionSides* sides) {
    const char* usage = "usage: tablerun TABLE FRAMES [--input SCRIPT] [--save-at N FILE] [--restore FILE] [--trace] "
                        "[--summary] [--dmd-ascii FRAME[,FRAME...]] [--record-profile] [--storage FILE]";
    std::string table, inputPath, savePath, restorePath, storagePath, storageFile;
    bool storageRead = false;
    Qd::s32 frames = -1, saveAt = -1;
    bool trace = false, summary = false, recordProfile = false;
    std::vector<Qd::s32> displayFrames;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--input" && i + 1 < args.size())
            inputPath = args[++i];
        else if (a == "--save-at" && i + 2 < args.size()) {
            if (!parseCount(args[++i], saveAt)) {
                err = "bad --save-at frame \"" + args[i] + "\"";
                return 1;
            }
            savePath = args[++i];
        } else if (a == "--restore" && i + 1 < args.size())
            restorePath = args[++i];
        else if (a == "--trace")
            trace = true;
        else if (a == "--summary")
            summary = true;
        else if (a == "--record-profile")
            recordProfile = true;
        else if (a == "--storage" && i + 1 < args.size())
            storagePath = args[++i];
        else if (a == "--dmd-ascii" && i + 1 < args.size()) {
            const std::string& list = args[++i];
            size_t at = 0;
            while (true) {
                size_t comma = list.find(',', at);
                std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                Qd::s32 f = -1;
                if (!parseCount(one, f) || displayFrames.size() >= 1000) {
                    err = "bad --dmd-ascii frame \"" + one + "\"";
                    return 1;
                }
                displayFrames.push_back(f);
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
            std::sort(displayFrames.begin(), displayFrames.end());
        }
        else if (!a.empty() && a[0] == '-') {
            err = std::string("unknown or incomplete option ") + a + "\n" + usage;
            return 1;
        } else
            positional.push_back(a);
    }
    if (positional.size() != 2 || !parseCount(positional[1], frames)) {
        err = usage;
        return 1;
    }
    table = positional[0];

    std::vector<TableScriptEvent> events;
    if (!inputPath.empty()) {
        std::vector<Qd::u8> bytes;
        if (!readFile(inputPath, bytes)) {
            err = "cannot read input script " + inputPath;
            return 1;
        }
        std::string why;
        if (!glParseTableScript(std::string(bytes.begin(), bytes.end()), events, why)) {
            err = inputPath + ": " + why;
            return 1;
        }
    }
    if (!savePath.empty() && readByTheRun(savePath, table, inputPath)) {
        err = "--save-at " + savePath + " would write over one of the run's inputs";
        return 1;
    }
    TableSessionSides plain;
    RecordingProfileSides recording(sides ? *sides : plain);
    // The permanent block lives in the profile's table record: the stored
    // file goes into it before the table starts and reads it.
    if (!storagePath.empty()) {
        if (readByTheRun(storagePath, table, inputPath) || storagePath == savePath || storagePath == restorePath) {
            err = "--storage " + storagePath + " would write over one of the run's inputs or its snapshot";
            return 1;
        }
        // Through a symbolic link the file it names is read and written.
        std::error_code ec;
        storageFile = linkTarget(storagePath);
        if (storageFile.empty()) {
            err = "cannot follow storage link " + storagePath;
            return 1;
        }
        if (std::filesystem::exists(storageFile, ec)) {
            std::vector<Qd::u8> bytes;
            if (!std::filesystem::is_regular_file(storageFile, ec) || !readFile(storageFile, bytes) ||
                static_cast<Qd::s64>(bytes.size()) > MaxStorageBytes) {
                err = "cannot read storage " + storagePath;
                return 1;
            }
            // An empty file is a block cut short: the table refuses it, and
            // it is kept aside like any other refused block.
            DataBufferRef block(new DataBuffer(std::max<Qd::u32>(static_cast<Qd::u32>(bytes.size()), 1)));
            block->length = static_cast<Qd::s32>(bytes.size());
            if (!bytes.empty())
                std::memcpy(block->data, bytes.data(), bytes.size());
            recording.profile.record.storage = block;
            storageRead = true;
        }
    }
    const bool profile = recordProfile || !storagePath.empty();
    TableSession run(profile ? &recording : sides);
    std::string why;
    if (!run.open(table, why)) {
        err = table + ": " + why;
        return 1;
    }
    // A stored block the table refused is never written over: it moves
    // aside under a name the notice gives, and the run goes on from the
    // table's defaults.
    std::string notice;
    if (storageRead && !run.permanentDataRefusal().empty()) {
        const std::string aside = keepAside(storageFile);
        if (aside.empty()) {
            err = "storage " + storagePath + " not read (" + run.permanentDataRefusal() +
                  ") and cannot be kept aside; the run is refused";
            return 1;
        }
        notice = "storage " + storagePath + " not read (" + run.permanentDataRefusal() + "); kept as " + aside +
                 ", the table starts from its defaults";
    }
    run.setEvents(std::move(events));
    if (trace)
        run.enableTrace();
    if (!restorePath.empty()) {
        std::vector<Qd::u8> bytes;
        if (!readFile(restorePath, bytes)) {
            err = "cannot read snapshot " + restorePath;
            return 1;
        }
        if (!run.restoreSnapshot(bytes, why)) {
            err = restorePath + ": " + why;
            return 1;
        }
    }
    // The save and the displays, in frame order; at one frame the display
    // comes first.
    struct Stop {
        Qd::s32 frame;
        bool save;
    };
    std::vector<Stop> stops;
    for (Qd::s32 f : displayFrames) {
        if (f < run.frame() || f > frames) {
            err = "--dmd-ascii frame " + std::to_string(f) + " lies outside the run";
            return 1;
        }
        stops.push_back({f, false});
    }
    if (saveAt >= 0) {
        if (saveAt < run.frame() || saveAt > frames) {
            err = "--save-at frame lies outside the run";
            return 1;
        }
        stops.push_back({saveAt, true});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.frame < b.frame; });
    std::string displays;
    for (const Stop& stop : stops) {
        run.runTo(stop.frame);
        if (stop.save) {
            std::vector<Qd::u8> bytes;
            if (!run.saveSnapshot(bytes, why)) {
                err = why;
                return 1;
            }
            if (!writeSnapshotFile(savePath, bytes)) {
                err = "cannot write snapshot " + savePath;
                return 1;
            }
            continue;
        }
        std::string text;
        if (!run.displayText(text, why)) {
            err = why;
            return 1;
        }
        displays += "display at frame " + std::to_string(stop.frame) + (text.empty() ? ": no frame drawn\n" : ":\n") + text;
        if (!text.empty() && text.back() != '\n')
            displays += "\n";
    }
    run.runTo(frames);
    if (!storagePath.empty() && recording.profile.record.storage) {
        const DataBuffer& block = *recording.profile.record.storage.get();
        std::vector<Qd::u8> bytes(block.data, block.data + (block.length > 0 ? block.length : 0));
        if (!writeSnapshotFile(storageFile, bytes)) {
            err = "cannot write storage " + storagePath;
            return 1;
        }
    }
    err = notice;
    out = run.trace();
    out += displays;
    if (summary)
        out += run.emissionSummary();
    for (const std::string& line : run.reports())
        out += line + "\n";
    if (recordProfile) {
        for (const std::string& call : recording.profile.calls)
            out += "profile: " + call + "\n";
        const GLArray<GLTableProfileRecord::Score>& list = recording.profile.record.topTen;
        for (Qd::s32 i = 0; i < list.count(); ++i)
            out += "high score " + std::to_string(i + 1) + ": " + RecordingProfile::text(list[i].initials) + " " +
                   std::to_string(list[i].score) + "\n";
    }
    out += "state hash: " + run.stateHash() + "\n";
    return 0;
}

std::array<Qd::s32, TableRecord::kAchievements> glTableRunAchievementIds(const std::string& table) {
    // A record is small: the catalogue's own bound on a table's record.
    constexpr Qd::s64 kRecordMax = 1 << 20;
    TableRecord record;
    std::string text;
    if (catalogueReadMember(*Qd::qdDefaultFileSystem, tablePackagePrefix(table) + "meta/table.cfg", kRecordMax, text))
        tableRecordParseConfig(text, record);
    return record.achievements;
}
