// The simple buttons: the invisible clickable area and the caption that
// dims or lights with focus.
#pragma once
#include "gui/components/button.h"

// No visuals: an "Area" that clicks by the button base's rules.
class cSimpleGUIButtonComponent : public cGUIButtonComponent {
public:
    cSimpleGUIButtonComponent() = default;
    cSimpleGUIButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cGUIButtonComponent(group, movie, path, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void BindNodes() override;
    void Activate() override;
    void Deactivate() override;
    void Stop() override;
};

// A caption at full opacity while focused and half otherwise.
class cSimpleLabelButton : public cGUIButtonComponent {
public:
    static constexpr float kFocusedAlpha = 1.0f;
    static constexpr float kUnfocusedAlpha = 0.5f;

    cSimpleLabelButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id)
        : cGUIButtonComponent(group, movie, path, id)
    {
    }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void BindNodes() override;
    void Activate() override;
    void Deactivate() override;
    void Stop() override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32) override {}
    void OnTouchEnd(Qd::s32) override {}

    cGUIQDMovieNodeOwner caption;

private:
    void ApplyAlpha();
};

// Shared by the buttons: the direct child of node named name.
cGUIQDMovieNode* guiDirectChild(cGUIQDMovieNode* node, const char* name);
// The text object of a text node (null for other kinds).
class cRenderableTextObject;
cRenderableTextObject* guiTextObjectOf(const cGUIQDMovieNodeOwner& node);
// Fits the text into a text node from its font size down to 12 points,
// upper-cased when the node asks for it (at most 256 characters); nothing
// for a node that is not a text node or has no text object yet.
void guiSetCaptionText(const cGUIQDMovieNodeOwner& node, Qd::PureUcs2 text);
// The text of an id through the parameter holder (the list's fallback for a
// missing id; empty without a holder).
const Qd::Ucs2& guiLookUpText(Qd::PureString id);
