// The info panes besides the leaderboard pane: the description of the
// focused table, the challenge (the friend to beat on the focused table's
// friends' board) and the king (the friend with the best super score).
// The challenge and king panes show the player's avatar through a shared
// base with three text labels. Main thread only.
#pragma once
#include "game/menus/info_pane.h"
#include "game/meta/friends_boards.h"
#include "gui/framework/texture.h"

#include <string>

class cSimpleLabelComponent;

class cDescriptionPane : public cMETROInfoPane {
public:
    cDescriptionPane();
    ~cDescriptionPane() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void BindNodes() override;
    void OnEntered() override;
    void OnLeft() override;
    void UpdateForTable(bool online, Qd::s32 tableId, Qd::s32 tableIndex) override;
    void OnOpened() override;
    void SetContentAlpha(float alpha) override;
    void UpdateIcon();
    static void OnCatalogueChanged(void* pane);

    Qd::s32 tableId = -1;
    cGUIQDMovieNodeOwner iconContent;
    cGUIQDMovieNodeOwner tableName;
    cGUIQDMovieNodeOwner description;
    cGUIQDMovieNodeOwner icon;
    cGUIQDMovieNodeOwner alterIcon;
    cGUIQDTexture tableIcon;
};

class cAvatarBasePane : public cMETROInfoPane {
public:
    enum Kind : Qd::u8 {
        Unset = 0,
        Loading = 1,
        NoFriends = 2,
        FriendToBeat = 3,
        PlayerLeads = 4,
        NotRanked = 5,
        SignedOut = 6,
        Restricted = 7,
    };

    cAvatarBasePane();
    ~cAvatarBasePane() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void BindNodes() override;
    void OnLeft() override;
    void OnClosed() override;
    void SetContentAlpha(float alpha) override;
    // Sign-in changes of the primary player: 2 is a sign-out.
    virtual void OnLoginStateChanged(Qd::s32 kind) {}

    void ShowAvatar();
    void HideAvatar(bool revert);
    void UpdateAvatar();
    void RequestAvatar(const PlatformLib::OnlineID& id);
    void ReleaseAvatar();
    void SetCenterText(const char* textId);
    void SetTopBottomTexts(const std::u16string& top, const std::u16string& bottom);
    void SetNameText(const std::u16string& name);
    void RevertIcons();
    // A sign-out of the player since the last look runs OnLoginStateChanged(2).
    void CheckSignOut();

    Qd::u8 contentVisible = 0;
    Qd::u8 avatarPending = 0;
    Qd::s16 AvatarType = 1;
    cGUIQDTexture avatar;
    cGUIQDMovieNodeOwner icon;
    cGUIQDMovieNodeOwner iconText;
    cGUIQDMovieNodeOwner iconName;
    cGUIQDMovieNodeOwner avatarBG;
    cGUIQDMovieNodeOwner avatarIcon;
    cGUIQDMovieNodeOwner avatarBlack;
    cSimpleLabelComponent* topText = nullptr;
    cSimpleLabelComponent* bottomText = nullptr;
    cSimpleLabelComponent* centerText = nullptr;
    float alpha = -1.0f;
    Qd::u8 wasSignedIn = 0;
};

class cChallengePane : public cAvatarBasePane {
public:
    enum Step : Qd::u8 { Start = 0, WaitData = 1, Chosen = 2, NotPlayable = 64, Offline = 128, Shown = 255 };
    static constexpr float kFirstAge = 300.0f;
    static constexpr float kOpenAge = 30.0f;

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnSetup() override;
    void OnEntered() override;
    void UpdateForTable(bool online, Qd::s32 tableId, Qd::s32 tableIndex) override;
    void OnOpened() override;
    void OnLoginStateChanged(Qd::s32 kind) override;

    void Reset();
    void SetKind(Qd::u8 kind, bool force);
    // Picks the friend to beat from the board's records (best first).
    Qd::u8 ChooseChallenger(const FriendsLBInfoHolder::FriendLBData& data);

    Qd::u8 step = Start;
    Qd::u8 kind = Unset;
    PlatformLib::OnlineID challengerId;
    std::u16string challengerName;
    Qd::s64 challengerScore = 0;
    Qd::s64 pointsNeeded = 0;
    Qd::s32 tableId = -1;
    Qd::s32 leaderboardId = -1;
    float dataTime = 0.0f;
    FriendsLBInfoHolder::NodeRef node;
};

class cDevezezKingPane : public cAvatarBasePane {
public:
    enum Step : Qd::u8 { Start = 0, Offline = 128, Shown = 255 };
    static constexpr Qd::s64 kMillion = 1000000;

    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnSetup() override;
    void OnEntered() override;
    void UpdateForTable(bool online, Qd::s32 tableId, Qd::s32 tableIndex) override;
    void OnOpened() override;
    void OnLoginStateChanged(Qd::s32 kind) override;

    void Reset();
    void SetKind(Qd::u8 kind, bool force);

    Qd::u8 step = Start;
    Qd::u8 kind = Unset;
    Qd::s32 stamp = -1;
    PlatformLib::OnlineID kingId;
    std::u16string kingName;
    Qd::s64 kingScore = 0;
    Qd::s64 pointsNeeded = 0;
};

// Registers the pane classes.
void menuRegisterInfoPaneClasses();
