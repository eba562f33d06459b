/*
 * Picks the sound and particle effects of contacts and hands the chosen sounds to the sound
 * service. During a frame's contacts chooseSurfaceSounds and materialImpactForPair leave at most
 * one impact and one rolling choice on a ball, the stronger replacing the weaker.
 * playContactSounds turns these choices into voices, and clearBallContactMemory empties them so
 * that the next contacts compete from zero. Both random sample picks draw from the world's
 * soundRandomState, apart from the physics draws.
 */
#include "physics/material.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "physics/services.h"
#include "physics/world.h"

namespace Physics {

bool SurfaceMaterial::addImpactSample(s32 sampleId)
{
    // A negative count set by hand is refused as well, so the index stays within 0 to 15.
    if (impactSampleCount < 0 || impactSampleCount >= kMaxImpactSamples)
        return false;
    impactSamples[impactSampleCount++] = sampleId;
    return true;
}

bool BallPairMaterial::addImpactSample(s32 sampleId)
{
    // Same bounds as for a surface: the array is never indexed outside its 16 places.
    if (impactSampleCount < 0 || impactSampleCount >= kMaxImpactSamples)
        return false;
    impactSamples[impactSampleCount++] = sampleId;
    return true;
}

float impactInverseRange(float minVelocity, float maxVelocity)
{
    const float d = maxVelocity - minVelocity;
    // Bounds 10 and 20 give 0.1. With 0 for equal bounds, a surface impact plays at
    // impactMinVolume whatever its speed.
    return absolute(d) <= 1e-10f ? 0.0f : 1.0f / d;
}

namespace {

// A count a caller may have set by hand, bounded to the table.
s32 sampleCount(s32 count) { return count < 0 ? 0 : (count > kMaxImpactSamples ? kMaxImpactSamples : count); }

} // namespace

void chooseSurfaceSounds(World& world, Ball& ball, const Contact& contact, float factor)
{
    const SurfaceMaterial& m = *contact.material;
    const float vn = contact.normalVelocity;
    const s32 count = sampleCount(m.impactSampleCount);
    // A factor of 0 silences the impact only; the rolling choice below still runs.
    if (m.impactMinVelocity < vn && count != 0 && factor != 0.0f) {
        // With bounds 2 and 10 the inverse range is 0.125, so speed 6 and minimum volume 0.2 give
        // 4 * 0.125 + 0.2 = 0.7.
        float volume = (vn - m.impactMinVelocity) * m.impactInverseRange + m.impactMinVolume;
        if (volume > 1.0f)
            volume = 1.0f;
        if (ball.impactVolume < volume) {
            // Drawn only for a louder impact, so quieter contacts do not use up random numbers.
            // The count is at least 1 here, so count - 1 cannot wrap.
            ball.impactSample = m.impactSamples[qdRandomUpTo(world.soundRandomState, u32(count - 1))];
            ball.impactVolume = volume;
            ball.impactPosition = contact.point;
        }
    }
    if (m.rollingSample != -1 && vn < m.rollingMaxApproach && contact.normal.y < m.rollingMaxNormalY) {
        // a is the ball's speed along the normal, s its speed along the surface.
        const float a = ball.velocity.dot(contact.normal);
        const float s = squareRoot(ball.velocity.subtract(contact.normal.scale(a)).lengthSquared());
        if (m.rollingMinSpeed < s) {
            // Refreshed even when another contact keeps the rolling choice, since the ball is
            // still rolling on something.
            ball.rollingDecayCounter = m.rollingDecayFrames;
            // The contact pressed hardest wins. The value starts at 0, so a ball moving away from
            // the surface sets no rolling sample.
            if (ball.rollingApproach < a) {
                const float v = (s - m.rollingMinSpeed) * m.rollingVolumeSlope;
                ball.rollingVolume = v < m.rollingMaxVolume ? v : m.rollingMaxVolume;
                ball.rollingSample = m.rollingSample;
                ball.rollingApproach = a;
                const float pitch = s * m.rollingPitchSlope + m.rollingPitchOffset;
                // Pitch is capped at 0: it can be lowered but not raised.
                ball.rollingPitch = pitch < 0.0f ? pitch : 0.0f;
            }
        }
    }
}

void emitCollisionParticles(Ball& ball, const Contact& contact, float h)
{
    // The mask keeps the index inside the table whatever value the material holds.
    const EmitterSlot& slot = ball.materialEmitters[contact.material->index & (kSurfaceMaterialCount - 1)];
    if (slot.emitter == nullptr)
        return;
    const float speed = squareRoot(contact.relativeVelocity.lengthSquared());
    // Given a threshold of 0 or more, the speed is above 0 past this test and can be divided by.
    if (!(speed > slot.threshold))
        return;
    const Point3_float d = contact.relativeVelocity.scale(1.0f / speed);
    Qd::Matrix_float transform;
    transform.makeOrientation(perpendicular(d), d, contact.point);
    // The flag is off just for this simulate call and set again after it.
    slot.emitter->setExternallyDriven(false);
    slot.emitter->simulate(transform, h);
    slot.emitter->setExternallyDriven(true);
}

void World::materialImpactForPair(s32 i, s32 j, float closing, float factor)
{
    Ball& bi = *m_balls[i];
    Ball& bj = *m_balls[j];
    const BallPairMaterial& p = pairMaterial(bi.materialIndex, bj.materialIndex);
    const s32 count = sampleCount(p.impactSampleCount);
    if (!(p.impactMinVelocity < closing) || count == 0 || factor == 0.0f)
        return;
    float volume = (closing - p.impactMinVelocity) / (p.impactMaxVelocity - p.impactMinVelocity) + p.impactMinVolume;
    // Equal bounds divide to infinity (or NaN at zero): any faster closing is full volume.
    if (!(volume <= 1.0f))
        volume = 1.0f;
    // The ball with the quieter pending impact takes the sound, so a louder one on its partner
    // survives; a tie goes to bj.
    Ball& target = bj.impactVolume <= bi.impactVolume ? bj : bi;
    if (target.impactVolume < volume) {
        target.impactSample = p.impactSamples[qdRandomUpTo(soundRandomState, u32(count - 1))];
        target.impactVolume = volume;
        target.impactPosition = target.position;
    }
}

// Keeps one record per other ball, that of the fastest closing. Only the first ball's memory is
// written, so the partner needs a call of its own.
void World::rememberBallContact(Ball& ball, Ball* other, const BallContact& c)
{
    for (BallContactMemory& m : ball.contactMemory)
        if (m.other == other) {
            if (m.closingSpeed < c.closingSpeed) {
                m.normal = c.normal;
                m.measure = c.measure;
                m.closingSpeed = c.closingSpeed;
            }
            return;
        }
    BallContactMemory m;
    m.other = other;
    m.normal = c.normal;
    m.measure = c.measure;
    m.closingSpeed = c.closingSpeed;
    ball.contactMemory.append(m);
}

// Resets the sound choices of active balls. The list contactMemory is left alone, and so is
// rollingDecayCounter, which must outlast the reset to bridge gaps in rolling.
void World::clearBallContactMemory()
{
    for (Ball* ball : m_balls) {
        if (!ball->active)
            continue;
        ball->impactSample = -1;
        ball->impactVolume = 0.0f;
        ball->impactPosition = Point3_float();
        ball->rollingSample = -1;
        ball->rollingApproach = 0.0f;
        ball->rollingVolume = 0.0f;
        ball->rollingPitch = 0.0f;
    }
}

void World::playContactSounds()
{
    if (m_sound == nullptr)
        return;
    SoundService& snd = *m_sound;
    for (Ball* ball : m_balls) {
        if (!ball->active) {
            ball->dropRollingInstance();
            continue;
        }
        if (ball->impactSample != -1) {
            // An impact is started once and never updated, so its handle is given back at once; a
            // null handle means there is nothing to release.
            if (SoundInstance* s = snd.playPositionedCategory1(ball->impactSample, ball->impactVolume,
                                                               ball->impactPosition))
                snd.releaseInstance(s);
        }
        if (ball->rollingSample == -1) {
            // While the counter is 1 or more the old voice goes on, so a short loss of contact
            // does not cut the rolling sound.
            if (ball->rollingDecayCounter < 1)
                ball->dropRollingInstance();
            continue;
        }
        if (ball->rollingInstance == nullptr || snd.sampleIdOf(ball->rollingInstance) != ball->rollingSample) {
            ball->dropRollingInstance();
            // Starts silent; the fade below brings it to the rolling volume.
            ball->rollingInstance = snd.playPositionedCategory1(ball->rollingSample, 0.0f, ball->position);
            ball->sound = &snd;
        }
        // Still null when the service gave no voice; the next call then tries again.
        if (ball->rollingInstance != nullptr) {
            snd.positionVoice(ball->rollingInstance, ball->position);
            snd.setFade(ball->rollingInstance, ball->rollingVolume, 25.0f, false);
            snd.setPitch(ball->rollingInstance, ball->rollingPitch);
        }
    }
}

} // namespace Physics
