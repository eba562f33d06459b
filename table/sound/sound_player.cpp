/*
 * Plays bank samples through a fixed pool of records. A play call claims an idle record by setting
 * its use count to 1, makes a voice, submits the sample, starts it and hands the claim out as a
 * counted reference. sndUpdate moves fades along and destroys voices that have stopped or run dry;
 * a record can be claimed again only when it is idle, unreferenced and not paused. The bank and
 * the prefix list each have a lock because a loader thread uses them too, while the pool has none
 * and belongs to the main thread.
 */
#include "table/sound/sound_player.h"

#include "engine/io/file_system.h"
#include "table/sound/sound_wav.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Must stay 64: entryLocked splits an id with a shift of 6 and a mask of 63.
constexpr Qd::s32 kChunkEntries = 64;

// A non-empty path means the entry is taken, not that it can play. A failed load keeps its path,
// so later requests for that path get the same unready entry and do not load again.
struct BankEntry {
    std::string path; // empty: free for reuse
    Qd::LoadableSimpleWav sample;
    // Nonzero lets sndReleaseUnusedSamples free the entry. The request that creates the entry
    // decides it; later requests for the same path leave it as it is.
    Qd::u32 releaseWithTable = 0;
    // Set once the sample's data is loaded; the loader thread writes the
    // sample before it, the main thread reads the sample only after it.
    std::atomic<bool> ready{false};
};

// Allocated whole and held by pointer, so growing the table moves only pointers and a BankEntry*
// stays good after bankLock is dropped.
struct BankChunk {
    BankEntry entries[kChunkEntries];
};

struct Player {
    // The chunk table is appended on the loader thread while the main thread
    // looks entries up: both go through bankLock. Entries never move.
    std::mutex bankLock;
    std::vector<BankChunk*> chunks;
    // Ids handed out so far, freed ones included; it does not shrink when single samples are
    // released.
    Qd::s32 entryCount = 0;
    // The sample search prefixes: a table loading on the loader thread adds
    // its own while the main thread resolves names.
    std::mutex prefixLock;
    std::vector<std::string> prefixes;
    SoundInstance* pool = nullptr;
    float categoryVolume[3] = {1.0f, 1.0f, 1.0f};
    // The extra factor on category 2 volumes, moved by sndUpdate towards its target at duckRate
    // per unit of dt.
    float duckCurrent = 1.0f, duckTarget = 1.0f, duckRate = 0.0f;
    // 1 from sndSuspendAll until sndUnsuspendAll; no record can be claimed meanwhile.
    Qd::u8 blocked = 0;
    Qd::FileSystem* files = nullptr;
    SoundLoadQueue* queue = nullptr;

    ~Player() { freeAll(); }
    void freeAll() {
        for (BankChunk* c : chunks)
            delete c;
        chunks.clear();
        entryCount = 0;
        delete[] pool;
        pool = nullptr;
        std::lock_guard<std::mutex> lock(prefixLock);
        prefixes.clear();
    }
};

Player g_player;

Qd::FileSystem& files() { return g_player.files ? *g_player.files : *Qd::qdDefaultFileSystem; }

// Under bankLock.
BankEntry* entryLocked(Qd::s32 id) {
    if (id < 0 || id >= g_player.entryCount)
        return nullptr;
    // Id 135 is slot 7 of chunk 2: 135 >> 6 is 2 and 135 & 63 is 7.
    return &g_player.chunks[static_cast<size_t>(id >> 6)]->entries[id & 63];
}
// The lock covers the lookup only. The returned pointer stays usable until the chunks are deleted
// at shutdown.
BankEntry* entryAt(Qd::s32 id) {
    std::lock_guard<std::mutex> lock(g_player.bankLock);
    return entryLocked(id);
}

bool exists(const std::string& path) {
    return files().exists(Qd::PureString(path.c_str(), static_cast<Qd::s32>(path.size())));
}

