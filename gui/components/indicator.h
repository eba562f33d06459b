// The online-state indicator of the Windows 8 style screens: the active
// player's sign-in state as a text ("not signed in", "signing in", or the
// player's name) and the player's avatar, following the online layer.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/nav_component.h"
#include "gui/framework/texture.h"

namespace PlatformLib {
struct OnlineID;
}

class cMETROOnlineStateIndicator : public cBasicNavComponent {
public:
    enum State : Qd::s32 { NotSignedIn = 0, SigningIn = 1, SignedIn = 2 };

    cMETROOnlineStateIndicator() = default;
    cMETROOnlineStateIndicator(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cBasicNavComponent(group, movie, path, id)
    {
    }
    ~cMETROOnlineStateIndicator() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void OnGroupStart() override;
    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Disable() override { flags &= ~Focusable; }
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    bool HitTest(const GUI::sGUITouchEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;

    // The state of the online layer's active player.
    static Qd::s32 OnlineState();
    void SetState(Qd::s32 state);
    void UpdateText();
    void UpdatePicture();
    // What a press asks for: the sign-in (a count until the sign-in manager
    // is reachable from here).
    virtual void RequestSignIn() { ++signInRequests; }

    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() { return GUI::guiNodeRectangle(area.node); }

    // The player's avatar at a size as shared texture data (a counted
    // reference for the caller, empty until the picture has arrived): the
    // program installs the game's avatar cache; with none, no picture.
    using AvatarSource = cGUIQDTextureData* (*)(PlatformLib::OnlineID player, Qd::s32 sizeKind);
    static AvatarSource avatarSource;

    cGUIQDMovieNodeOwner picture, text, area, textArea, selection;
    cGUIQDTexture avatar;
    Qd::s32 state = NotSignedIn;
    Qd::s32 signInRequests = 0;
    tTEVAutoNavInterface<cMETROOnlineStateIndicator> autoNav{this};

private:
    bool MovieActive() const;
    bool RayHits(const cGUIQDMovieNodeOwner& node, const float origin[3], const float direction[3]) const;
};
