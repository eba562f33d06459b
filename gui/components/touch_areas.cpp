/*
 * Routes touches and drags from a movie's touch areas to the component that owns them. Incoming
 * events are const, so the dial and scroll bar areas work on a copy that Unproject gives a world
 * ray, pass it to the base class, and for drags carry the Claimed flag back to the caller's event.
 * The text area hands drags on as they came. The dial and scroll bar areas let the owner fill the
 * handler list when there is one.
 */
#include "gui/components/touch_areas.h"

#include "gui/framework/gui.h"
#include "gui/framework/input_translator.h"

void cGUIComponentTouchArea::Unproject(const GUI::sGUITouchEvent& in, GUI::sGUITouchEvent& out) const
{
    out = in;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // A ray already filled is kept, and without a camera or parameter holder the copy simply
    // equals the input.
    if (camera && h && !(out.flags & GUI::sGUITouchEvent::RayFilled))
        GUI::guiUnprojectTouchEvent(out, *camera, h->GetDisplayWidth(), h->GetDisplayHeight());
}

void cGUIComponentTouchArea::Unproject(const GUI::sGUIDragEvent& in, GUI::sGUIDragEvent& out) const
{
    out = in;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (camera && h && !(out.flags & GUI::sGUIDragEvent::RayFilled))
        GUI::guiUnprojectDragEvent(out, *camera, h->GetDisplayWidth(), h->GetDisplayHeight());
}

// The claimed mark set on the copy goes back to the caller's event.
static void passClaim(const GUI::sGUIDragEvent& copy, const GUI::sGUIDragEvent& original)
{
    original.flags |= copy.flags & GUI::sGUIDragEvent::Claimed;
}

bool cGUIDialSwitchTouchArea::OnTouch(const GUI::sGUITouchEvent& event)
{
    GUI::sGUITouchEvent e;
    Unproject(event, e);
    // Read before the base handles the event, so the answer reflects the drag as it stood until
    // now.
    bool wasDragging = dragTouch != -1 && capturedTouch == dragTouch && dragging;
    bool taken = cGUITouchArea::OnTouch(e);
    return wasDragging && taken;
}

void cGUIDialSwitchTouchArea::OnPress(Qd::s32 touchId)
{
    if (owner)
        owner->OnTouchBegin(touchId);
}

void cGUIDialSwitchTouchArea::OnDrag(const GUI::sGUIDragEvent& event)
{
    GUI::sGUIDragEvent e;
    Unproject(event, e);
    GUI::cGUITouchAreaBase::OnDrag(e);
    passClaim(e, event);
    if (owner)
        owner->OnDrag(e);
    // Passed on again because the owner may have claimed the copy only now; OR-ing the flag twice
    // changes nothing.
    passClaim(e, event);
}

void cGUIDialSwitchTouchArea::AddToList(GUI::cGUITouchHandlerList& list)
{
    if (owner)
        owner->CollectTouchHandlers(list);
    else
        list.push_back(this);
}

void cScrollableTextTouchArea::OnPress(Qd::s32 touchId)
{
    if (owner)
        owner->OnTouchBegin(touchId);
}

void cScrollableTextTouchArea::OnDrag(const GUI::sGUIDragEvent& event)
{
    GUI::cGUITouchAreaBase::OnDrag(event);
    if (owner)
        owner->OnDrag(event);
}

bool cGUIScrollBarTouchArea::OnTouch(const GUI::sGUITouchEvent& event)
{
    GUI::sGUITouchEvent e;
    Unproject(event, e);
    return cGUITouchArea::OnTouch(e);
}

void cGUIScrollBarTouchArea::OnDrag(const GUI::sGUIDragEvent& event)
{
    GUI::sGUIDragEvent e;
    Unproject(event, e);
    GUI::cGUITouchAreaBase::OnDrag(e);
    passClaim(e, event);
}

void cGUIScrollBarTouchArea::AddToList(GUI::cGUITouchHandlerList& list)
{
    if (owner)
        owner->CollectTouchHandlers(list);
    else
        list.push_back(this);
}
