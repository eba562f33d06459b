// Bounded reads of whole files and members for the catalogue's readers: a
// missing, unreadable or oversized member gives false, never a stop.
#pragma once
#include "engine/core/types.h"

#include <string>

namespace Qd {
class FileSystem;
}

bool catalogueReadMember(Qd::FileSystem& files, const std::string& path, Qd::s64 maxBytes, std::string& out);

namespace Qd {
class Texture;
}
// The texture file read whole and decoded by the first bitmap loader that
// takes it, named after the path (one reference held by the caller); null
// when it is missing, over 16 MiB or no loader takes it.
Qd::Texture* catalogueLoadTexture(Qd::FileSystem& files, const std::string& path);
