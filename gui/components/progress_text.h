// The in-game progress texts: a two-line text in an "InfoText" node and a
// bar drawn by the "Anim" node (its time stands for the fraction reached).
// One player: the running challenge, else the player's own best on the
// table. Split screen: the opponent to overtake, else the match's limit.
// Hot seat: the next player to overtake. The texts read the running game
// through cInGameProgressSource, which table play installs.
#pragma once
#include "gui/components/progress_text_format.h"
#include "gui/framework/component.h"

#include <string>

struct ChallengeProgressText;

// What the progress texts read of the running table play.
class cInGameProgressSource {
public:
    virtual ~cInGameProgressSource() = default;
    // The player's best on the table (the first word of its record in the
    // profile's tables section; the record is marked changed).
    virtual Qd::s64 ReadOwnBest() = 0;
    // The play table's challenge record; null without one.
    virtual const ChallengeProgressText* Challenge() = 0;
    // The table's ball manager.
    virtual Qd::s64 HighestScore() = 0;
    virtual Qd::s32 CurrentPlayer() = 0;
    virtual Qd::s32 PlayerCount() = 0;
    // The live score of the current player, the stored one of another, 0
    // beyond the player count.
    virtual Qd::s64 PlayerScore(Qd::s32 player) = 0;
    // The play table's hot-seat flag and score total.
    virtual bool HotSeat() = 0;
    virtual Qd::s64 ScoreTotal() = 0;
    // The multiplayer metagame (split screen): its limit (points, or a
    // negated time limit in seconds), players, names and time left.
    virtual Qd::s64 MetaLimit() = 0;
    virtual Qd::s32 MetaPlayerCount() = 0;
    virtual Qd::s64 MetaPlayerScore(Qd::s32 i) = 0;
    virtual std::string MetaPlayerName(Qd::s32 i) = 0;
    virtual float MetaRemainingTime() = 0;
};

// The source the texts bind at Init (not owned; null: none runs).
void guiSetInGameProgressSource(cInGameProgressSource* source);
cInGameProgressSource* guiInGameProgressSource();

class cInGameProgressTextBase : public cBasicGUIComponent {
public:
    using cBasicGUIComponent::cBasicGUIComponent;
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override;
    void Rebind() override { BindNodes(); }
    void BindNodes();
    // The bar: moves toward the fraction (at once: jumps there).
    void SetProgress(double fraction, bool atOnce);
    void SetText(Qd::PureUcs2 text);
    // The bar's current fraction.
    float Progress() const;

    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner infoText;
    cInGameProgressSource* source = nullptr;
    tComposedText text;
};

class cInGameProgressText : public cInGameProgressTextBase {
public:
    enum Mode : Qd::u8 { Attempting = 0, Challenge = 1, Beaten = 2, NothingShown = 255 };

    cInGameProgressText() = default;
    cInGameProgressText(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cInGameProgressTextBase(group, movie, path, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnGroupStart() override { Init(); }
    void Init();
    void Activate() override;
    void Update(float) override { Refresh(false); }
    void Refresh(bool atOnce);

    Qd::u8 mode = NothingShown;
    Qd::s64 ownBest = 0;
    Qd::s64 shownScore = 0;
    Qd::s32 shownRevision = -1;
};

class cInGameSSProgressText : public cInGameProgressTextBase {
public:
    cInGameSSProgressText() = default;
    cInGameSSProgressText(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                          Qd::s32 ownPlayer)
        : cInGameProgressTextBase(group, movie, path, id), ownPlayer(ownPlayer)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnGroupStart() override { Init(); }
    void Init();
    void Activate() override;
    void Update(float) override;
    void FindTarget();
    void Redraw(bool atOnce);

    Qd::s32 targetPlayer = -1;
    Qd::s64 targetScore = 0;
    Qd::s32 limit = 0;
    Qd::s32 remainingSeconds = 0;
    Qd::s32 ownPlayer = 0;
    Qd::s64 ownScore = 0;
};

class cInGameHSProgressText : public cInGameProgressTextBase {
public:
    cInGameHSProgressText() = default;
    cInGameHSProgressText(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cInGameProgressTextBase(group, movie, path, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnGroupStart() override { Init(); }
    void Init();
    void Activate() override;
    void Update(float) override;
    void LoadPlayer(bool atOnce);
    void FindTarget();
    void Redraw(bool atOnce);
    void Clear();

    Qd::s32 currentPlayer = -1;
    Qd::s64 score = 0;
    Qd::u8 hotSeat = 0;
    Qd::s32 targetPlayer = -1;
    Qd::s64 targetScore = 0;
};
