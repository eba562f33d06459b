// The root of the material family as the scene framework sees it: a counted
// object with a type record, the registry's slot and sort group and the
// state key its pass state hashes to. The renderer's materials derive from it
// and fill in the operations; until they land only test materials do.
#pragma once
#include "engine/core/shared_object.h"
#include "engine/core/types.h"

namespace Qd {

class InputStream;
struct TypeInfo;
namespace Fp {
class ObjectTable;
}

class Material : public SharedObject {
public:
    Material();
    ~Material() override;

    const TypeInfo* typeInfo() const { return m_typeInfo; }

    // Equal pass state: materials whose state equals share a sort group.
    virtual bool sameState(const Material& other) const;
    // The material's collect step: it enters the table's material list once.
    virtual void collect(Fp::ObjectTable& table);
    // Texture resolution once the texture cache has loaded.
    virtual void resolveTextures() {}
    // Releases the material's objects on one render device.
    virtual void releaseDeviceObjects(void* device) {}

    // The typed read of the family (root "Material"); null for id 0.
    static Material* readTyped(InputStream& in, Fp::ObjectTable& table);

    s32 registrySlot = -1;
    s32 sortGroup = -1;
    u32 stateKey = 0;

protected:
    const TypeInfo* m_typeInfo;
};

} // namespace Qd
