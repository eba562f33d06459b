// Display names other players see on boards and friends lists: the rule that
// refuses names which look blank or pass for another player's, and the key
// that tells one player's name from another's. Read as UTF-8 already checked
// for controls by the request's reader.
#pragma once
#include <string>
#include <string_view>

namespace Kv2Online {

// Consecutive combining marks one character may carry.
constexpr int kNameMarksMax = 4;

// A name with at least one visible letter or digit; no format, separator,
// ignorable, unassigned or private characters, no space but U+0020 and no
// blank look-alikes; at most kNameMarksMax marks on a character; and letters
// of one script (or the mixes the writing of Japanese, Chinese and Korean
// takes, with Latin). False with a reason otherwise.
bool displayNameValid(std::string_view name, std::string& why);

// The name without the white space before and after it.
std::string_view trimmedName(std::string_view name);

// The form two names are compared in, so that a copy of another player's
// name is known however it is written: trimmed, in its compatibility form
// and case-folded (full-width and mathematical letters become the plain
// ones, "ANN" becomes "ann"). Empty for a name that is not UTF-8. Callers
// bound the name first: the form may be a few times longer.
std::string displayNameKey(std::string_view name);

} // namespace Kv2Online