bool endsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The size test comes first because size_t would wrap for a string shorter than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The index of an entry with that path, or a free or new entry given the
// path; under bankLock. fresh tells which.
Qd::s32 takeEntryLocked(const std::string& path, bool releaseWithTable, bool& fresh) {
    fresh = false;
    // The whole bank is searched for the path before a free slot is considered, so one path does
    // not end up in two entries.
    for (Qd::s32 i = 0; i < g_player.entryCount; ++i)
        if (entryLocked(i)->path == path)
            return i;
    Qd::s32 id = -1;
    for (Qd::s32 i = 0; i < g_player.entryCount; ++i)
        if (entryLocked(i)->path.empty()) {
            id = i;
            break;
        }
    if (id < 0) {
        // With one chunk and 64 entries, 64 equals 1 * 64, so the second chunk exists before id 64
        // is handed out.
        if (g_player.entryCount == static_cast<Qd::s32>(g_player.chunks.size()) * kChunkEntries)
            g_player.chunks.push_back(new BankChunk());
        id = g_player.entryCount++;
    }
    BankEntry* e = entryLocked(id);
    e->path = path;
    e->releaseWithTable = releaseWithTable ? 1 : 0;
    // A reused entry starts unready and without data, so the former sample is not played under the
    // new path.
    e->ready.store(false, std::memory_order_relaxed);
    e->sample.releaseData();
    fresh = true;
    return id;
}

// Copies the path under the lock but reads the file outside it, so lookups on the main thread do
// not wait for file access.
void loadEntry(Qd::s32 id, Qd::FileSystem& fs) {
    BankEntry* e = entryAt(id);
    if (!e)
        return;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_player.bankLock);
        path = e->path;
    }
    // The release store pairs with the acquire loads in sndSampleReady and prepareVoice: whoever
    // sees true also sees the finished sample. On failure ready stays false and plays of this id
    // return no sound.
    if (e->sample.loadFromFile(fs, path))
        e->ready.store(true, std::memory_order_release);
}

void applyVolume(SoundInstance& r) {
    // Also rejects kSoundNoCategory, which is 3 and would index past the three category volumes.
    if (!r.voice.voice || r.category < 0 || r.category > 2)
        return;
    // Volume 0.8 in a category at 0.5 gives 0.8 * 0.5 * 0.5 = 0.2; for category 2 with a duck
    // factor of 0.5 the voice gets 0.1.
    float v = r.volume * g_player.categoryVolume[r.category] * 0.5f;
    if (r.category == 2)
        v *= g_player.duckCurrent;
    r.voice.voice->setVolume(v);
}

// How the end of a sound is noticed: the sample is submitted as one buffer, so none queued means
// it has played out.
bool hasQueuedBuffers(SoundVoice& v) {
    if (!v.voice)
        return false;
    Qd::OsAudioVoiceState s;
    v.voice->getState(s);
    return s.buffersQueued != 0;
}

// Undoes the claim of sndFindFreeInstance when a start fails. The count can be set to 0 outright
// because no reference has been made from it yet.
void giveBack(SoundInstance& r) {
    r.category = kSoundNoCategory;
    r.useCount = 0;
}

// The state changes only when the voice reports success. State 0 lets the next sndUpdate destroy
// the voice; state 2 keeps it, with its queued buffer, for a restart.
void stopWith(SoundInstance& r, Qd::s32 stateOnSuccess) {
    if (r.voice.voice && r.voice.voice->stop())
        r.voice.state = stateOnSuccess;
}
void startRecord(SoundInstance& r) {
    if (r.voice.voice && r.voice.voice->start())
        r.voice.state = 1;
}

// Adopts instead of counting up: the 1 set by sndFindFreeInstance passes to the reference. Index
// -1 becomes the null reference.
SoundInstanceRef refTo(Qd::s32 index) {
    return index < 0 ? SoundInstanceRef() : SoundInstanceRef::adopt(&g_player.pool[index]);
}

} // namespace

// Can be called again: pool records, volumes and ducking start afresh, while the sample bank and
// the prefixes are kept.
void sndInit(std::unique_ptr<Qd::OsAudioEngine> engine, const float* volumes) {
    g_player.blocked = 0;
    // A pool that exists gives its voices back before the engine that made
    // them is replaced.
    if (g_player.pool)
        for (Qd::s32 i = 0; i < kSoundPoolSize; ++i)
            sndDestroyVoice(g_player.pool[i].voice);
    sndStartEngine(std::move(engine));
    if (!g_player.pool) {
        g_player.pool = new SoundInstance[kSoundPoolSize];
    }
    // Overwriting a record drops its voice pointer, so the voices had to be destroyed above.
    for (Qd::s32 i = 0; i < kSoundPoolSize; ++i)
        g_player.pool[i] = SoundInstance{};
    for (float& v : g_player.categoryVolume)
        v = 1.0f;
    g_player.duckCurrent = 1.0f;
    g_player.duckTarget = 1.0f;
    g_player.duckRate = 0.0f;
    if (volumes)
        for (Qd::s32 c = 0; c < 3; ++c)
            if (volumes[c] != g_player.categoryVolume[c])
                sndSetCategoryVolume(c, volumes[c]);
}

