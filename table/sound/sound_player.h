// The sound player: a bank of samples by id, a fixed pool of 44 sound
// records, three volume categories (0 effects, 1 physics, 2 music) and the
// package prefixes sample names are looked up in. Free functions over one
// player of the program; everything but the two load operations runs on
// the main thread.
#pragma once
#include "engine/core/types.h"
#include "table/sound/sound_output.h"

#include <memory>
#include <string>

namespace Qd {
class FileSystem;
class OsAudioEngine;
struct LoadableSimpleWav;
} // namespace Qd

constexpr Qd::s32 kSoundPoolSize = 44;
constexpr Qd::s32 kSoundGuiRecords = 4;
constexpr Qd::s32 kSoundMusicOnlyRecords = 6;
constexpr Qd::s32 kSoundNormalEnd = kSoundPoolSize - kSoundGuiRecords - kSoundMusicOnlyRecords; // 34
constexpr Qd::s32 kSoundNoCategory = 3;

struct SoundInstance {
    Qd::u32 useCount = 0;
    Qd::s32 category = kSoundNoCategory;
    Qd::s32 sampleId = -1;
    float volume = 0.0f;
    float targetVolume = 0.0f;
    float fadeRate = 0.0f;
    Qd::u8 stopped = 1;
    Qd::u8 paused = 0;
    Qd::u8 stopAtFadeEnd = 0;
    SoundVoice voice;
};

// A counted reference to a pool record; null is no sound.
class SoundInstanceRef {
public:
    SoundInstanceRef() = default;
    // Adopts a record whose count of 1 the caller already holds.
    static SoundInstanceRef adopt(SoundInstance* record) {
        SoundInstanceRef r;
        r.record_ = record;
        return r;
    }
    SoundInstanceRef(const SoundInstanceRef& o) : record_(o.record_) {
        if (record_)
            ++record_->useCount;
    }
    SoundInstanceRef(SoundInstanceRef&& o) noexcept : record_(o.record_) { o.record_ = nullptr; }
    SoundInstanceRef& operator=(const SoundInstanceRef& o) {
        SoundInstanceRef copy(o);
        swap(copy);
        return *this;
    }
    SoundInstanceRef& operator=(SoundInstanceRef&& o) noexcept {
        SoundInstanceRef moved(std::move(o));
        swap(moved);
        return *this;
    }
    ~SoundInstanceRef() { release(); }
    void release() {
        if (record_ && record_->useCount > 0)
            --record_->useCount;
        record_ = nullptr;
    }
    void swap(SoundInstanceRef& o) noexcept {
        SoundInstance* t = record_;
        record_ = o.record_;
        o.record_ = t;
    }
    SoundInstance* get() const { return record_; }
    // Hands the count to the caller, who gives it back by hand.
    SoundInstance* detach() {
        SoundInstance* r = record_;
        record_ = nullptr;
        return r;
    }
    explicit operator bool() const { return record_ != nullptr; }
    SoundInstance* operator->() const { return record_; }
    bool operator==(const SoundInstanceRef& o) const { return record_ == o.record_; }

private:
    SoundInstance* record_ = nullptr;
};

// Start-up: the engine (null: no sound output, every play fails quietly)
// and the pool. volumes: the profile's three category volumes, or null.
void sndInit(std::unique_ptr<Qd::OsAudioEngine> engine, const float* volumes = nullptr);
void sndShutdown();
void sndUpdate(float dt);

void sndRegisterPackage(const std::string& prefix);
void sndUnregisterPackage(const std::string& prefix);
// The existence test of sample paths; null: the program's default file
// system. Samples are loaded through the same file system.
void sndSetFileSystem(Qd::FileSystem* files);

// How a new bank entry's sample is loaded. Without a queue the sample loads
// at once on the calling thread; with one, the queue's owner loads it later
// through sndLoadQueuedSample.
class SoundLoadQueue {
public:
    virtual ~SoundLoadQueue() = default;
    virtual void queueSample(Qd::s32 id, const std::string& path) = 0;
};
void sndSetLoadQueue(SoundLoadQueue* queue);
// Loads a queued entry (any thread); false when it stays empty.
bool sndLoadQueuedSample(Qd::s32 id);

// The resolved path of a name, empty when not found.
std::string sndResolveSamplePath(const std::string& name);
Qd::s32 sndFindOrLoadSample(bool releaseWithTable, Qd::s32 notFound, const std::string& name);
Qd::s32 sndLoadSampleFrom(Qd::FileSystem& files, bool releaseWithTable, const std::string& name);
Qd::s32 sndFindSample(const std::string& path);
// The stored path of an entry, empty when none.
std::string sndSamplePath(Qd::s32 id);
// True once the entry's data is loaded (a sample that failed stays false).
bool sndSampleReady(Qd::s32 id);
void sndReleaseUnusedSamples();
void sndReleaseSample(Qd::s32 id);

Qd::s32 sndFindFreeInstance(Qd::s32 first, Qd::s32 end);
Qd::s32 sndStartInstance(Qd::s32 sampleId, float volume, Qd::s32 category, bool guiRange);
SoundInstanceRef sndPlay(Qd::s32 sampleId, float volume, Qd::s32 category, bool guiRange);
SoundInstanceRef sndPlayPositioned(Qd::s32 sampleId, float volume, Qd::s32 category, float x, float y, float z);
SoundInstanceRef sndPlayDefault(Qd::s32 sampleId);
SoundInstanceRef sndPlayVoice(Qd::s32 sampleId);
SoundInstanceRef sndPlayCategory0(Qd::s32 sampleId, float volume);
SoundInstanceRef sndPlayCategory1(Qd::s32 sampleId, float volume);
SoundInstanceRef sndPlayPositionedCategory0(Qd::s32 sampleId, float volume, float x, float y, float z);
SoundInstanceRef sndPlayPositionedCategory1(Qd::s32 sampleId, float volume, float x, float y, float z);

bool sndIsPlaying(const SoundInstanceRef& ref);
void sndStopInstance(const SoundInstanceRef& ref);
void sndReleaseInstance(SoundInstanceRef& ref);
void sndPauseCategory(Qd::s32 category);
void sndStopPausedCategory(Qd::s32 category);
void sndResumeAll();
void sndSetCategoryVolume(Qd::s32 category, float volume);
float sndCategoryVolume(Qd::s32 category);
Qd::s32 sndInstanceIndex(const SoundInstance* record);
void sndSuspendAll();
void sndUnsuspendAll();
bool sndIsSuspended();
Qd::s32 sndCountFreeInstances();

// The pool record at an index (tests and the physics' sound service).
SoundInstance* sndInstanceAt(Qd::s32 index);
