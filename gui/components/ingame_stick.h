// The in-game HUD's on-screen stick: the stick base over an "Area" node,
// with a knob plane ("Stick") that follows the deflection and a "Size" node
// whose half size is the knob's radius. While active it tells the input
// layer where it stands on the screen (its touch-stick rectangle) and puts
// its deflection on the first player's analog axes.
#pragma once
#include "engine/core/matrix.h"
#include "gui/components/onscreen_stick.h"

class cInGameStickComponent : public cOnScreenStickBaseComponent {
public:
    cInGameStickComponent() = default;
    cInGameStickComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cInGameStickComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void OnGroupStart() override { Init(); }
    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void OnDeflectionChanged() override { Apply(); }
    void OnOutputsReset() override { Apply(); }

    // The area's rectangle on the screen, fractions from the left and the
    // top: left, right, top, bottom. False without an area or a camera.
    bool ScreenRect(float out[4]) const;
    // Knob and analog axes from the current output.
    void Apply();

    cGUIQDMovieNodeOwner sizeNode, stickNode;
    float areaHalf = 0, knobHalf = 0;
    float values[2] = {};
    Qd::Matrix_float knobRest;
    bool knobRestTaken = false;

private:
    void RegisterRect();
    void TakeKnobRest();
};
