// The animation description language (see anim_text.cpp for its commands):
// shared by animwrite and by the GUI movie writer, whose movie descriptions
// hold their animations' descriptions. Faults throw std::runtime_error with
// the line and the reason.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace AnimWrite {

// The file a description builds, read back and written again to the same bytes.
std::vector<std::uint8_t> buildAnimation(std::istream& description);
// A file printed back as a description.
std::string dumpAnimation(const std::vector<std::uint8_t>& bytes);
// Throws when the file does not survive reading and writing unchanged.
void checkAnimation(const std::vector<std::uint8_t>& bytes);

} // namespace AnimWrite
