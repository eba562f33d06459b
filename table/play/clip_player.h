// The table's clip player: plays one named clip at a time of one animation
// bound to one model (or one node of it), stops at the clip's end, can
// cross-fade from the pose it showed to a new clip, and saves its place in
// the table state snapshot. The table owns its players in pages of 64 and
// advances every one once per table step; mechanisms and playfield elements
// start clips by index through their narrow interfaces.
#pragma once
#include "engine/anim/animation.h"
#include "physics/spring.h"
#include "table/elements/element_play_extras.h"
#include "table/sensors/clip_player.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DataBufferStream;
namespace Qd::Fp {
class Model;
}

class ClipPlayer final : public MechanismClipPlayer, public GLElementAnimation {
public:
    // Bytes of one player's snapshot record.
    static constexpr Qd::u32 StateBytes = 1 + 8 * 4;

    // Binds the animation's tracks to the model's objects; with a target
    // name only the tracks of the object of that name. The animation must
    // outlive the player.
    ClipPlayer(const Qd::Fp::Animation& animation, const Qd::Fp::Model& model, std::string_view targetName = {});
    // A player whose animation animates nothing it can reach (clips only).
    explicit ClipPlayer(const Qd::Fp::Animation& animation);
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;
    ~ClipPlayer() override;

    const Qd::Fp::Animation& animation() const { return *animation_; }
    const std::string& targetName() const { return targetName_; }
    const Qd::Fp::AnimationBinding& binding() const { return binding_; }
    const Qd::Fp::AnimationPlayback& playback() const { return playback_; }
    // The clip's name, empty for an index outside the clips.
    std::string_view clipName(Qd::s32 clip) const;
    // The animation's frames per second.
    float frameRate() const { return animation_->rate; }
    bool noBlend() const { return noBlend_; }
    const Qd::Fp::AnimationSample& blendedPose() const { return blended_; }

    // Starts a clip without cross-fade; an index outside the clips is ignored.
    void play(Qd::s32 clip) override;
    // Starts a clip, cross-fading from the pose shown so far over the
    // seconds (at least a microsecond).
    void playBlended(Qd::s32 clip, float seconds) override;
    // Advances a playing clip by dt x speed; true when it stopped at an end.
    bool update(float dt);
    // Moves the playback to t and applies the pose (blended while a
    // cross-fade runs); a new stamp.
    void applyAt(float t) override;
    // Drops every track that animates the object and rebuilds the playback.
    void removeTarget(const Qd::Animatable& object);

    // The snapshot record (big-endian); loading refuses a short or
    // non-finite record and a clip outside the animation, leaving the
    // player as it was.
    void saveState(DataBufferStream& out) const;
    bool loadState(DataBufferStream& in);

    // ---- Narrow interfaces.
    Qd::s32 clipCount() const override { return static_cast<Qd::s32>(animation_->clips.size()); }
    Qd::s32 clipIndex(const GLStr& name) const override;
    Qd::s32 findClip(const GLStr& name) const override { return clipIndex(name); }
    float clipStartTime(Qd::s32 clip) const override;
    float clipEndTime(Qd::s32 clip) const override;
    float time() const override { return playback_.time(); }
    void playClip(Qd::s32 clip) override { play(clip); }
    bool isPlaying() const override { return playing; }
    Physics::MechanismAnimation* mechanismAnimation() override { return &spring_; }

private:
    // The spring poses through the player's time.
    class SpringPlayback final : public Physics::AnimationPlayback {
    public:
        explicit SpringPlayback(ClipPlayer& p) : player_(p) {}
        void setTime(float t) override { player_.applyAt(t); }

    private:
        ClipPlayer& player_;
    };

    void initBuffers();
    void startClip(Qd::s32 clip);

    const Qd::Fp::Animation* animation_;
    std::string targetName_;
    Qd::Fp::AnimationBinding binding_;
    Qd::Fp::AnimationPlayback playback_;
    Qd::Fp::AnimationSample sample_;
    Qd::Fp::AnimationSample blended_;
    Qd::Fp::AnimationSample fromPose_;
    bool noBlend_ = true;
    SpringPlayback springPlayback_{*this};
    Physics::MechanismAnimation spring_;
};

// The table's players: pages of 64 (player i is slot i mod 64 of page
// i / 64; players never move), and the players that stopped during the
// last step.
class ClipPlayerStore {
public:
    static constexpr Qd::s32 PageSize = 64;

    ClipPlayer& add(std::unique_ptr<ClipPlayer> player);
    Qd::s32 count() const { return count_; }
    ClipPlayer& operator[](Qd::s32 i) { return *(*pages_[static_cast<size_t>(i / PageSize)])[static_cast<size_t>(i % PageSize)]; }
    const ClipPlayer& operator[](Qd::s32 i) const
    {
        return *(*pages_[static_cast<size_t>(i / PageSize)])[static_cast<size_t>(i % PageSize)];
    }

    // One table step: empties the stopped list, then updates every player
    // in store order and lists those that stopped.
    void step(float dt);
    const std::vector<ClipPlayer*>& stopped() const { return stopped_; }

    void saveState(DataBufferStream& out) const;
    // Refuses (false) at the first player whose record does not read.
    bool loadState(DataBufferStream& in);

private:
    using Page = std::array<std::unique_ptr<ClipPlayer>, PageSize>;
    std::vector<std::unique_ptr<Page>> pages_;
    Qd::s32 count_ = 0;
    std::vector<ClipPlayer*> stopped_;
};

// Appends a clip record (frames at the animation's rate) and widens the
// animation's length to it; false, nothing appended, for a name longer than
// a clip record holds or frames that are not finite.
bool appendClip(Qd::Fp::Animation& animation, std::string_view name, float startFrame, float endFrame);
