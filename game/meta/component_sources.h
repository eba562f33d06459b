// The metagame's answers to what the GUI's components ask of it: the
// collection icons' badges (unlocked achievements from the achievement
// handler, first places from the friends' boards and the profile's Tables
// section, running tournaments from the menus' tournament list) and the
// online indicator's avatar (the avatar cache). The program installs them
// at start-up; a component with none installed shows no badge or picture.
#pragma once
#include "gui/components/collection_grid.h"

// What the collection asks of tournaments (the downloaded tournament list).
class cCollectionTournaments {
public:
    virtual ~cCollectionTournaments() = default;
    virtual bool HasCurrentTournament(Qd::s32 tableId) = 0;
};

class cMetaCollectionBadges : public cCollectionBadgeSource {
public:
    // Friends' board data older than this is fetched again.
    static constexpr float kMaxBoardAge = 300.0f;

    bool IsUnlocked(Qd::s32 achievementId) override;
    Qd::u32 AchievementChangeCount() override;
    bool HasTournament(Qd::s32 tableId) override;
    FirstPlace FirstPlaceOn(Qd::s32 leaderboardId, float& dataTime) override;
    // Bit 0 of the table's record in the profile's Tables section.
    bool WasFirst(Qd::s32 tableId) override;
    void KeepFirst(Qd::s32 tableId, bool first) override;

    cCollectionTournaments* tournaments = nullptr; // not owned; none: no tournaments
};

// The program's one metagame badge source.
cMetaCollectionBadges& metaCollectionBadges();

// Makes the metagame the collection's badge source and the avatar cache the
// online indicator's picture source.
void metaInstallComponentSources();
