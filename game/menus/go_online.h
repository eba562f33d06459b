// The go-online prompt: screens ask it before opening an online feature
// (leaderboards, achievements, tournaments) while the program is offline.
#pragma once

// The program's online flag: the application's source, else whether the
// online layer's active player is signed in.
bool appOnlineAvailable();
// Null gives back the default source.
void appSetOnlineAvailableSource(bool (*source)());

// Opens "GO_ONLINE" (flags 1, priority 1) with one "MBOK" that only closes
// it, and answers the online flag; the box does not wait for the player.
bool appShowGoOnlineMessageBox();
