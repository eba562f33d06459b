// The GUI's log section ("gui" under "qd"), which the configuration objects
// log to as well, and its one-line form.
#pragma once
#include "engine/core/log.h"

#include <string>

extern Qd::LogSection guiLogSection;
// Emits a whole line at the trace level when the section lets it through.
void guiLog(const std::string& line);
