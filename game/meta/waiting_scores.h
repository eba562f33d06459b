// The profile's waiting scores (its score list, kept with the profile and
// bounded by it) go to the boards whenever the online service answers: at the
// run's first sign-in and each time the service is back after it was lost,
// not only at the end of the next game. Main thread.
#pragma once

// Once a frame: starts one upload of the waiting scores when the online flag
// has risen since the last one and the profile is loaded.
void waitingScoresUpdate();
// Forgets the upload and the notification (shutdown, tests).
void waitingScoresReset();
