#include "gui/components/button_simple.h"

#include "gui/framework/text_object.h"

#include <cstring>

namespace {
void registerSimple(tClassRTI& rti) { cSimpleGUIButtonComponent::RegisterRTI(rti); }
tClassRTI g_simpleRti("cSimpleGUIButtonComponent", registerSimple, rtiCreate<cSimpleGUIButtonComponent>,
                      rtiDestroy<cSimpleGUIButtonComponent>);
tAbstractClassRTI g_labelRti("cSimpleLabelButton");
} // namespace

cGUIQDMovieNode* guiDirectChild(cGUIQDMovieNode* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    size_t n = std::strlen(name);
    for (cGUIQDMovieNode* c : node->children) {
        if (!c)
            continue;
        Qd::PureString nm = c->Name();
        if (static_cast<size_t>(nm.length) == n && std::memcmp(nm.data, name, n) == 0)
            return c;
    }
    return nullptr;
}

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