// The order matters: the engine stops before the sample data is deleted, and the voices are
// destroyed before the engine that made them is released.
void sndShutdown() {
    AudioOutput& out = sndAudioOutput();
    if (out.engine)
        out.engine->stop();
    {
        std::lock_guard<std::mutex> lock(g_player.bankLock);
        for (BankChunk* c : g_player.chunks)
            delete c;
        g_player.chunks.clear();
        g_player.entryCount = 0;
    }
    if (g_player.pool)
        for (Qd::s32 i = 0; i < kSoundPoolSize; ++i)
            sndDestroyVoice(g_player.pool[i].voice);
    delete[] g_player.pool;
    g_player.pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_player.prefixLock);
        g_player.prefixes.clear();
    }
    sndReleaseEngine();
}

void sndUpdate(float dt) {
    Player& p = g_player;
    const float duckStep = p.duckRate * dt;
    // Both directions clamp at the target, so a long dt cannot overshoot. When current and target
    // are equal, the second branch settles on the target at once.
    if (p.duckCurrent < p.duckTarget) {
        p.duckCurrent += duckStep;
        if (p.duckCurrent >= p.duckTarget)
            p.duckCurrent = p.duckTarget;
    } else {
        p.duckCurrent -= duckStep;
        if (p.duckCurrent <= p.duckTarget)
            p.duckCurrent = p.duckTarget;
    }
    if (!p.pool)
        return;
    for (Qd::s32 i = 0; i < kSoundPoolSize; ++i) {
        SoundInstance& r = p.pool[i];
        // Only a running voice fades; a paused or suspended one keeps its volume and goes on from
        // there when restarted.
        if (r.voice.voice && r.voice.state == 1 && hasQueuedBuffers(r.voice)) {
            const float before = r.volume;
            float v = r.volume;
            const float step = r.fadeRate * dt;
            bool done;
            // From 1.0 towards 0.2 at rate 2 with dt 0.1, the step is 0.2 and the first update
            // gives 0.8. A volume already at its target counts as done at once, so stopAtFadeEnd
            // then stops the sound on this update.
            if (v < r.targetVolume) {
                v += step;
                done = v >= r.targetVolume;
            } else {
                v -= step;
                done = v <= r.targetVolume;
            }
            if (done) {
                v = r.targetVolume;
                if (r.stopAtFadeEnd)
                    stopWith(r, 0);
            }
            // Category 2 is sent to the voice on every update even when its own volume stands
            // still, because the duck factor may have moved.
            if (r.category == 2 || v != before) {
                r.volume = v;
                applyVolume(r);
            }
        }
        // Tested after the fade, since a fade that has just ended may have set state 0. The voice
        // goes even if references remain; the category is cleared only when nobody holds or pauses
        // the record.
        if (!r.voice.voice || r.voice.state == 0 || !hasQueuedBuffers(r.voice)) {
            if (r.useCount == 0 && !r.paused)
                r.category = kSoundNoCategory;
            sndDestroyVoice(r.voice);
        }
    }
}

void sndRegisterPackage(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(g_player.prefixLock);
    for (const std::string& p : g_player.prefixes)
        if (p == prefix)
            return;
    // Appended at the end: the order of registration is the order in which sndResolveSamplePath
    // searches.
    g_player.prefixes.push_back(prefix);
}

