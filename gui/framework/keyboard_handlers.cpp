/*
 * Delivers key events through two kinds of handler list. The plain dispatcher offers a key down
 * its priority-sorted list until a handler consumes it. The focusable dispatcher gives a key to
 * its focused handler alone and, when that handler leaves a Tab unconsumed, moves focus to the
 * next one in its ring. Dispatchers nest: a focus request climbs to the parent first, and a Tab
 * refused at the end of an inner ring lets the parent step on.
 */
#include "gui/framework/keyboard_handlers.h"

#include <algorithm>

namespace GUI {

bool cGUIKeyboardEventDispatcher::HandleKey(const sGUIKeyEvent& event)
{
    // By index: a handler may add or remove handlers while it handles a key.
    for (size_t i = 0; i < handlers.size(); ++i)
        if (handlers[i]->HandleKey(event))
            return true;
    return false;
}

void cGUIKeyboardEventDispatcher::AddHandler(cGUIKeyboardEventHandler* handler)
{
    handlers.push_back(handler);
    // The sort is stable, so handlers of equal priority keep the order in which they were added.
    if (handlers.size() >= 2)
        std::stable_sort(handlers.begin(), handlers.end(),
                         [](const cGUIKeyboardEventHandler* a, const cGUIKeyboardEventHandler* b) { return a->priority < b->priority; });
}

cGUIKeyboardEventHandler* cGUIKeyboardEventDispatcher::FindHandler(Qd::u8 id) const
{
    for (cGUIKeyboardEventHandler* h : handlers)
        if (h->handlerId == id)
            return h;
    return nullptr;
}

void cGUIKeyboardEventDispatcher::RemoveHandler(Qd::u8 id)
{
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if ((*it)->handlerId == id) {
            handlers.erase(it);
            return;
        }
    }
}

void cGUIFocusableKeyboardEventHandler::RequestFocus()
{
    if (dispatcher)
        dispatcher->FocusHandler(this);
}

bool cGUIFocusableKeyboardEventDispatcher::MoveTo(cGUIFocusableKeyboardEventHandler* target)
{
    // A ring of one comes back to itself, so its Tab stays unconsumed.
    if (target == focusedHandler)
        return false;
    if (focusedHandler)
        focusedHandler->OnFocusLost();
    focusedHandler = target;
    if (active)
        target->OnFocusGained();
    return true;
}

bool cGUIFocusableKeyboardEventDispatcher::HandleKey(const sGUIKeyEvent& event)
{
    if (!focusedHandler)
        return false;
    if (focusedHandler->HandleKey(event))
        return true;
    if (event.key != kGUIKeyboardTab || event.kind == sGUIKeyEvent::Held)
        return false;
    // The handler just called may have changed the focus, so its place is looked up now; a focus
    // outside the ring leaves the key unconsumed.
    auto it = std::find(handlers.begin(), handlers.end(), focusedHandler);
    if (it == handlers.end())
        return false;
    ++it;
    if (it == handlers.end()) {
        // With x and y in this ring and a sibling beside it in the parent, Tab on y returns false
        // here and the parent moves on to the sibling.
        if (dispatcher && !dispatcher->CanWrap())
            return false;
        it = handlers.begin();
    }
    return MoveTo(*it);
}

bool cGUIFocusableKeyboardEventDispatcher::CanWrap()
{
    // An inner ring may wrap only if no level above it has a second handler to move to.
    return handlers.size() < 2 && (!dispatcher || dispatcher->CanWrap());
}

void cGUIFocusableKeyboardEventDispatcher::SetDispatcher(cGUIFocusableKeyboardEventDispatcher* parent)
{
    cGUIFocusableKeyboardEventHandler::SetDispatcher(parent);
    active = 0;
}

void cGUIFocusableKeyboardEventDispatcher::OnFocusGained()
{
    if (active)
        return;
    active = 1;
    focused = 1;
    // A nested ring restarts at its first handler each time; a root resumes the one it had.
    if (dispatcher && !handlers.empty())
        focusedHandler = handlers.front();
    if (focusedHandler)
        focusedHandler->OnFocusGained();
}

void cGUIFocusableKeyboardEventDispatcher::OnFocusLost()
{
    if (!active)
        return;
    active = 0;
    focused = 0;
    if (focusedHandler)
        focusedHandler->OnFocusLost();
    if (dispatcher)
        focusedHandler = nullptr;
}

void cGUIFocusableKeyboardEventDispatcher::FocusHandler(cGUIFocusableKeyboardEventHandler* handler)
{
    if (!active) {
        // The request climbs towards the root. On the way back the parent calls OnFocusGained
        // here, which focuses the front handler before the requested one replaces it.
        if (dispatcher)
            dispatcher->FocusHandler(this);
        else
            active = 1;
    }
    if (!active) {
        focusedHandler = handler;
        return;
    }
    if (handler == focusedHandler)
        return;
    if (focusedHandler)
        focusedHandler->OnFocusLost();
    focusedHandler = handler;
    handler->OnFocusGained();
}

void cGUIFocusableKeyboardEventDispatcher::AddHandler(cGUIFocusableKeyboardEventHandler* handler)
{
    handler->SetDispatcher(this);
    // A handler is in the ring once: one removal must take it out.
    if (std::find(handlers.begin(), handlers.end(), handler) != handlers.end())
        return;
    handlers.push_back(handler);
    if (!focusedHandler) {
        focusedHandler = handler;
        if (active)
            handler->OnFocusGained();
    }
}

void cGUIFocusableKeyboardEventDispatcher::RemoveHandler(cGUIFocusableKeyboardEventHandler* handler)
{
    auto it = std::find(handlers.begin(), handlers.end(), handler);
    if (it == handlers.end())
        return;
    if (focusedHandler == handler) {
        auto next = it + 1;
        cGUIFocusableKeyboardEventHandler* n = next == handlers.end() ? handlers.front() : *next;
        handler->OnFocusLost();
        if (n == handler) {
            focusedHandler = nullptr;
        } else {
            focusedHandler = n;
            if (active)
                n->OnFocusGained();
        }
    }
    handler->SetDispatcher(nullptr);
    // Searched again because the focus callbacks above may have changed the vector and invalidated
    // the iterator.
    handlers.erase(std::find(handlers.begin(), handlers.end(), handler));
}

} // namespace GUI
