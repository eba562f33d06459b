// The render side of the playfield lamps: a Light1 per lamp fades its level
// toward the level of the controller that holds it and writes it into its
// geometry's material parameter; SimpleLightControllers keep one timed
// on/off record per lamp. A lamp follows the enabled controller of highest
// priority that holds it, chosen again only after something changed.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_array.h"

#include <initializer_list>

class DataBufferStream;
class LightController;

// Stepped once per table step and saved with the table's processed objects.
class Processable {
public:
    virtual ~Processable() = default;
    virtual void process(float dt) = 0;
    virtual void readState(DataBufferStream&) {}
    virtual void writeState(DataBufferStream&) const {}
};

// What a lamp needs of one of its geometry's effect materials.
class LampMaterial {
public:
    virtual ~LampMaterial() = default;
    // Index of a parameter, -1 when the material has none of that name.
    virtual Qd::s32 findParameter(const char* name) const = 0;
    virtual float parameter(Qd::s32 index) const = 0;
    // Stores the value and marks the material's parameters changed.
    virtual void setParameter(Qd::s32 index, float value) = 0;
};

// The parameter a lamp drives: "additiveAmount", else "amount", else
// "alpha"; -1 for a material with none of them (or none).
Qd::s32 lampParameter(const LampMaterial* m);

// What a lamp needs of its scene node.
class LampNode {
public:
    virtual ~LampNode() = default;
    // World position, the transform brought up to date first.
    virtual void worldPosition(float out[3]) = 0;
    virtual bool visible() const = 0;
    virtual void setVisible(bool on) = 0;
};

class Light : public Processable {
public:
    struct Holder {
        LightController* controller;
        Qd::s32 index;
    };
    LampNode* node = nullptr;
    GLArray<Holder> controllers;
    float target = 0.0f;
    LightController* chosen = nullptr;
    // -1: choose the controller again before the next use.
    Qd::s32 chosenIndex = -1;

    void chooseController();
    float currentTarget();
    void invalidate() { chosenIndex = -1; }
};

class Light1 : public Light {
public:
    static constexpr float ForceWrite = -42.0f;
    LampMaterial* material[2] = {nullptr, nullptr};
    Qd::s32 parameterIndex[2] = {-1, -1};
    Qd::u8 autoHide = 0;
    float onValue = 1.0f;
    float offValue = 0.0f;
    float riseSpeed = 0.0f;
    float fallSpeed = 0.0f;
    float current = 0.0f;
    float lastApplied = ForceWrite;

    // "additiveAmount", else "amount", else "alpha"; a material with none
    // of them is not driven (index -1).
    void bindMaterialParameter(LampMaterial* first);
    void bindMaterialParameters(LampMaterial* first, LampMaterial* second);
    void applyIntensity();

    void process(float dt) override;
    void readState(DataBufferStream& stream) override;
    void writeState(DataBufferStream& stream) const override;
};

class LightController {
public:
    Qd::s32 priority = 0;
    Qd::u8 enabled = 1;
    GLArray<Light1*> lights;

    virtual ~LightController() = default;
    virtual bool tryGetIntensity(Qd::s32 index, float& out) const = 0;
    virtual float getIntensity(Qd::s32 index) const = 0;
    virtual bool isActive(Qd::s32 index) const = 0;
    virtual void activateAll() = 0;
    virtual void activate(Qd::s32 index) = 0;
    virtual bool isFinished() const = 0;
    virtual bool isCountZero(Qd::s32 index) const = 0;
    virtual bool isBusy() const = 0;

    void enable();
    void disable();
    void setPriority(Qd::s32 p);
    void addLight(Light1* light);
    // Exactly these lights, each flagged to choose again.
    void setLights(std::initializer_list<Light1*> list);
    void invalidateLights();
};

// One lamp's blink pattern.
struct LampEffectRecord {
    float onTime = 0.0f;
    float offTime = 0.0f;
    Qd::s32 count = 0;
    float phase = 0.0f;
    float wait = 0.0f;
    Qd::u8 lit = 0;
    Qd::u8 active = 0;
    Qd::u8 activeWhenDone = 0;
};

class SimpleLightController : public LightController, public Processable {
public:
    // Toggles one record may make in one step: an endless pattern with zero
    // on and off times would otherwise never leave the step.
    static constexpr Qd::s32 MaxTogglesPerStep = 64;
    // Bytes of one record in the saved state.
    static constexpr Qd::u32 RecordBytes = 23;

    GLArray<LampEffectRecord> records;

    bool tryGetIntensity(Qd::s32 index, float& out) const override;
    float getIntensity(Qd::s32 index) const override;
    bool isActive(Qd::s32 index) const override;
    void activateAll() override;
    void activate(Qd::s32 index) override;
    bool isFinished() const override;
    bool isCountZero(Qd::s32 index) const override;
    bool isBusy() const override;

    // Registers with each light and gives every light a zeroed record.
    void resetLights();
    // Indices outside the records change nothing.
    void setLightEffect(Qd::s32 i, Qd::s32 count, float onTime, float offTime, bool isOnAtBegin, float wait,
                        bool activeWhenDone);
    void setAllEffect(float onTime, float offTime, Qd::s32 count, bool isOnAtBegin, float step, bool activeWhenDone);
    void setRadialEffect(float onTime, float offTime, Qd::s32 count, bool isOnAtBegin, const float centre[3],
                         float speed, bool activeWhenDone);
    void setLinearEffect(float onTime, float offTime, Qd::s32 count, bool isOnAtBegin, const float direction[3],
                         float speed, bool activeWhenDone);

    void process(float dt) override;
    // One record, big-endian (RecordBytes).
    static void writeEffectRecord(DataBufferStream& stream, const LampEffectRecord& r);
    static void readEffectRecord(DataBufferStream& stream, LampEffectRecord& r);
    // Big-endian: the enabled byte; when enabled, every record.
    void writeState(DataBufferStream& stream) const override;
    void readState(DataBufferStream& stream) override;

private:
    void lampPosition(Qd::s32 j, float out[3]) const;
};
