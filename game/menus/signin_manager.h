// The sign-in notifications the menus and screen layers listen to: a
// platform singleton with three events and the object that describes the
// signed-in state (counted, may be null).
#pragma once
#include "platform/event.h"
#include "platform/ref_counted.h"
#include "platform/singleton.h"

class SigninManager : public PlatformLib::Singleton<SigninManager> {
public:
    SigninManager() = default;
    // The counted object goes first, then the third, second and first event.
    ~SigninManager() override;

    // Takes a counted reference to the state object (null clears it).
    void SetSignedInState(PlatformLib::ReferenceCountedObject* state);
    PlatformLib::ReferenceCountedObject* SignedInState() const { return m_state; }

    PlatformLib::Event<> first;
    PlatformLib::Event<> second;
    PlatformLib::Event<> third;

private:
    PlatformLib::ReferenceCountedObject* m_state = nullptr;
};
