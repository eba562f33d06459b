// The sides a headless table run plays with: the play table's sides with
// a recording host (no menus, no interruptions), the display drawn as text,
// the clip trace and the achievements the run awards.
#pragma once
#include "table/scene/play_table.h"
#include "table/scene/play_table_sides.h"

#include <array>
#include <string>
#include <vector>

class HeadlessRunSides : public PlayTableSides {
public:
    std::unique_ptr<PhysicsPlayTable> create() override;
    void attach(PhysicsPlayTable& play, GLTable& table) override;
    bool displayText(GLTable& table, std::string& out) override;
    void afterFrame(GLTable& table, float dt) override;
    // A restored game resumes at once: the run's player skips the
    // countdown, so that the continued run stays the uninterrupted one.
    void restored(PhysicsPlayTable& play) override { host_.skipPending = true; }

    // With the clip trace on, every frame after which a clip player shows a
    // new pose or clip adds a line: frame, animation, clip (or "-"), time in
    // seconds, the place in the clip (0 at its start, 1 at its end), playing;
    // then a line for each model node the player animates: frame, "pose",
    // animation, node, its local position (x y z) and rotation (yaw, pitch
    // and roll in degrees).
    void enableClipTrace() { clipTracing_ = true; }
    // The HUD the play table's challenges show their notices on (null: none).
    void setChallengeNotifier(ChallengeNotifier* notifier) { host_.notifier = notifier; }
    const std::string& clipTrace() const { return clipTrace_; }
    // The achievement ids the play table awards its trophies under (the
    // table's catalogue record's; all -1, none awarded, unless set). What the
    // run awards is kept for the run, in award order, never stored.
    void setAchievementIds(const std::array<Qd::s32, PlayTable::AchievementCount>& ids) { achievementIds_ = ids; }
    const std::vector<Qd::s32>& awardedAchievements() const { return host_.trophies.awarded; }

private:
    void tracePoses(Qd::u32 frame, Qd::s32 player);

    // The recording device's program side: no menus, no interruptions.
    class RunHost : public PlayTableHost {
    public:
        bool takeCountdownSkip(Qd::s32) override {
            const bool skip = skipPending;
            skipPending = false;
            return skip;
        }
        ChallengeNotifier* challengeNotifier() override { return notifier; }
        TableAchievements* achievements() override { return &trophies; }
        bool skipPending = false;
        ChallengeNotifier* notifier = nullptr;
        // Unlocked for this run only, each once.
        struct RunTrophies : TableAchievements {
            bool isUnlocked(Qd::s32 id) override;
            void unlock(Qd::s32 id) override;
            std::vector<Qd::s32> awarded;
        } trophies;
    };
    RunHost host_;
    std::array<Qd::s32, PlayTable::AchievementCount> achievementIds_ = [] {
        std::array<Qd::s32, PlayTable::AchievementCount> none;
        none.fill(-1);
        return none;
    }();
    bool clipTracing_ = false;
    std::string clipTrace_;
    std::vector<Qd::s32> stamps_;
};