void sndUnregisterPackage(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(g_player.prefixLock);
    for (size_t i = 0; i < g_player.prefixes.size(); ++i)
        if (g_player.prefixes[i] == prefix) {
            g_player.prefixes.erase(g_player.prefixes.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void sndSetFileSystem(Qd::FileSystem* fs) { g_player.files = fs; }
void sndSetLoadQueue(SoundLoadQueue* queue) { g_player.queue = queue; }

bool sndLoadQueuedSample(Qd::s32 id) {
    loadEntry(id, files());
    return sndSampleReady(id);
}

// Tries the bare name first, then the registered prefixes in order, then the two built-in
// packages; the first file that exists wins.
std::string sndResolveSamplePath(const std::string& sampleName) {
    std::string name = sampleName;
    // Two separate steps, so "hit.xma.wav" loses ".wav" and then ".xma" and becomes "hit". Each
    // attempt below puts a suffix back on.
    if (endsWith(name, ".wav"))
        name.resize(name.size() - 4);
    if (endsWith(name, ".xma"))
        name.resize(name.size() - 4);
    static const char* const suffixes[] = {".wav", ".xma.wav"};
    auto tryPrefix = [&](const std::string& prefix, std::string& out) {
        for (const char* s : suffixes) {
            std::string path = prefix + name + s;
            if (exists(path)) {
                out = path;
                return true;
            }
        }
        return false;
    };
    std::string found;
    if (tryPrefix("", found))
        return found;
    std::vector<std::string> prefixes;
    {
        // The search works on a copy, so the lock is not held while files are probed and another
        // thread can register a prefix meanwhile.
        std::lock_guard<std::mutex> lock(g_player.prefixLock);
        prefixes = g_player.prefixes;
    }
    for (const std::string& p : prefixes)
        if (tryPrefix(p, found))
            return found;
    if (tryPrefix("data_steam/sfx.qdp|", found) || tryPrefix("data_steam/gui_sfx.qdp|", found))
        return found;
    return std::string();
}

// The id may come back before its sample is loaded, and also when loading failed; sndSampleReady
// tells whether it can play.
Qd::s32 sndFindOrLoadSample(bool releaseWithTable, Qd::s32 notFound, const std::string& name) {
    const std::string path = sndResolveSamplePath(name);
    if (path.empty())
        return notFound;
    bool fresh = false;
    Qd::s32 id;
    {
        // Search and claim share one lock, so two threads asking for the same path cannot both
        // create an entry.
        std::lock_guard<std::mutex> lock(g_player.bankLock);
        id = takeEntryLocked(path, releaseWithTable, fresh);
    }
    // Only the call that created the entry starts its load; others get the id of a load that may
    // still be pending.
    if (fresh) {
        if (g_player.queue)
            g_player.queue->queueSample(id, path);
        else
            loadEntry(id, files());
    }
    return id;
}

// The name is resolved through the player's own file system, and the path found must then open in
// fs as well. A path already in the bank is returned without consulting fs.
Qd::s32 sndLoadSampleFrom(Qd::FileSystem& fs, bool releaseWithTable, const std::string& name) {
    const std::string path = sndResolveSamplePath(name);
    if (path.empty())
        return -1;
    {
        std::lock_guard<std::mutex> lock(g_player.bankLock);
        for (Qd::s32 i = 0; i < g_player.entryCount; ++i)
            if (entryLocked(i)->path == path)
                return i;
    }
    // Opened as a trial before an entry is taken, so a path that fs lacks leaves nothing behind in
    // the bank.
    Qd::InputStream* probe = fs.openOrNull(Qd::PureString(path.c_str(), static_cast<Qd::s32>(path.size())));
    if (!probe)
        return -1;
    fs.closeStream(probe);
    bool fresh = false;
    Qd::s32 id;
    {
        std::lock_guard<std::mutex> lock(g_player.bankLock);
        // Searches the bank again, because the lock was dropped during the probe and another
        // thread may have added the path.
        id = takeEntryLocked(path, releaseWithTable, fresh);
    }
    if (fresh)
        loadEntry(id, fs);
    return id;
}

Qd::s32 sndFindSample(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_player.bankLock);
    // An empty path is refused because it would match entries that have been freed.
    for (Qd::s32 i = 0; i < g_player.entryCount; ++i)
        if (!path.empty() && entryLocked(i)->path == path)
            return i;
    return -1;
}

std::string sndSamplePath(Qd::s32 id) {
    std::lock_guard<std::mutex> lock(g_player.bankLock);
    BankEntry* e = entryLocked(id);
    return e ? e->path : std::string();
}

bool sndSampleReady(Qd::s32 id) {
    BankEntry* e = entryAt(id);
    return e && e->ready.load(std::memory_order_acquire);
}

// Frees table samples that no record needs. A record needs its sample while it is referenced, or
// while its voice still has buffers and is not stopped for good, which includes paused sounds.
void sndReleaseUnusedSamples() {
    std::vector<Qd::s32> used;
    if (g_player.pool)
        for (Qd::s32 i = 0; i < kSoundPoolSize; ++i) {
            SoundInstance& r = g_player.pool[i];
            const bool playing = r.voice.voice && r.voice.state != 0 && hasQueuedBuffers(r.voice);
            if (playing || r.useCount != 0)
                used.push_back(r.sampleId);
        }
    std::lock_guard<std::mutex> lock(g_player.bankLock);
    for (Qd::s32 i = 0; i < g_player.entryCount; ++i) {
        BankEntry* e = entryLocked(i);
        if (!e->releaseWithTable || e->path.empty())
            continue;
        bool marked = false;
        for (Qd::s32 u : used)
            marked = marked || u == i;
        if (marked)
            continue;
        // Clearing the path puts the id up for reuse by takeEntryLocked, so an id kept past this
        // point may later name a different sample.
        e->path.clear();
        e->ready.store(false, std::memory_order_relaxed);
        e->sample.releaseData();
    }
}

// Unlike sndReleaseUnusedSamples, frees the entry whether or not it is in use or marked for the
// table, after stopping the records that play it. Use counts are left alone, so references still
// held count down as usual.
void sndReleaseSample(Qd::s32 id) {
    if (g_player.pool)
        for (Qd::s32 i = 0; i < kSoundPoolSize; ++i) {
            SoundInstance& r = g_player.pool[i];
            if (r.sampleId != id)
                continue;
            stopWith(r, 0);
            r.paused = 0;
            r.category = kSoundNoCategory;
        }
    std::lock_guard<std::mutex> lock(g_player.bankLock);
    if (BankEntry* e = entryLocked(id)) {
        e->path.clear();
        e->ready.store(false, std::memory_order_relaxed);
        e->sample.releaseData();
    }
}

// Success is also a claim: the use count becomes 1, and the caller must pass it to a reference or
// give it back. The range excludes end and is clipped to the pool.
Qd::s32 sndFindFreeInstance(Qd::s32 first, Qd::s32 end) {
    if (g_player.blocked || !g_player.pool)
        return -1;
    if (first < 0)
        first = 0;
    if (end > kSoundPoolSize)
        end = kSoundPoolSize;
    for (Qd::s32 i = first; i < end; ++i) {
        SoundInstance& r = g_player.pool[i];
        const bool idle = !r.voice.voice || r.voice.state == 0 || !hasQueuedBuffers(r.voice);
        // A finished sound that is still referenced keeps its record, so an old reference does not
        // come to mean a new sound.
        if (idle && r.useCount == 0 && !r.paused) {
            r.useCount = 1;
            // An idle record may still hold the voice of its last sound, which has to go before a
            // new one is made in its place.
            sndDestroyVoice(r.voice);
            return i;
        }
    }
    return -1;
}

namespace {
// The voices of sounds played to their end, given back to the engine now rather
// than at the next update: a sound started again before then (music that
// ended since the last update, started again by the menu's own update) finds
// its predecessor's voice free, and the engine makes no new one for it.
void releaseEndedVoices() {
    // The pool is not tested for null: prepareVoice gets here only with a record that
    // sndFindFreeInstance took from it.
    for (Qd::s32 i = 0; i < kSoundPoolSize; ++i) {
        SoundVoice& v = g_player.pool[i].voice;
        if (v.voice && !hasQueuedBuffers(v))
            sndDestroyVoice(v);
    }
}

// Voice creation and submission for a taken record; false gives it back.
bool prepareVoice(SoundInstance& r, Qd::s32 sampleId, bool loopWhatever) {
    BankEntry* e = entryAt(sampleId);
    // A sample still loading is not waited for; the sound is dropped and the record is free again.
    if (!e || !e->ready.load(std::memory_order_acquire)) {
        giveBack(r);
        return false;
    }
    releaseEndedVoices();
    bool loop = loopWhatever;
    if (!loop) {
        std::lock_guard<std::mutex> lock(g_player.bankLock);
        // Case counts and the whole path is searched, so "LOOP" in a folder or package name makes
        // the sample loop as well.
        loop = e->path.find("LOOP") != std::string::npos;
    }
    sndCreateVoice(r.voice, e->sample);
    if (!sndSubmitSample(r.voice, e->sample, loop)) {
        sndDestroyVoice(r.voice);
        giveBack(r);
        return false;
    }
    return true;
}
// Whether the bank holds a sample of that id (its path is not copied: a
// sound starts without allocating).
bool sampleNamed(Qd::s32 id) {
    std::lock_guard<std::mutex> lock(g_player.bankLock);
    const BankEntry* e = entryLocked(id);
    return e && !e->path.empty();
}
} // namespace

// Prepares a sound without starting it. On success the caller starts the voice and takes over the
// use count of 1; on -1 nothing stays claimed.
Qd::s32 sndStartInstance(Qd::s32 sampleId, float volume, Qd::s32 category, bool guiRange) {
    if (!sampleNamed(sampleId))
        return -1;
    // The 44 records split into 0 to 33 for normal sounds, 34 to 37 for guiRange (44 - 4 - 6 = 34,
    // 44 - 6 = 38) and 38 to 43, which only sndPlayVoice searches.
    const Qd::s32 first = guiRange ? kSoundPoolSize - kSoundGuiRecords - kSoundMusicOnlyRecords : 0;
    const Qd::s32 end = guiRange ? kSoundPoolSize - kSoundMusicOnlyRecords : kSoundNormalEnd;
    const Qd::s32 index = sndFindFreeInstance(first, end);
    if (index < 0)
        return -1;
    SoundInstance& r = g_player.pool[index];
    r.category = category;
    r.sampleId = sampleId;
    if (!prepareVoice(r, sampleId, false))
        return -1;
    // Volume and target are equal, so sndUpdate has no fade to run.
    r.volume = r.targetVolume = volume;
    r.stopped = r.paused = r.stopAtFadeEnd = 0;
    applyVolume(r);
    return index;
}

SoundInstanceRef sndPlay(Qd::s32 sampleId, float volume, Qd::s32 category, bool guiRange) {
    Qd::s32 i = sndStartInstance(sampleId, volume, category, guiRange);
    if (i >= 0)
        startRecord(g_player.pool[i]);
    return refTo(i);
}

SoundInstanceRef sndPlayPositioned(Qd::s32 sampleId, float volume, Qd::s32 category, float x, float y, float z) {
    Qd::s32 i = sndStartInstance(sampleId, volume, category, false);
    if (i >= 0) {
        g_player.pool[i].voice.positioned = 1;
        // Placed before the start, so the sound does not begin with levels from another position.
        sndPositionVoice(g_player.pool[i].voice, x, y, z);
        startRecord(g_player.pool[i]);
    }
    return refTo(i);
}

SoundInstanceRef sndPlayDefault(Qd::s32 sampleId) { return sndPlay(sampleId, 1.0f, 0, false); }

// Searches the whole pool from record 0, so the last six records are used only when all others are
// taken. The sample loops whatever its path says, and category 2 puts it under ducking.
SoundInstanceRef sndPlayVoice(Qd::s32 sampleId) {
    const Qd::s32 i = sndFindFreeInstance(0, kSoundPoolSize);
    if (i < 0)
        return SoundInstanceRef();
    SoundInstance& r = g_player.pool[i];
    r.category = 2;
    r.sampleId = sampleId;
    if (!prepareVoice(r, sampleId, true))
        return SoundInstanceRef();
    r.volume = r.targetVolume = 1.0f;
    r.stopped = r.paused = r.stopAtFadeEnd = 0;
    applyVolume(r);
    startRecord(r);
    return refTo(i);
}

SoundInstanceRef sndPlayCategory0(Qd::s32 id, float volume) { return sndPlay(id, volume, 0, false); }
SoundInstanceRef sndPlayCategory1(Qd::s32 id, float volume) { return sndPlay(id, volume, 1, false); }
SoundInstanceRef sndPlayPositionedCategory0(Qd::s32 id, float volume, float x, float y, float z) {
    return sndPlayPositioned(id, volume, 0, x, y, z);
}
SoundInstanceRef sndPlayPositionedCategory1(Qd::s32 id, float volume, float x, float y, float z) {
    return sndPlayPositioned(id, volume, 1, x, y, z);
}

bool sndIsPlaying(const SoundInstanceRef& ref) {
    SoundInstance* r = ref.get();
    return r && r->voice.voice && r->voice.state == 1 && hasQueuedBuffers(r->voice);
}

// The stopped mark keeps sndResumeAll and sndUnsuspendAll from starting the sound again. The
// reference keeps its count, so the record is not reused until that is released.
void sndStopInstance(const SoundInstanceRef& ref) {
    if (SoundInstance* r = ref.get()) {
        stopWith(*r, 0);
        r->stopped = 1;
    }
}

void sndReleaseInstance(SoundInstanceRef& ref) { ref.release(); }

void sndPauseCategory(Qd::s32 c) {
    if (!g_player.pool)
        return;
    // Ends at record 34, so GUI sounds and those in the last six records play on.
    for (Qd::s32 i = 0; i < kSoundNormalEnd; ++i) {
        SoundInstance& r = g_player.pool[i];
        if (r.category != c)
            continue;
        stopWith(r, 2);
        // The mark keeps the record from being claimed or losing its category while paused, even
        // when no reference is held.
        r.paused = 1;
    }
}

void sndStopPausedCategory(Qd::s32 c) {
    if (!g_player.pool)
        return;
    for (Qd::s32 i = 0; i < kSoundNormalEnd; ++i) {
        SoundInstance& r = g_player.pool[i];
        if (r.category != c || !r.paused)
            continue;
        stopWith(r, 0);
        r.paused = 0;
        // Without a category, later pause and volume calls no longer match this record.
        r.category = kSoundNoCategory;
    }
}

void sndResumeAll() {
    if (!g_player.pool)
        return;
    for (Qd::s32 i = 0; i < kSoundNormalEnd; ++i) {
        SoundInstance& r = g_player.pool[i];
        if (!r.paused)
            continue;
        // A sound stopped during the pause stays silent, but its pause mark is cleared all the
        // same.
        if (!r.stopped && r.voice.voice)
            startRecord(r);
        r.paused = 0;
    }
}

void sndSetCategoryVolume(Qd::s32 c, float v) {
    if (c < 0 || c > 2)
        return;
    g_player.categoryVolume[c] = v;
    if (!g_player.pool)
        return;
    // Covers the whole pool, unlike the pause functions, so GUI and music-only records follow the
    // volume too. The value is stored even before the pool exists.
    for (Qd::s32 i = 0; i < kSoundPoolSize; ++i)
        if (g_player.pool[i].category == c)
            applyVolume(g_player.pool[i]);
}

float sndCategoryVolume(Qd::s32 c) { return c >= 0 && c <= 2 ? g_player.categoryVolume[c] : 0.0f; }

// The record must belong to the pool; the pointer difference means nothing for any other.
Qd::s32 sndInstanceIndex(const SoundInstance* record) {
    return g_player.pool && record ? static_cast<Qd::s32>(record - g_player.pool) : -1;
}

// Stops voices across the whole pool and leaves the paused marks alone, so sndUnsuspendAll can
// tell suspended sounds from paused ones.
void sndSuspendAll() {
    if (g_player.pool)
        for (Qd::s32 i = 0; i < kSoundPoolSize; ++i)
            if (g_player.pool[i].voice.voice)
                stopWith(g_player.pool[i], 2);
    g_player.blocked = 1;
}

void sndUnsuspendAll() {
    if (g_player.pool)
        for (Qd::s32 i = 0; i < kSoundPoolSize; ++i) {
            SoundInstance& r = g_player.pool[i];
            // Sounds of a paused category wait for sndResumeAll, and stopped ones are not revived.
            if (r.voice.voice && !r.paused && !r.stopped)
                startRecord(r);
        }
    g_player.blocked = 0;
}

bool sndIsSuspended() { return g_player.blocked != 0; }

// The same test as sndFindFreeInstance, without claiming. It counts the whole pool, so with
// records 0 to 33 busy it can still return 10 while a normal play fails.
Qd::s32 sndCountFreeInstances() {
    if (!g_player.pool || g_player.blocked)
        return 0;
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < kSoundPoolSize; ++i) {
        SoundInstance& r = g_player.pool[i];
        const bool idle = !r.voice.voice || r.voice.state == 0 || !hasQueuedBuffers(r.voice);
        if (idle && r.useCount == 0 && !r.paused)
            ++n;
    }
    return n;
}

// Does not touch the use count; the pointer is good until sndShutdown deletes the pool.
SoundInstance* sndInstanceAt(Qd::s32 index) {
    return g_player.pool && index >= 0 && index < kSoundPoolSize ? &g_player.pool[index] : nullptr;
}
