/*
 * Supplies a headless run with its table, host and trace output. create() makes the play table and
 * gives it the achievement ids, and attach() then connects the recording host. After each frame
 * the stamps of the clip players are compared with those last seen, and a changed player adds its
 * clip line and its node poses to one growing text.
 */
#include "table/scene/headless_run_sides.h"

#include "logic/table/gl_table.h"
#include "table/dmd/dmd_display.h"
#include "table/scene/play_table_parts.h"

#include "engine/scene/transformable.h"

#include <algorithm>
#include <cstdio>

std::unique_ptr<PhysicsPlayTable> HeadlessRunSides::create() {
    std::unique_ptr<PhysicsPlayTable> play = PlayTableSides::create();
    // The cast is unchecked: it relies on the base create() returning a PlayTable.
    static_cast<PlayTable&>(*play).achievementIds = achievementIds_;
    return play;
}

bool HeadlessRunSides::RunHost::RunTrophies::isUnlocked(Qd::s32 id) {
    return std::find(awarded.begin(), awarded.end(), id) != awarded.end();
}

void HeadlessRunSides::RunHost::RunTrophies::unlock(Qd::s32 id) {
    if (!isUnlocked(id))
        awarded.push_back(id);
}

void HeadlessRunSides::attach(PhysicsPlayTable& play, GLTable& table) {
    PlayTableSides::attach(play, table);
    play_->setHost(&host_);
    // Forgetting the stamps makes the players of a newly attached table count as changed; the
    // trace text itself is kept and goes on growing.
    stamps_.clear();
}

bool HeadlessRunSides::displayText(GLTable& table, std::string& out) {
    if (!dmDisplayOf(&table))
        return false;
    out = dmDisplayAscii(&table);
    return true;
}

void HeadlessRunSides::afterFrame(GLTable& table, float) {
    if (!clipTracing_ || !play_)
        return;
    const Qd::s32 n = play_->playerCount();
    // Players that appear later start at -1 as well, so the stamps already seen are not disturbed.
    if (static_cast<Qd::s32>(stamps_.size()) < n)
        stamps_.resize(static_cast<size_t>(n), -1);
    for (Qd::s32 i = 0; i < n; ++i) {
        const ClipPlayer& p = play_->player(i);
        if (p.stamp == stamps_[static_cast<size_t>(i)])
            continue;
        stamps_[static_cast<size_t>(i)] = p.stamp;
        // A player with no current clip is reported under the clip it last finished.
        const Qd::s32 c = p.clip >= 0 ? p.clip : p.finishedClip;
        const std::string_view name = p.clipName(c);
        float place = 0.0f;
        // For a clip from 2.0 to 4.0 seconds, a time of 2.5 gives place 0.25. A clip of no length
        // keeps 0, which avoids dividing by zero.
        if (p.hasClip(c) && p.clipEndTime(c) != p.clipStartTime(c))
            place = (p.time() - p.clipStartTime(c)) / (p.clipEndTime(c) - p.clipStartTime(c));
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %.4f %.3f %d\n", static_cast<double>(p.time()),
                      static_cast<double>(place), p.playing ? 1 : 0);
        clipTrace_ += std::to_string(table.frameCounter) + " clip " + play_->playerAnimation(i) + " " +
                      (name.empty() ? std::string("-") : std::string(name)) + numbers;
        // The poses follow their clip line directly, under the same frame number.
        tracePoses(table.frameCounter, i);
    }
}

void HeadlessRunSides::tracePoses(Qd::u32 frame, Qd::s32 player) {
    const ClipPlayer& p = play_->player(player);
    const std::vector<Qd::Fp::BoundTrack>& tracks = p.binding().tracks;
    for (size_t t = 0; t < tracks.size(); ++t) {
        // A track can move something that is not a transformable node; it has no local matrix to
        // print and is left out.
        auto* node = dynamic_cast<Qd::Fp::Transformable*>(tracks[t].target);
        if (!node)
            continue;
        // One line a node, however many of its properties the clip moves.
        bool seen = false;
        // Only earlier tracks are searched, so a node is printed at its first track and skipped at
        // later ones.
        for (size_t u = 0; u < t && !seen; ++u)
            seen = tracks[u].target == tracks[t].target;
        if (seen)
            continue;
        const NodePose pose = nodePoseOf(node->getLocalMatrix());
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, " %.4f %.4f %.4f %.1f %.1f %.1f\n",
                      static_cast<double>(pose.position[0]), static_cast<double>(pose.position[1]),
                      static_cast<double>(pose.position[2]), static_cast<double>(pose.degrees[0]),
                      static_cast<double>(pose.degrees[1]), static_cast<double>(pose.degrees[2]));
        const char* text = node->name.data();
        // The length is passed explicitly, and a name without data prints as "-", keeping the
        // columns of the line in place.
        const std::string name = text ? std::string(text, static_cast<size_t>(node->name.length())) : std::string("-");
        clipTrace_ += std::to_string(frame) + " pose " + play_->playerAnimation(player) + " " + name + numbers;
    }
}
