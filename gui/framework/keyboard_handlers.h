// Keyboard event handlers: plain handlers, a priority-sorted dispatcher,
// focusable handlers and the focusable dispatcher that moves focus with Tab
// and nests (a nested dispatcher is active only while its parent focuses it).
#pragma once
#include "engine/core/types.h"
#include "gui/framework/input_events.h"

#include <vector>

namespace GUI {

class cGUIKeyboardEventHandler {
public:
    cGUIKeyboardEventHandler() = default;
    virtual ~cGUIKeyboardEventHandler() = default;
    cGUIKeyboardEventHandler(const cGUIKeyboardEventHandler&) = delete;
    cGUIKeyboardEventHandler& operator=(const cGUIKeyboardEventHandler&) = delete;
    // True when consumed.
    virtual bool HandleKey(const sGUIKeyEvent& event) = 0;

    Qd::s8 priority = -1;
    Qd::u8 handlerId = 255;
};

// Offers an event to its handlers in list order (ascending priority).
class cGUIKeyboardEventDispatcher : public cGUIKeyboardEventHandler {
public:
    bool HandleKey(const sGUIKeyEvent& event) override;
    void AddHandler(cGUIKeyboardEventHandler* handler);
    // The first handler with that id; null when none.
    cGUIKeyboardEventHandler* FindHandler(Qd::u8 id) const;
    void RemoveHandler(Qd::u8 id);

    std::vector<cGUIKeyboardEventHandler*> handlers; // not owned
};

class cGUIFocusableKeyboardEventDispatcher;

class cGUIFocusableKeyboardEventHandler : public cGUIKeyboardEventHandler {
public:
    bool HandleKey(const sGUIKeyEvent& event) override = 0;
    virtual void OnFocusGained() = 0;
    virtual void OnFocusLost() = 0;
    virtual void SetDispatcher(cGUIFocusableKeyboardEventDispatcher* parent) { dispatcher = parent; }
    // Asks the parent to focus this handler.
    virtual void RequestFocus();
    bool IsFocused() const { return focused != 0; }

    cGUIFocusableKeyboardEventDispatcher* dispatcher = nullptr;
    Qd::u8 focused = 0;
};

class cGUIFocusableKeyboardEventDispatcher : public cGUIFocusableKeyboardEventHandler {
public:
    bool HandleKey(const sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void SetDispatcher(cGUIFocusableKeyboardEventDispatcher* parent) override;
    virtual bool CanWrap();

    void AddHandler(cGUIFocusableKeyboardEventHandler* handler);
    void RemoveHandler(cGUIFocusableKeyboardEventHandler* handler);
    // The focus request of one of its handlers.
    void FocusHandler(cGUIFocusableKeyboardEventHandler* handler);
    bool IsActive() const { return active != 0; }

    cGUIFocusableKeyboardEventHandler* focusedHandler = nullptr;
    std::vector<cGUIFocusableKeyboardEventHandler*> handlers; // not owned
    Qd::u8 active = 1;

private:
    bool MoveTo(cGUIFocusableKeyboardEventHandler* target);
};

// A focusable handler forwarding to its owner: Owner::HandleKey(event),
// Owner::OnFocusGained(), Owner::OnFocusLost().
template <class Owner> class tGUIFocusableKeyboardEventHandler : public cGUIFocusableKeyboardEventHandler {
public:
    explicit tGUIFocusableKeyboardEventHandler(Owner* owner = nullptr) : owner(owner) {}
    bool HandleKey(const sGUIKeyEvent& event) override { return owner && owner->HandleKey(event); }
    void OnFocusGained() override
    {
        if (focused)
            return;
        focused = 1;
        if (owner)
            owner->OnFocusGained();
    }
    void OnFocusLost() override
    {
        if (!focused)
            return;
        focused = 0;
        if (owner)
            owner->OnFocusLost();
    }

    Owner* owner;
};

// A plain handler forwarding to Owner::HandleKey(event).
template <class Owner> class tGUIKeyboardEventHandler : public cGUIKeyboardEventHandler {
public:
    explicit tGUIKeyboardEventHandler(Owner* owner = nullptr) : owner(owner) {}
    bool HandleKey(const sGUIKeyEvent& event) override { return owner && owner->HandleKey(event); }

    Owner* owner;
};

} // namespace GUI
