// The trophy screen: for one table at a time, chosen with a table
// carousel, up to five trophy icons in a row. An icon shows the
// achievement's picture once the player has unlocked it and its default
// picture otherwise; the focused icon's name and, below it, how to earn it
// (locked) or the earned text (unlocked). A table without achievements
// shows the no-trophy text instead of the row.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/components/button.h"
#include "gui/framework/texture.h"

class cDynamicTextComponent;
class cTableSwitchComponent;

class cTrophyIconComponent : public cGUIButtonComponent {
public:
    static constexpr Qd::s32 kMaxTextId = 64;
    // Reported to the group when the icon wants its texts shown.
    static constexpr Qd::s32 kEventShowTexts = 1001;

    cTrophyIconComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                         Qd::s32 slot);
    ~cTrophyIconComponent() override;

    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void BindNodes() override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32) override {}

    // Binds the icon to the achievement of its slot of the catalogue table
    // at that index (-1: none).
    void SetTrophy(Qd::s32 tableIndex);
    Qd::Ucs2 GetNameText() const;
    Qd::Ucs2 GetDescriptionText() const;
    bool HasAchievement() const { return achievement >= 0; }

    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner picture;
    cGUIQDTexture trophyTexture;
    std::string textureName;
    tFixedText<kMaxTextId> nameId;
    tFixedText<kMaxTextId> doneId;
    tFixedText<kMaxTextId> descId;
    Qd::s32 slot = 0;
    Qd::s32 achievement = -1;
    Qd::u32 seenChangeCount = 0;
    Qd::u8 unlocked = 0;

private:
    void ShowDefaultPicture();
    void ShowTrophyPicture();
    void PlayAnim(const char* clip, bool toEnd);
};

class cTrophyScreen : public cDelayedActivationScreen {
public:
    static constexpr Qd::s32 kIcons = 5;
    enum : Qd::s32 { kCarousel = 6, kNameText = 7, kDescText = 8 };
    static constexpr Qd::s32 kApplyDelay = 30;

    cTrophyScreen();
    ~cTrophyScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void BindNodes() override;

    void FillTrophies();
    void UpdateTexts();
    cTrophyIconComponent* Icon(Qd::s32 i) const { return icons[i]; }

    cGUIQDMovieNodeOwner headerAnim;
    cGUIQDMovieNodeOwner carouselAnim;
    cGUIQDMovieNodeOwner noTrophyText;
    Qd::s32 shownTable = -1;
    Qd::s32 tableIndex = -1;
    Qd::s32 textsState = 0;
    Qd::s32 shownTrophies = 0;
    Qd::s32 focusedIcon = 0;
    Qd::s32 applyCountdown = 0;
    cTrophyIconComponent* selected = nullptr;
    cTrophyIconComponent* icons[kIcons] = {};
    cTableSwitchComponent* carousel = nullptr;
    cDynamicTextComponent* nameText = nullptr;
    cDynamicTextComponent* descText = nullptr;
};
