// Text labels: components that show a text held in a text node of a GUI
// movie. The dynamic text cross-fades on a change (0.1 of alpha per update)
// and can carry a background plate sized to the text; the simple label fits
// its text into its box; the blinking label pulses its alpha; the mirrored
// label draws its text twice, the copy a faded reflection.
#pragma once
#include "engine/core/string.h"
#include "gui/framework/component.h"

#include <vector>

class cGUIQDTextNode;
class cRenderableTextObject;

// Holds its text either as an id or as its own units, and the id wins while textIdLength is above
// 0. Setting a text on an inactive label only stores it for Activate.
class cDynamicTextComponent : public cBasicGUIComponent {
public:
    // A change runs from FadingOut through the text swap at alpha 0 to FadingIn and back to
    // FadeIdle.
    enum Fade : Qd::u8 { FadeIdle = 0, FadingOut = 1, FadingIn = 2 };
    static constexpr Qd::s32 kMaxTextId = 64;
    // The buffer size in 16-bit units for a text whose node asks for upper case.
    static constexpr Qd::s32 kUpperCapacity = 256;

    cDynamicTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cDynamicTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);

    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Rebind() override { BindNodes(); }
    void OnGroupStart() override { BindNodes(); }
    void BindNodes();

    // An id longer than 64 bytes is refused (logged): the inline field holds 64.
    void SetShortText(Qd::PureString textId);
    // The Now forms skip the fade and also end one that is under way.
    void SetShortTextNow(Qd::PureString textId);
    void SetText(Qd::PureUcs2 text);
    void SetTextNow(Qd::PureUcs2 text);
    // Fits the stored text into the text node and places the plate behind it; does nothing while
    // the node has no text object.
    void LayoutText();

    // 0 means that ownText is shown.
    Qd::s32 textIdLength = 0;
    // Not zero-terminated when full, so it has to be read together with textIdLength.
    char textId[kMaxTextId] = {};
    std::vector<Qd::u16> ownText;
    Qd::u8 fade = FadeIdle;
    float alpha = 0;
    // Where a fade-in stops; read from the text node's Alpha at each activation.
    float targetAlpha = 0;
    cGUIQDMovieNodeOwner background;
    cGUIQDMovieNodeOwner text;

private:
    bool StoreId(Qd::PureString id);
    void WriteAlpha();
};

// Passes its text straight to the node and keeps no copy, so the text has to be set again after a
// rebind to another node.
class cSimpleLabelComponent : public cBasicGUIComponent {
public:
    cSimpleLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                          bool independent);
    cSimpleLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id,
                          bool independent);
    // These three change the flag alone and neither show nor hide the node.
    void Activate() override { flags |= Active; }
    void Deactivate() override { flags &= ~Active; }
    void Stop() override { flags &= ~Active; }
    void Rebind() override { BindNodes(); }
    void OnGroupStart() override { BindNodes(); }
    void BindNodes();

    void SetTextId(Qd::PureString id);
    void SetText(Qd::PureUcs2 text);

    // Non-zero makes BindNodes mark the node with kConfigHidden.
    Qd::u8 independent = 0;
};

class cBlinkingLabelComponent : public cBasicGUIComponent {
public:
    // Alpha moves between low and high; speed multiplies the clock inside the sine, so doubling it
    // halves the time of a pulse.
    struct sBlink {
        float low = 0.5f;
        float high = 1.0f;
        float speed = 2.0f;
    };
    cBlinkingLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                            const sBlink& blink);
    cBlinkingLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id,
                            const sBlink& blink);
    void Activate() override;
    void Update(float dt) override;
    // Clears the flag but leaves the node showing; Stop is what hides it.
    void Deactivate() override { flags &= ~Active; }
    void Stop() override;
    // There are no child nodes to look up again, as the label works on its owner node alone.
    void Rebind() override {}

    void SetTextId(Qd::PureString id);
    void SetText(Qd::PureUcs2 text);

    // The sum of dt since the last activation.
    float clock = 0;
    float low = 0.5f;
    float high = 1.0f;
    float speed = 2.0f;

private:
    void WriteAlpha(float a);
};

class cMirroredLabelComponent : public cBasicGUIComponent {
public:
    // The longest text, in 16-bit units, that SetTextUpper passes on.
    static constexpr Qd::s32 kUpperCapacity = 1024;

    cMirroredLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cMirroredLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    void OnGroupStart() override { BindNodes(); }
    void Activate() override;
    void Deactivate() override { flags &= ~Active; }
    // Does nothing, so the Active flag and both texts stay as they were.
    void Stop() override {}
    void Rebind() override { BindNodes(); }
    void BindNodes();

    void SetTextId(Qd::PureString id);
    void SetText(Qd::PureUcs2 text);
    void SetTextUpper(Qd::PureUcs2 text);
    void SetColor(float r, float g, float b);
    // Has to be called again if the clip area changes while the label is active, since otherwise
    // only Activate applies it.
    void UpdateMirrorFade();

    cGUIQDMovieNodeOwner text;
    cGUIQDMovieNodeOwner mirror;
    cGUIQDMovieNodeOwner mirrorAlpha;
};
