// Multicast events: handler entries {context, callback} and subscriber records
// owned by listeners. Raised, changed and destroyed on the main thread only.
#pragma once
#include "engine/core/types.h"
#include <cstddef>
#include <vector>

namespace PlatformLib {

// Arrays of the events grow to one element first and then double.
template <class T>
void eventArrayAppend(std::vector<T>& v, const T& item)
{
    if (v.size() == v.capacity())
        v.reserve(v.empty() ? 1 : v.capacity() * 2);
    v.push_back(item);
}

template <class... Args>
class Event;

// A listener-owned record attached to at most one event at a time.
template <class... Args>
struct EventSubscriber {
    using Callback = void (*)(void* userData, Args...);
    Event<Args...>* link = nullptr;
    void* userData = nullptr;
    Callback callback = nullptr;

    EventSubscriber() = default;
    EventSubscriber(void* data, Callback cb) : userData(data), callback(cb) {}
    EventSubscriber(const EventSubscriber&) = delete;
    EventSubscriber& operator=(const EventSubscriber&) = delete;
    ~EventSubscriber() { Disconnect(); }

    void Connect(Event<Args...>& e) { e.AddSubscriber(this); }
    // Asks the event it names to detach it; afterwards it names no event.
    void Disconnect()
    {
        if (link)
            link->RemoveSubscriber(this);
        link = nullptr;
    }
};

template <class... Args>
class EventBase {
public:
    virtual ~EventBase() = default;
    virtual void AddSubscriber(EventSubscriber<Args...>* s) = 0;
    virtual void RemoveSubscriber(EventSubscriber<Args...>* s) = 0;
};

template <class... Args>
class Event : public EventBase<Args...> {
public:
    using Callback = void (*)(void* context, Args...);
    struct Handler {
        void* context;
        Callback callback;
    };

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    ~Event() override
    {
        m_destroying = true;
        std::vector<EventSubscriber<Args...>*> copy = m_subscribers;
        for (EventSubscriber<Args...>* s : copy) {
            if (s->link) {
                s->link->RemoveSubscriber(s);
                s->link = nullptr;
            }
        }
    }

    Handler* PushHandler(void* context, Callback cb)
    {
        eventArrayAppend(m_handlers, Handler{context, cb});
        return &m_handlers.back();
    }

    // The first entry with that context; later entries move down.
    void RemoveHandler(void* context)
    {
        for (std::size_t i = 0; i < m_handlers.size(); ++i) {
            if (m_handlers[i].context == context) {
                m_handlers.erase(m_handlers.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    // One entry per context: an earlier entry of the same context goes first.
    void Subscribe(void* context, Callback cb)
    {
        RemoveHandler(context);
        PushHandler(context, cb);
    }
    void Unsubscribe(void* context) { RemoveHandler(context); }

    void AddSubscriber(EventSubscriber<Args...>* s) override
    {
        RemoveSubscriber(s);
        if (m_destroying)
            return;
        eventArrayAppend(m_subscribers, s);
        s->link = this;
    }

    void RemoveSubscriber(EventSubscriber<Args...>* s) override
    {
        for (std::size_t i = 0; i < m_subscribers.size(); ++i) {
            if (m_subscribers[i] == s) {
                m_subscribers.erase(m_subscribers.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    // Walks by index and re-reads the count each step, so a handler added
    // during the raise is called in the same raise.
    void Raise(Args... args)
    {
        for (std::size_t i = 0; i < m_handlers.size(); ++i) {
            Handler h = m_handlers[i];
            if (h.context)
                h.callback(h.context, args...);
        }
        for (std::size_t i = 0; i < m_subscribers.size(); ++i) {
            EventSubscriber<Args...>* s = m_subscribers[i];
            if (s->userData)
                s->callback(s->userData, args...);
        }
    }

    std::size_t HandlerCount() const { return m_handlers.size(); }
    std::size_t HandlerCapacity() const { return m_handlers.capacity(); }
    const Handler& HandlerAt(std::size_t i) const { return m_handlers[i]; }
    std::size_t SubscriberCount() const { return m_subscribers.size(); }
    bool IsDestroying() const { return m_destroying; }

private:
    std::vector<Handler> m_handlers;
    std::vector<EventSubscriber<Args...>*> m_subscribers;
    bool m_destroying = false;
};

} // namespace PlatformLib
