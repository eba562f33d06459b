// The friends' boards and the friends' top score as the program wires them:
// the holders started at start-up, the game result's friends' totals and the
// in-game challenges' services.
#pragma once

struct ChallengeServices;

// Creates the friends' boards holder and the friends' top-score holder (they
// start once the process manager runs them); the game result reads the
// friends' totals through the end of a game's sources.
void appStartFriendsHolders();
// The in-game challenges' services (created on first use).
const ChallengeServices* appChallengeServices();
