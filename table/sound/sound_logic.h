// The table's sound logic: samples with a repeat limit, the voice-over
// family that shares one voice slot per table, sample interfaces and sound
// groups, positioned play, sound instances and the jukebox.
#pragma once
#include "logic/core/engine.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/text_providers.h"
#include "table/balls/ball_services.h"
#include "logic/table/table_parts.h"
#include "table/sound/sound_player.h"

#include <vector>

class TableSounds;

// "SampleBase": a sample name resolved to a sample id, a volume and a repeat
// limit; every other sound object plays through it. A material descriptor's
// contact and rolling sounds name sample objects: their sample id is what
// the physics plays.
class SampleBase : public GLTarget, public BallSoundSample, public GLTableSample {
public:
    static const GLTypeDescriptor* getType();

    float LastPlayed = 0.0f;
    bool skipTest = false;
    GLStr sample;
    float vol = 1.0f;
    float maxRepeat = 0.0f;
    Qd::s32* sampleIdField = nullptr;

    ~SampleBase() override;

    void bindResources() override;
    void beforeSnapshotWrite() override;
    void afterSnapshotWrite() override;
    bool afterSnapshotRead() override;
    void reset() override;

    virtual bool canPlay() { return true; }
    virtual SoundInstanceRef playSound() { return SoundInstanceRef(); }
    // At the world position of a table node.
    virtual SoundInstanceRef playSoundAt(const GLStr& node) { return SoundInstanceRef(); }
    // A plain SampleBase is not offered to the sound test.
    virtual bool isExcludedFromSoundTest() { return true; }

    // ---- BallSoundSample
    Qd::s32 sampleId() const override { return sampleIdField ? *sampleIdField : -1; }
    void playAtNode(const GLStr& node) override { playSoundAt(node); }
    // ---- GLTableSample
    Qd::s32 sampleNumber() const override { return sampleId(); }

    float tableTime() const;
    bool repeatAllows() const { return tableTime() - LastPlayed >= maxRepeat; }

    static Qd::s32 sigPlayCheckResult;

protected:
    void fnPlayCheck();
    void fnPlay();

private:
    // The running table's stamp while a snapshot holds the relative one.
    float liveLastPlayed_ = 0.0f;
};

GL_OBJECT_PVP(GLObjectPVPSampleBase, SampleBase, "SampleBase");

// "Sample": an ordinary table sound, played in the table's category (efx: listed
// by the operator's sound test).
class Sample : public SampleBase {
public:
    static const GLTypeDescriptor* getType();
    bool efx = true;

    bool canPlay() override { return repeatAllows(); }
    SoundInstanceRef playSound() override;
    SoundInstanceRef playSoundAt(const GLStr& node) override;
    bool isExcludedFromSoundTest() override { return !efx; }
};

// "DirectPositionedSoundBase": a voice-over that waits for the table's voice
// slot; a plain one never sounds.
class DirectPositionedSoundBase : public SampleBase {
public:
    static const GLTypeDescriptor* getType();
    float maxTimeOut = 2.0f;

    bool canPlay() override;
    SoundInstanceRef playSound() override { return SoundInstanceRef(); }
    bool isExcludedFromSoundTest() override { return false; }
    // True when the caller may start its voice now; otherwise the request
    // may have been queued.
    virtual bool requestVoice();

    // The table's queue step, once per logic frame.
    static void processQueue(GLEngine* table);

protected:
    SoundInstanceRef startVoice(SoundInstanceRef ref);
};

class VoiceOver : public DirectPositionedSoundBase {
public:
    static const GLTypeDescriptor* getType();
    SoundInstanceRef playSound() override;
};

class DirectPositionedSound : public DirectPositionedSoundBase {
public:
    static const GLTypeDescriptor* getType();
    // The eight channel levels: stored and saved, not used by the start.
    float l0 = 1.0f, l1 = 1.0f, l2 = 1.0f, l3 = 0.0f, l4 = 0.0f, l5 = 0.0f, l6 = 0.0f, l7 = 0.0f;
    // Full volume whatever vol says.
    SoundInstanceRef playSound() override;
};

// "SampleInterface": holds the sound it started; on processing list 3 it
// starts the sample again once after it has ended.
class SampleInterface : public GLProcessableTarget<3> {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    SampleBase* sample = nullptr;
    bool forceInstance = false;
    SoundInstanceRef held;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    void onStart() override;
    void reset() override;
    void process(float dt) override;

    void play();
    void stop();
    void playLooped();
    void playCheck();

    static Qd::s32 sigPlayCheckResult;

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};

// "GrouppedSampleInterface": one request per sound group and frame wins by
// priority; the table's group flush plays the winners.
class GrouppedSampleInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    SampleBase* sample = nullptr;
    Qd::s64 soundGroup = INT64_MIN;
    Qd::s64 priority = INT64_MIN;

    void onStart() override;
    void play();
    void playCheck();

    static Qd::s32 sigNotPlay, sigPlayCheckResult;
};

// The table's group flush: plays each group's winner in group order and
// empties the slots.
void soundGroupFlush(GLEngine* table);

// "PositionedPlay": a sample at a named node of the table model.
class PositionedPlay : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    SampleBase* sample = nullptr;
    GLStr geometry;
    bool nodeFound = false;

    void attach() override;
    void play();
};

// "SfxInstance": a held reference to a playing sound.
class GLSfxInstance : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    SoundInstanceRef held;

    void set(const SoundInstanceRef* value);
    void stop();

    static Qd::s32 sigChanged;
};

// "JukeBox": switches the table's requested music to its sample and back.
class JukeBox : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    SampleBase* sample = nullptr;

    void play();
    void restore();
};

// The table's sound side, made by the table factory in place of the bare
// lamps and sound part: the voice-over slot and queue, the sound groups and
// the requested music.
struct VoiceOverRequest {
    DirectPositionedSoundBase* object = nullptr;
    float time = 0.0f;
};

class TableSounds : public GLTableLamps {
public:
    static constexpr Qd::s32 MaxQueuedVoices = 5;
    explicit TableSounds(GLTable* table) : owner(table) { voiceQueue.reserve(MaxQueuedVoices); }
    ~TableSounds() override;
    GLTable* owner;

    // At table start: the table's own music ("music" of its packages).
    void attachAll() override;
    void updatePositionedSounds() override;
    // The voice-over queue, then the table music.
    void processVoiceQueue() override;
    // The table's music follows the requested music: its own music fades in
    // (started when silent) and a jukebox track fades out and stops, or the
    // own music fades to silence and the requested track plays. Fades run
    // at 2.0 per second.
    void musicStep();

    SoundInstanceRef currentVoice;
    std::vector<VoiceOverRequest> voiceQueue;
    std::vector<GrouppedSampleInterface*> groupSlots;
    // -1: the table's own music; else a jukebox sample id.
    Qd::s32 requestedMusic = -1;
    Qd::s32 ownMusicId = -1;
    SoundInstanceRef ownMusic;
    SoundInstanceRef track;
    Qd::s32 trackId = -1;
};

// The sound side of an object's table; null when its table has none.
TableSounds* glTableSounds(const GLTarget* object);
TableSounds* glTableSounds(GLEngine* engine);
