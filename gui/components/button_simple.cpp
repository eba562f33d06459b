/*
 * Provides the plain touch buttons, which only switch the Active flag and touch input together,
 * and a label button that shows focus through its caption's alpha. Helpers for finding child nodes
 * and setting captions sit beside them. As with the other buttons, BindNodes has to run before the
 * caption can change.
 */
#include "gui/components/button_simple.h"

#include "gui/framework/gui.h"
#include "gui/framework/text_layout.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"

namespace {
void registerSimple(tClassRTI& rti) { cSimpleGUIButtonComponent::RegisterRTI(rti); }
tClassRTI g_simpleRti("cSimpleGUIButtonComponent", registerSimple, rtiCreate<cSimpleGUIButtonComponent>,
                      rtiDestroy<cSimpleGUIButtonComponent>);
tAbstractClassRTI g_labelRti("cSimpleLabelButton");
} // namespace

cGUIQDMovieNode* guiDirectChild(cGUIQDMovieNode* node, const char* name) { return guiFindChild(node, name); }

// The cast is unchecked and relies on text objects in the movie being cRenderableTextObject; null
// passes through, so callers test the result.
cRenderableTextObject* guiTextObjectOf(const cGUIQDMovieNodeOwner& node)
{
    return static_cast<cRenderableTextObject*>(node.GetTextObject());
}

cClassRTIBase* cSimpleGUIButtonComponent::GetStaticClassRTI() { return &g_simpleRti; }
cClassRTIBase* cSimpleGUIButtonComponent::GetClassRTI() const { return &g_simpleRti; }
void cSimpleGUIButtonComponent::RegisterRTI(tClassRTI& rti) { RegisterButtonRTI<cSimpleGUIButtonComponent>(rti); }

void cSimpleGUIButtonComponent::BindNodes() { area.Bind(Movie(), guiDirectChild(Node(), "Area")); }

void cSimpleGUIButtonComponent::Activate()
{
    flags |= Active;
    touch.Enable();
}

void cSimpleGUIButtonComponent::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    touch.Disable();
}

void cSimpleGUIButtonComponent::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    touch.Disable();
}

cClassRTIBase* cSimpleLabelButton::GetStaticClassRTI() { return &g_labelRti; }
cClassRTIBase* cSimpleLabelButton::GetClassRTI() const { return &g_labelRti; }

void cSimpleLabelButton::BindNodes()
{
    area.Bind(Movie(), guiDirectChild(Node(), "Area"));
    caption.Bind(Movie(), guiDirectChild(Node(), "Caption"));
}

// Reads the Focused flag, so callers must update that flag before calling.
void cSimpleLabelButton::ApplyAlpha()
{
    if (cRenderableTextObject* t = guiTextObjectOf(caption))
        t->SetAlpha(IsFocused() ? kFocusedAlpha : kUnfocusedAlpha);
}

void cSimpleLabelButton::Activate()
{
    flags |= Active;
    touch.Enable();
    ApplyAlpha();
}

void cSimpleLabelButton::Deactivate()
{
    flags &= ~static_cast<Qd::u32>(Active);
    touch.Disable();
}

void cSimpleLabelButton::Stop()
{
    // Clears Focused as well, which Deactivate does not, so the next Activate starts with the
    // unfocused alpha.
    flags &= ~static_cast<Qd::u32>(Active | Focused);
    touch.Disable();
}

void cSimpleLabelButton::OnFocusGained()
{
    flags |= Focused;
    ApplyAlpha();
}

void cSimpleLabelButton::OnFocusLost()
{
    flags &= ~Focused;
    ApplyAlpha();
}

void guiSetCaptionText(const cGUIQDMovieNodeOwner& node, Qd::PureUcs2 text)
{
    // The cast yields null for an unbound owner or a node that is not text, and the call then does
    // nothing.
    auto* t = dynamic_cast<cGUIQDTextNode*>(node.node);
    if (!t || !t->textObject)
        return;
    // Declared outside the if because text is rebuilt over this buffer and still used after the
    // block. The conversion is given room for 256 units.
    Qd::u16 upper[256];
    if (t->ToUpperCase) {
        Qd::s32 n = guiToUpperUcs2(upper, 256, text);
        text = Qd::PureUcs2(upper, n);
    }
    // A font size of zero or less counts as unset and becomes 12.
    float size = t->FontSize > 0.0f ? t->FontSize : 12.0f;
    t->textObject->SetTextFitted(text, t->VAlign, t->HAlign, size, 12.0f);
}

// guiLookUpText is defined with the choosers (chooser.cpp).
