// Bounded reads of whole files and members for the catalogue's readers: a
// missing, unreadable or oversized member gives false, never a stop.
#pragma once
#include "engine/core/types.h"

#include <string>

namespace Qd {
class FileSystem;
}

bool catalogueReadMember(Qd::FileSystem& files, const std::string& path, Qd::s64 maxBytes, std::string& out);
