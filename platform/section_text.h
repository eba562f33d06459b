// Sections in their text form: a section is a block headed "type:name"
// holding one item per property; a list is its sections' blocks in order.
#pragma once
#include "platform/section.h"
#include "platform/section_tree.h"

#include <string>
#include <string_view>

namespace PlatformLib {

// The block header's parts: before the first ':' the type name, after it the
// section name (a ':' in the first place does not split; a name without one
// is both).
struct SectionHeaderName {
    std::string_view typeName;
    std::string_view sectionName;
};
SectionHeaderName SplitSectionHeader(std::string_view nodeName);

void WriteSectionText(SectionTextWriter& writer, std::string_view name, const Section& section);
// A new text buffer holding the section under an empty section name (one
// reference held by the caller).
WriteBuffer* WriteSectionToText(const Section& section);
bool WriteSectionToTextFile(const Section& section, const std::string& path);

// Fills the section from the node's children by property name (unknown names
// skipped); a node other than the root also names the section.
void ReadSectionFromTree(const SectionTree& tree, Qd::u16 node, Section& section);
// Parses the rest of the reader's buffer and reads the section from the root;
// a root block headed with the section's own type is read into it as well,
// so the writer's text reads back. A refused text leaves the section as it
// was.
SectionTextStatus ReadSectionFromText(BufferReader& reader, Section& section, bool spacesInValues = false);
// False when the file cannot be read whole or its text is refused.
bool ReadSectionFromTextFile(const std::string& path, Section& section, bool spacesInValues = false);

void WriteSectionsText(const SectionList& list, SectionTextWriter& writer);
// Each root block is a section: the list's section of that name, or a new one
// of the header's type (an unknown type skips the block).
SectionTextStatus ReadSectionsText(BufferReader& reader, SectionList& list, bool spacesInValues = false);
bool WriteSectionsToTextFile(const SectionList& list, const std::string& path);
bool ReadSectionsFromTextFile(const std::string& path, SectionList& list, bool spacesInValues = false);

} // namespace PlatformLib
