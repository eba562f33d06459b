// The in-game HUD's on-screen touch button: a plane ("Icon") showing the
// table's icon for one on-screen button slot, a highlight ("Selection"), a
// hit area ("Area") and its in/loop/out animation ("Anim"). A press holds
// the first player's A bit for as long as the pressing finger stays down.
#pragma once
#include "gui/components/nav_component.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/texture.h"
#include "logic/table/gl_table.h"

#include <string>

class cInGamePlaneButton : public tBasicTouchComponent<tBasicTouchNode<cInGamePlaneButton>>,
                           public GUI::cInGameSlotButton {
public:
    enum AnimState : Qd::s32 { AnimIdle = 0, AnimIn = 1, AnimLoop = 2, AnimOut = 3 };
    static constexpr size_t kMaxIconName = 1024;

    cInGamePlaneButton();
    cInGamePlaneButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cInGamePlaneButton() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;

    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;

    // The slot to show; applied at once while active, else at Activate.
    void SetPendingSlot(const OSBButtonState& slot) override;
    // The folder of the played table (with its trailing separator): the
    // custom icons are read from its "meta/custom_icons/".
    void SetTableFolder(std::string folder) { tableFolder = std::move(folder); }

    cGUIQDMovieNodeOwner icon, selection, area, anim;
    cGUIQDTexture iconTexture;
    std::string iconName; // the file the icon was last loaded from
    OSBButtonState shownSlot, pendingSlot;
    Qd::s32 inputMapping = 1; // 0 none, 1 clears the second axis, 2 the first
    Qd::s32 clipIn = -1, clipOut = -1, clipLoop = -1;
    Qd::u8 pressed = 0;
    Qd::s32 pressingPointer = -1;
    Qd::s32 animState = AnimIdle;

private:
    void ApplySlot();
    void LoadIcon(const std::string& name);
    void PlayClip(Qd::s32 clip, bool loop);
    bool ClipPlaying() const;
    bool PointerDown(Qd::s32 touchId) const;
    void Press(Qd::s32 touchId);
    void Release();
    std::string tableFolder;
};
