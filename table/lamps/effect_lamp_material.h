// A lamp's material when it is an effect material: the lamp reads and
// writes one of its float parameters by name. Header-only, so the lamp
// library itself does not link the renderer; what places lamps on drawn
// materials links kv_material.
#pragma once
#include "engine/material/effect_material.h"
#include "table/lamps/render_lights.h"

#include <cstring>

class EffectLampMaterial : public LampMaterial {
public:
    explicit EffectLampMaterial(Qd::EffectMaterial& material) : material_(material) {}

    Qd::s32 findParameter(const char* name) const override {
        return material_.findParameter(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))));
    }
    float parameter(Qd::s32 index) const override {
        return index >= 0 && static_cast<size_t>(index) < material_.parameters.size()
                   ? material_.parameters[static_cast<size_t>(index)].valueFloat(0)
                   : 0.0f;
    }
    // Marks the material's parameters changed when the value differs.
    void setParameter(Qd::s32 index, float value) override {
        if (index >= 0)
            material_.setFloat(index, value);
    }

private:
    Qd::EffectMaterial& material_;
};
