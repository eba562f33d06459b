// The hot-seat screen: two, three or four players for a hot-seat game of
// the current table.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/framework/texture.h"

class cMETROMenuButtonComponent;

class cHotSeatScreen : public cDelayedActivationScreen {
public:
    // The three entries move along their own ring.
    cHotSeatScreen() { UseAutoNav = false; }
    ~cHotSeatScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    void BindNodes() override {}
    // The player count of a button id: 3 for 1, 4 for 2, else 2.
    static Qd::s32 PlayersOf(Qd::s32 id);

    // Each entry's own icon: two, three or four figures.
    static const char* IconName(Qd::s32 id);
    // Puts each icon on its entry; an icon whose cache entry was purged while
    // the screen was away takes it again by name and reads it first.
    void ShowIcons();

    Qd::s32 tableId = -1;
    cMETROMenuButtonComponent* buttons[3] = {};
    cGUIQDTexture icons[3];
};
