// The two material tables that decide how contacts respond and sound: one
// record per surface kind and one per pair of ball materials.
#pragma once
#include "physics/body_math.h"

namespace Physics {

constexpr s32 kMaxImpactSamples = 16;

struct SurfaceMaterial {
    s32 index = 0;
    float restitution = 0.0f;
    float staticFriction = 0.0f;
    float kineticFriction = 0.0f;
    float impactMinVelocity = 1000.0f;
    float impactInverseRange = 0.0f;
    float impactMinVolume = 0.0f;
    float rollingMaxApproach = 0.0f;
    float rollingMinSpeed = 0.0f;
    float rollingVolumeSlope = 0.0f;
    float rollingMaxVolume = 0.0f;
    float rollingPitchOffset = 0.0f;
    float rollingPitchSlope = 0.0f;
    float rollingMaxNormalY = 0.0f;
    s32 rollingDecayFrames = 0;
    s32 impactSamples[kMaxImpactSamples] = {};
    s32 impactSampleCount = 0;
    s32 rollingSample = -1;
    float impactMaxVelocity = 2000.0f;

    // False (nothing stored) once 16 samples are held.
    bool addImpactSample(s32 sampleId);
};

struct BallPairMaterial {
    float restitution = 0.9f;
    float impactMinVelocity = 0.0f;
    float impactMaxVelocity = 1.0f;
    float impactMinVolume = 0.0f;
    s32 impactSamples[kMaxImpactSamples] = {};
    s32 impactSampleCount = 0;

    bool addImpactSample(s32 sampleId);
};

class Ball;
class World;
struct Contact;

// The impact and rolling sound choice of one ball-surface contact.
void chooseSurfaceSounds(World& world, Ball& ball, const Contact& contact, float factor);
// The ball's emitter for the contact's material, advanced at the contact.
void emitCollisionParticles(Ball& ball, const Contact& contact, float h);

// 1 / (max - min), or 0 when they differ by 1e-10 or less.
float impactInverseRange(float minVelocity, float maxVelocity);

} // namespace Physics
