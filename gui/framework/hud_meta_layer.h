// The multiplayer labels over the played table ("cMetaGameInfoLayer"): the
// metagame's penalty and its score or time limit, shown while the HUD is.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/game_layer.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/movie.h"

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
        // False: the game keeps no penalty, and its label is left out.
        virtual bool KeepsPenalty() { return true; }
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
    ~cMetaGameInfoLayer() override;

    // Unsubscribes from the HUD events and deactivates the movie.
    void Shutdown() override;
    // The movie "meta_game_gui.cfg" into the render list the labels are
    // drawn with (the played table's HUD list); nothing without one.
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet& resources) override;
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    // Prepares the movie, binds the two labels and follows the parameter
    // holder's HUD events (shown: ShowInfo, hidden: HideInfo).
    void Start() override;
    void Update(float dt) override;
    bool IsActive() override { return shown; }
    bool AcceptsInput() override { return false; }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void SetMenuObject(cTEVMenuObject*) override {}

    void SetSource(Source* s) { source = s; }
    void SetRenderList(Qd::Fp::RenderList* list) { renderList = list; }
    // The parameter holder's second event (the HUD shows) and its first.
    void ShowInfo();
    void HideInfo();
    void UpdateTexts();
    cGUIQDMovie* Movie() const { return movie.Get(); }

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
    // Label 0 "Root.MultiplayPenalty" (empty when the game keeps no
    // penalty), label 1 "Root.MultiplayGoal".
    std::u16string labels[2];

    // The labels' nodes; the texts they were last laid out with.
    cGUIQDMovieNodeOwner labelNodes[2];
    std::u16string shownLabels[2];

private:
    bool Visible();
    void ShowLabels(bool on);
    void WriteLabels();
    Source* source = nullptr;
    Qd::Fp::RenderList* renderList = nullptr;
    cGUIQDMovieRef movie;
    bool subscribed = false;
};
