// The multiplayer labels over the played table ("cMetaGameInfoLayer"): the
// metagame's penalty and its score or time limit, shown while the HUD is.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"

#include <limits>
#include <string>

class cMetaGameInfoLayer : public cTEVGUILayer {
public:
    // What the labels read of the game.
    class Source {
    public:
        virtual ~Source() = default;
        // The table's metagame is present and running.
        virtual bool MetaGameRunning() = 0;
        virtual Qd::s64 PenaltyScore() = 0;
        // Negative: a time-limit game.
        virtual Qd::s64 ScoreLimit() = 0;
        virtual float RemainingSeconds() = 0;
        // The display settings word and the table's two display flags.
        virtual Qd::u16 DisplaySettings() = 0;
        virtual bool DisplayFlag(Qd::s32 which) = 0;
        // A localised text by id (a missing id gives the table's fallback).
        virtual std::u16string Text(const char* id) = 0;
    };

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Shutdown() override { shown = false; }
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float dt) override;
    bool IsActive() override { return shown; }
    bool AcceptsInput() override { return false; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void SetMenuObject(cTEVMenuObject*) override {}

    void SetSource(Source* s) { source = s; }
    // The parameter holder's second event (the HUD shows) and its first.
    void ShowInfo();
    void HideInfo() { shown = false; }
    void UpdateTexts();

    // "text" with its first "%n" replaced by the argument.
    static std::u16string Format(const std::u16string& text, const std::u16string& arg);
    // The remaining time as minutes and seconds, each at least two digits.
    static std::u16string MinutesSeconds(Qd::s32 seconds);

    bool shown = false;
    bool allowed = false;
    bool visible = false;
    bool textsSet = false;
    bool labelsStopped = false;
    Qd::s32 lastSeconds = std::numeric_limits<Qd::s32>::max();
    // Label 0 "Root.MultiplayPenalty", label 1 "Root.MultiplayGoal".
    std::u16string labels[2];

private:
    bool Visible();
    Source* source = nullptr;
};
