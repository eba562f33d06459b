/*
 * Shows a texture on a plane while active and passes clicks from a separate touch space to the
 * group. SetNodes supplies the scene elements; after that Activate, Deactivate and Stop switch
 * plane, overlay and touch input together, while the touch target drives the overlay. The plane's
 * first texture is kept and put back by SetTexture and Stop.
 */
#include "gui/components/plane_button.h"

#include "engine/scene/space.h"
#include "gui/components/button.h"

namespace {
tAbstractClassRTI g_planeButtonRti("cGUIQDPlaneButton");

void show(Qd::Fp::Space* s, bool on)
{
    if (s)
        s->setVisible(on);
}
} // namespace

cClassRTIBase* cGUIQDPlaneButton::GetStaticClassRTI() { return &g_planeButtonRti; }
cClassRTIBase* cGUIQDPlaneButton::GetClassRTI() const { return &g_planeButtonRti; }

void cGUIQDPlaneButton::cTouchButtonInterface::Clicked(Qd::s32)
{
    if (button->group)
        button->group->Notify(kGUIEventClicked, button->id);
}

bool cGUIQDPlaneButton::cTouchButtonInterface::IsEnabled()
{
    // Both bits have to be set; a plain non-zero test would also pass with just one of them.
    return (button->flags & (Active | Enabled)) == (Active | Enabled);
}

cGUIQDPlaneButton::cGUIQDPlaneButton(GUI::cGUIComponentGroup* group, Qd::s32 componentId)
{
    if (group)
        group->Add(this);
    id = componentId;
    touch.clickOnRelease = 0; // repeat mode
    touch.target = &target;
}

// The target is a member of this class and is destroyed before the inherited touch object, so the
// pointer is cut first.
cGUIQDPlaneButton::~cGUIQDPlaneButton() { touch.target = nullptr; }

void cGUIQDPlaneButton::SetNodes(Qd::Fp::Space* space, Qd::Fp::Space* planeElement, Qd::Fp::Space* overlayElement)
{
    touch.object = space;
    plane = planeElement;
    overlay = overlayElement;
    show(plane, false);
    show(overlay, false);
    saved.Release();
    savedTaken = plane && saved.TakeFromMaterial(0, plane);
}

void cGUIQDPlaneButton::SetTexture(const cGUIQDTexture& given)
{
    // With the original back first, a new texture that is not ready yet leaves the original on the
    // plane, not the previous one.
    if (savedTaken)
        saved.ApplyToMaterial(0, plane);
    texture.SetData(given.sharedData);
    if (!given.sharedData)
        texture.SetEngineTexture(given.engineTexture);
    if (IsActive())
        ShowTexture();
}

void cGUIQDPlaneButton::ShowTexture()
{
    if (plane && texture.IsReady())
        texture.ApplyToMaterial(0, plane);
}

void cGUIQDPlaneButton::Activate()
{
    flags |= Active;
    touch.Enable();
    show(plane, true);
    show(overlay, false);
    ShowTexture();
}

void cGUIQDPlaneButton::Deactivate()
{
    show(plane, false);
    show(overlay, false);
    touch.Disable();
    flags &= ~static_cast<Qd::u32>(Active);
}

void cGUIQDPlaneButton::Stop()
{
    touch.Disable();
    if (savedTaken)
        saved.ApplyToMaterial(0, plane);
    show(plane, false);
    show(overlay, false);
    flags &= ~static_cast<Qd::u32>(Active);
}

void cGUIQDPlaneButton::OnTouchBegin(Qd::s32) { show(overlay, true); }
void cGUIQDPlaneButton::OnTouchEnd(Qd::s32) { show(overlay, false); }
