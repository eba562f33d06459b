// KVLInterface: the game's host interface for table logic. Its table-facing
// half: the free-view control method, the permission to translate, table
// texts in the current language and in English (the table text lists that
// the table play flow loads, table/util/text_list.h), and the play statistics
// reported at the start and end of games, counted by the play-statistics
// service from the profile's control, keyboard and sound sections. The
// input record and the display's rotation are reached through
// KVLInputServices.
#pragma once
#include "game/meta/profile_game_side.h"
#include "logic/core/gl_interface.h"

#include <array>
#include <string>
#include <string_view>

struct GLSchemaDigest;
class SteamTelemetry;

// What the host interface reads beside the profile: the current player's
// input record and the display's rotation.
class KVLInputServices {
public:
    virtual ~KVLInputServices() = default;
    // The second byte of the current player's input record.
    virtual Qd::u8 freeViewFlag() = 0;
    // Quarter turns of the current player's input record and of the display.
    virtual Qd::s32 inputRotation() = 0;
    virtual Qd::s32 displayRotation() = 0;
};

class KVLInterface : public GLInterface {
public:
    // A 16-bit key is looked up in UTF-8 of at most this many bytes.
    static constexpr Qd::s32 KeyBytes = 1024;

    explicit KVLInterface(KVLInputServices* services = nullptr) : services_(services) {}
    void setServices(KVLInputServices* services) { services_ = services; }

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

    // The play-statistics service, made on the first report.
    SteamTelemetry& statistics();

private:
    void countResult(Qd::s32 tableId, Qd::s32 playMode, Qd::s32 presetIndex, Qd::s32 marker, Qd::s64 score,
                     float durationA, float durationB);

    KVLInputServices* services_;
};

// Whole seconds of a duration: 0.5 and up rounds up.
Qd::s32 kvlWholeSeconds(float seconds);

// What the game's host interface reads: the current player's input record
// and the shell's display rotation.
class AppHostServices : public KVLInputServices {
public:
    Qd::u8 freeViewFlag() override;
    Qd::s32 inputRotation() override;
    Qd::s32 displayRotation() override;
};
// The game's services of its host interface.
AppHostServices& appHostServices();

// The table's game side in the program: the profile's side, with the play
// reports to the host interface's play statistics.
class AppTableGameSide : public ProfileGameSide {
public:
    void gameOverNotification() override;
    void reportGameStart(const GLTableGameReport& report) override;
    void reportGameOver(const GLTableGameReport& report) override;
    void reportGamePlayed(const GLTableGameReport& report) override;
    void reportTableSaved(const GLTableGameReport& report) override;
    void reportTableResumed(const GLTableGameReport& report) override;
    void countShown(const char* screen) override;
};
// The one game side the program's tables are built with.
AppTableGameSide& appTableGameSide();

// Creates the process-wide host interface once and runs its start hook; a
// host that exists already gets the services when they are given.
KVLInterface* appCreateHostInterface(KVLInputServices* services = nullptr);
