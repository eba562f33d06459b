/*
 * Swaps the counted signed-in state: the new object is counted and stored before the old one is
 * let go.
 */
#include "game/menus/signin_manager.h"

SigninManager::~SigninManager() { SetSignedInState(nullptr); }

void SigninManager::SetSignedInState(PlatformLib::ReferenceCountedObject* state)
{
    if (state == m_state)
        return;
    if (state)
        state->AddRef();
    PlatformLib::ReferenceCountedObject* old = m_state;
    m_state = state;
    if (old)
        old->ReleaseRef();
}
