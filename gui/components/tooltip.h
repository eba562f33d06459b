// The tooltip box: one localised text at a time, brought in and taken out
// by clips; a new text waits until the old one has gone out. Built in code
// by a screen that has a tooltip movie (no class registration).
#pragma once
#include "gui/components/chooser.h"
#include "gui/framework/component.h"

class cCTRTooltipComponent : public cBasicGUIComponent {
public:
    enum State : Qd::s32 { Hidden = 0, Showing = 1, Shown = 2, Hiding = 3 };
    static constexpr Qd::s32 kTextPriority = 115;

    cCTRTooltipComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cBasicGUIComponent(group, movie, path, id)
    {
    }
    void OnGroupStart() override { Init(); }
    void Init();
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Rebind() override { BindNodes(); }
    void BindNodes();

    // Text ids longer than 64 bytes are cut there.
    void Show(Qd::PureString textId);
    void Hide();

    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner tooltipAnim;
    cGUIQDMovieNodeOwner text;
    Qd::s32 state = Hidden;
    sGUITextId stored;

private:
    void StartClip(Qd::s32 clip);
    void SetText(Qd::PureUcs2 t, Qd::s32 vertical, Qd::s32 horizontal);
    void ShowStored();
    void FollowBox();
};
