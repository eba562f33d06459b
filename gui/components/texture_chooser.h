// The texture chooser: a chooser whose options may be texture files. An
// option whose text ends in ".qdt" is shown as a picture on the "Btn"
// plane after the caption; any other is shown as text.
#pragma once
#include "gui/components/chooser.h"
#include "gui/framework/texture.h"

class cGUITextureChooser : public cGUIDefaultChooser {
public:
    static constexpr Qd::s32 kNameCapacity = 128;
    // The picture's width on the plane, and the caption's gap to it.
    static constexpr float kPictureWidth = 0.64f;

    using cGUIDefaultChooser::cGUIDefaultChooser;
    ~cGUITextureChooser() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void BindNodes() override;
    void Activate() override { cGUIDefaultChooser::Activate(); }
    void Stop() override { cGUIDefaultChooser::Stop(); }
    void ShowOption() override;
    void SetOptionAlpha(float alpha) override;
    void LayoutTexts() override;

    cGUIQDMovieNodeOwner option;
    cGUIQDTexture texture;
    Qd::u8 textShown = 1;
    // The layout's caption x and, with a picture, the plane's x.
    float captionOffset = 0.0f;
    float pictureOffset = 0.0f;
};
