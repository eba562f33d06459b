/*
 * Loads, animates, copies and submits light nodes. A directional light reads its colours and value
 * after the transformable record, lets the setters change them by handle, and packs the colours
 * with a fixed local direction into a 15-float description for the render context. The ambient
 * light just keeps a 32-bit value.
 */
#include "engine/scene/light.h"

#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

DirectionalLight::DirectionalLight() { m_typeInfo = &qdSceneType(SceneType::DirectionalLight); }

DirectionalLight::DirectionalLight(InputStream& in, ObjectTable& table) : Light(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::DirectionalLight);
    // The order of this array is the order in the record, so it must not change.
    float* fields[3] = {ambient, diffuse, specular};
    for (float* f : fields)
        for (int i = 0; i < 4; ++i)
            if (!in.tryReadUInt32(f[i]))
                shortRead("directional light colours");
    if (!in.tryReadUInt32(lightValue))
        shortRead("directional light value");
}

void DirectionalLight::setPoint3(s32 handle, const float p[3])
{
    // p has three values, so the alphas at index 3 stay, and ambient is not touched by this
    // handle.
    if (handle != kLightColourHandle) {
        Light::setPoint3(handle, p);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        diffuse[i] = p[i];
        specular[i] = p[i];
    }
}

void DirectionalLight::setFloat(s32 handle, float value)
{
    if (handle == kLightValueHandle) {
        lightValue = value;
        return;
    }
    Light::setFloat(handle, value);
}

bool DirectionalLight::hasProperty(AnimatableSetter setter, s32 handle) const
{
    // Setter kind and handle must both match what setPoint3 and setFloat accept: 1024 with Float
    // goes to the base class.
    return (setter == AnimatableSetter::Point3 && handle == kLightColourHandle) ||
           (setter == AnimatableSetter::Float && handle == kLightValueHandle) || Light::hasProperty(setter, handle);
}

Space* DirectionalLight::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* l = new DirectionalLight();
    copyTransformable(*l, copyFlags);
    for (int i = 0; i < 4; ++i) {
        l->ambient[i] = ambient[i];
        l->diffuse[i] = diffuse[i];
        l->specular[i] = specular[i];
    }
    l->lightValue = lightValue;
    return l;
}

void DirectionalLight::applyToDevice(u32& index, LightRenderTarget& context)
{
    // Must come before setDirectionalLight, which turns the direction by the world matrix current
    // at that moment.
    context.setWorldMatrix(getWorldMatrix());
    float description[15];
    for (int i = 0; i < 4; ++i) {
        description[i] = ambient[i];
        description[4 + i] = diffuse[i];
        description[8 + i] = specular[i];
    }
    // The direction is local +z; under an identity world matrix the context's negation makes it
    // (0, 0, -1).
    description[12] = 0.0f;
    description[13] = 0.0f;
    description[14] = 1.0f;
    context.setDirectionalLight(index, description);
    context.enableLight(index);
    // Entering with index 2 fills device light 2 and leaves 3 for the next light.
    ++index;
}

AmbientLight::AmbientLight() { m_typeInfo = &qdSceneType(SceneType::AmbientLight); }

AmbientLight::AmbientLight(InputStream& in, ObjectTable& table) : Light(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::AmbientLight);
    if (!in.tryReadUInt32(ambientValue))
        shortRead("ambient light value");
}

const TypeCreator& qdDirectionalLightCreator()
{
    static const SceneNodeCreator<Space, DirectionalLight> creator;
    return creator;
}

const TypeCreator& qdAmbientLightCreator()
{
    static const SceneNodeCreator<Space, AmbientLight> creator;
    return creator;
}

} // namespace Qd::Fp
