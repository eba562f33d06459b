// KVLInterface: the game's host interface for table logic. Its table-facing
// half: the free-view control method, the permission to translate, table
// texts in the current language and in English (the table text lists that
// the table play flow loads, table/util/text_list.h), and the play statistics
// reported at the start and end of games. The profile, the input record
// and the statistics service are reached through KVLGameServices.
#pragma once
#include "logic/core/gl_interface.h"

#include <array>
#include <string>
#include <string_view>

struct GLSchemaDigest;

// The game's play-statistics service.
class KVLStatistics {
public:
    virtual ~KVLStatistics() = default;
    virtual void countGameStart(Qd::s32 language, Qd::s32 playMode, Qd::s32 preset, bool defaultControls,
                                Qd::s32 audioState, bool portrait) = 0;
    // marker 0: game over; 2: left unfinished (no score or time ranges).
    virtual void countGameResult(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 preset, Qd::s32 marker, Qd::s64 score,
                                 Qd::s32 secondsA, Qd::s32 secondsB) = 0;
    virtual void increment(const char* stat) = 0;
};

// What the host interface reads of the rest of the game: the profile's
// control, keyboard and sound sections, the current player's input record,
// the display's rotation, and the statistics service, which it creates on
// first use.
class KVLGameServices {
public:
    static constexpr Qd::s32 KeyBindings = 9;
    virtual ~KVLGameServices() = default;
    // Made once, on the first report; the services keep ownership.
    virtual KVLStatistics* createStatistics() = 0;
    virtual bool controlsAtDefault() = 0;
    virtual std::array<Qd::u8, KeyBindings> keyBindings() = 0;
    virtual std::array<float, 3> soundVolumes() = 0;
    virtual bool soundAtDefault() = 0;
    // The second byte of the current player's input record.
    virtual Qd::u8 freeViewFlag() = 0;
    // Quarter turns of the current player's input record and of the display.
    virtual Qd::s32 inputRotation() = 0;
    virtual Qd::s32 displayRotation() = 0;
};

class KVLInterface : public GLInterface {
public:
    // The key of a default keyboard, binding by binding.
    static constexpr std::array<Qd::u8, KVLGameServices::KeyBindings> DefaultKeys = {0x10, 0x12, 0x2D, 0x2E, 0x11,
                                                                                    0x13, 0x26, 0x0F, 0x32};
    // A 16-bit key is looked up in UTF-8 of at most this many bytes.
    static constexpr Qd::s32 KeyBytes = 1024;

    explicit KVLInterface(KVLGameServices* services = nullptr) : services_(services) {}
    void setServices(KVLGameServices* services) { services_ = services; }

    // 1 when the input record's free-view flag is set, else 0.
    int freeViewControlMethod() override;
    bool translationAllowed() override;
    void precacheText(Qd::PureString key) override;
    void precacheTextUcs2(Qd::PureUcs2 key) override;
    GLUcs2 text(Qd::PureString key, bool literal) override;
    GLUcs2 textUcs2(Qd::PureUcs2 key, bool literal) override;
    GLUcs2 literalText(Qd::PureString key) override;
    GLUcs2 literalTextUcs2(Qd::PureUcs2 key) override;
    void dotMatrixStyleChanged(int player) override {}

    // ---- Play reports of the table engine.
    virtual void reportGameStarted(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 meanPresetLevel, Qd::s32 presetIndex,
                                   Qd::s32 playerCount, const GLStr& languageCode);
    virtual void reportGameEnded();
    virtual void reportGameOver(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 meanPresetLevel, Qd::s32 presetIndex,
                                Qd::s64 score, float durationA, float durationB);
    virtual void reportGameLeft(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 meanPresetLevel, Qd::s32 presetIndex,
                                Qd::s64 score, float durationA, float durationB);
    virtual void reportSimulationRunning() {}
    virtual void reportSimulationStopped() {}
    virtual void reportGameSaved(Qd::s32 tableId, Qd::s64 score, float time, const GLSchemaDigest& digest);
    virtual void reportGameLoaded(Qd::s32 tableId, Qd::s64 score, float time, const GLSchemaDigest& digest);

    // The statistics service, created on the first request; null without
    // game services.
    KVLStatistics* statistics();

private:
    void countResult(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 presetIndex, Qd::s32 marker, Qd::s64 score,
                     float durationA, float durationB);

    KVLGameServices* services_;
    KVLStatistics* statistics_ = nullptr;
    bool statisticsMade_ = false;
};

// Whole seconds of a duration: 0.5 and up rounds up.
Qd::s32 kvlWholeSeconds(float seconds);

// What the game's host interface reads: the input layer's settings and the
// current player's record, and the shell's display rotation. There is no
// statistics service and no profile sound section yet: no statistics are
// made, and the sound volumes are the profile's defaults.
class AppHostServices : public KVLGameServices {
public:
    KVLStatistics* createStatistics() override { return nullptr; }
    bool controlsAtDefault() override;
    std::array<Qd::u8, KeyBindings> keyBindings() override;
    std::array<float, 3> soundVolumes() override { return {1.0f, 1.0f, 1.0f}; }
    bool soundAtDefault() override { return true; }
    Qd::u8 freeViewFlag() override;
    Qd::s32 inputRotation() override;
    Qd::s32 displayRotation() override;
};
// The game's services of its host interface.
AppHostServices& appHostServices();

// Creates the process-wide host interface once and runs its start hook; a
// host that exists already gets the services when they are given.
KVLInterface* appCreateHostInterface(KVLGameServices* services = nullptr);
