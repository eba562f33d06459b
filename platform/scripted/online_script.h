// The scripted online backend's plan in configuration text:
//
//   AppId = 480
//   InitFailures = 3            # init fails this many times first
//   Language = german
//   PersonaName = "Ann"
//   PersonaNameAfter = 5        # pumps before the name is known
//   LoggedOn = 1
//   LogonToggles = [10 20]      # pumps at which logged-on flips
//   OverlayToggles = [4 6]
//   Friends = [1001 1002]
//   Latency = 2                 # pumps between a request and its answer
//   StatsResults = [2 1]        # successive stats answers, then 1 (ok)
//   StoreResults = [3]
//   StorageFailures = ["Profile.dat"]
//   Missing = [UserStats]       # parts the backend lacks: User, UserStats,
//                               # Utils, Apps, RemoteStorage
//   Achievements = [{Name = ACHIEVEMENT_7 DisplayName = "Seven" Description = "..." Achieved = 0}]
//
// Unknown names, numbers out of range and oversized lists are refused.
#pragma once
#include "os/online/scripted/online_scripted.h"
#include <string>
#include <string_view>

namespace PlatformLib {

// Reads a plan; false with a message (and config untouched) on bad text.
bool ParseOnlineScript(std::string_view text, Qd::OsScriptedConfig& config, std::string& error);

} // namespace PlatformLib
