// Light nodes of a model: placed by their world matrix, animated through the
// Animatable setters, and handed to the renderer through applyToDevice.
#pragma once
#include "engine/scene/transformable.h"

namespace Qd {
class TypeCreator;
}

namespace Qd::Fp {

// Animation handles of a directional light.
inline constexpr s32 kLightColourHandle = 1024;
inline constexpr s32 kLightValueHandle = 1040;

// What a light needs of the renderer's render context: the current world
// matrix, a directional light description (ambient, diffuse, specular rgba,
// then the direction in the node's space; the context turns it by the
// current world matrix and negates it) and enabling a device light.
class LightRenderTarget {
public:
    virtual ~LightRenderTarget() = default;
    virtual void setWorldMatrix(const Matrix_float& world) = 0;
    virtual void setDirectionalLight(u32 index, const float description[15]) = 0;
    virtual void enableLight(u32 index) = 0;
};

class Light : public Transformable {
public:
    Light() = default;
    Light(InputStream& in, ObjectTable& table) : Transformable(in, table) {}

    // Sets device light number index (when the kind has one) and advances
    // index past it.
    virtual void applyToDevice(u32& index, LightRenderTarget& context) = 0;

    u8 lightFlag = 1; // set by every constructor, read by nothing
};

class DirectionalLight : public Light {
public:
    DirectionalLight();
    // The transformable record, then 13 floats: ambient, diffuse, specular
    // (rgba each) and the light value.
    DirectionalLight(InputStream& in, ObjectTable& table);

    // Handle 1024: the rgb of diffuse and specular (alphas kept); else the
    // transformable's translation.
    void setPoint3(s32 handle, const float p[3]) override;
    // Handle 1040: the light value; else the transformable's.
    void setFloat(s32 handle, float value) override;
    bool hasProperty(AnimatableSetter setter, s32 handle) const override;
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    void applyToDevice(u32& index, LightRenderTarget& context) override;

    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float lightValue = 0;
};

// Its copy is a plain transformable (the ambient light keeps the
// transformable's clone).
class AmbientLight : public Light {
public:
    AmbientLight();
    // The transformable record, then 4 bytes kept as raw bits.
    AmbientLight(InputStream& in, ObjectTable& table);

    void applyToDevice(u32&, LightRenderTarget&) override {}

    u32 ambientValue = 0;
};

const TypeCreator& qdDirectionalLightCreator();
const TypeCreator& qdAmbientLightCreator();

} // namespace Qd::Fp
