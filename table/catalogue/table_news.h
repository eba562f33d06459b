// What the collection's "New" and update badges read of a catalogue entry:
// its preview record's "New" date and announced version.
#pragma once
#include "table/catalogue/table_catalogue.h"

namespace PlatformLib {
class SteamDateTime;
}

// A preview table whose preview record has a "New" date on or after the
// day of the time.
bool tableInfoIsNewOn(const cTableInfoBase& entry, const PlatformLib::SteamDateTime& today);
// An installed table whose preview record announces a higher version than
// the installed one.
bool tableInfoHasUpdate(const cTableInfoBase& entry);
