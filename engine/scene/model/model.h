// Loadables and the model file, the model's node tree and flat lists,
// copies and the binding of animation tracks.
//
// A model file that breaks the rules (bad magic or version, a short read,
// an unregistered type id, a count or index out of range) fails the read
// with a SceneLoadError; loadFromStream catches it, leaves the model empty
// (unloaded), keeps the reason in lastError() and still returns true, so
// that a strict load list does not undo its other loads.
#pragma once
#include "engine/core/array.h"
#include "engine/core/interned_string.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include <string>
#include <string_view>

namespace Qd {

class Animatable;
class InputStream;
class Material;
class RenderDevice;
class SharedObject;
class TextureLoadEvents;

namespace Fp {

class Animation;
class AnimationBinding;
class Mesh;
class ObjectTable;
class Renderable;
class Space;
class Transformable;

inline constexpr u32 kModelMagic = 0xCD1A4451u; // "QD" 0x1A 0xCD, little-endian
inline constexpr u32 kModelVersion = 32;

// The base of every resource the loader reads from a package member.
class Loadable {
public:
    explicit Loadable(PureString name = {});
    virtual ~Loadable();
    Loadable(const Loadable&) = delete;
    Loadable& operator=(const Loadable&) = delete;

    virtual bool wantsStream() const { return false; }
    virtual bool loadFromStream(PureString path, InputStream& in, TextureLoadEvents* sink);
    virtual bool loadWithoutFile(TextureLoadEvents* sink);
    virtual void unload() = 0;
    virtual void queued() {}

    InternedString name;
};

// Receives the application block of each node (it must consume exactly
// size bytes).
class ModelAppLoader {
public:
    virtual ~ModelAppLoader() = default;
    virtual void nodeData(Space* node, u32 size, InputStream& in) = 0;
};

struct NameIndexEntry {
    const char* name;
    s32 length;
    Space* node;
};

class Model : public Loadable {
public:
    explicit Model(PureString name = {});
    ~Model() override;

    // ---- Loadable.
    bool loadFromStream(PureString path, InputStream& in, TextureLoadEvents* sink) override;
    void unload() override;
    // The reason the last load left the model empty; empty after a good one.
    const std::string& lastError() const { return m_lastError; }

    // ---- Reading (each failure is a SceneLoadError).
    static void readHeader(InputStream& in);
    static void read(PureString path, Model& model, InputStream& in, ModelAppLoader* loader);
    static void readBody(Model& model, InputStream& in, ObjectTable& table, ModelAppLoader* loader);
    static Space* readNode(Model& model, InputStream& in, ObjectTable& table, Space* parent, ModelAppLoader* loader);

    // ---- Lookups.
    Space* findNode(PureString name) const;
    Space* getNode(PureString name) const; // absent: SceneLoadError
    Space* findNodeFormatted(PureString prefix, PureString name) const;
    void buildNameIndex();
    Material* findMaterial(PureString name);

    // ---- Collecting, copies.
    void collectObjects(ObjectTable& table);
    // Makes destination a copy of source; copy flags go to every node's
    // clone (bit 0 names, bit 1 own meshes); with unique materials every
    // material that can be cloned is cloned and registered.
    static void copyFrom(u32 copyFlags, Model& destination, Model& source, bool uniqueMaterials);
    void setRoot(Space* root);
    void takeContent(Model& other);

    // ---- Device objects (main thread): the surfaces' (and so their
    // materials') and the updateable resources' through a render list of
    // the model, then the textures of the texture list.
    void createDeviceObjects(RenderDevice& device, bool flag);
    void releaseDeviceObjects(RenderDevice& device);
    // Each texture-list slot's texture, read under the cache's lock, onto
    // the device or off it (a slot without a texture is passed over).
    void uploadTextures(RenderDevice& device, bool flag);
    void releaseTextures(RenderDevice& device);

    // ---- Animations.
    // Appends the animation's tracks that find their target in this model:
    // by object-table index, or by kind and name. A non-empty onlyName binds
    // only targets of that name.
    void bindAnimation(const Animation& animation, AnimationBinding& binding, std::string_view onlyName = {}) const;

    float sphere[4] = {0, 0, 0, -1};
    float box[6] = {0, 0, 0, -1, 0, 0};
    DynamicArray<Animatable*> objectIndex;
    DynamicArray<Space*> nodes;
    Space* root = nullptr;
    DynamicArray<Transformable*> transformables;
    DynamicArray<Renderable*> meshes;
    DynamicArray<s32> textures;
    DynamicArray<NameIndexEntry> nameIndex;

private:
    void moveLists(ObjectTable& table);
    std::string m_lastError;
};

} // namespace Fp
} // namespace Qd
