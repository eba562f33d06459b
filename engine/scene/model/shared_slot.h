// A slot holding one reference to a counted object (a material, a
// skeleton): the new object gains its reference before the old one loses
// its own, so setting a slot to what it already holds keeps it alive.
#pragma once

namespace Qd {

template <class T> void qdHoldShared(T*& slot, T* object)
{
    if (object != nullptr)
        object->addReference();
    if (slot != nullptr)
        slot->release();
    slot = object;
}

} // namespace Qd
