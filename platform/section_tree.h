// The section text form below the sections: a writer of name = "value"
// lines, { } blocks and [ ] arrays, and the parsed tree of such a text
// (tokenizer and tree builder) whose root block is "ROOT".
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"

#include <string_view>
#include <vector>

namespace PlatformLib {

class WriteBuffer;

// Writes text into a buffer, one tab per depth level at the start of a line.
class SectionTextWriter {
public:
    // Appends at the buffer's cursor (a reference is held).
    explicit SectionTextWriter(WriteBuffer* buffer);

    // name = "text" (name and " = " left out for an empty name); no escaping.
    void writeValue(std::string_view name, std::string_view text);
    void openBlock(std::string_view name);
    void closeBlock();
    void openArray(std::string_view name);
    void closeArray();

    Qd::s32 depth() const { return depth_; }
    WriteBuffer& buffer() const;

private:
    void indent();
    void open(std::string_view name, const char* bracket);
    void close(const char* bracket);
    void put(std::string_view text);

    DataBufferRef buffer_;
    Qd::s32 depth_ = 0;
};

enum class SectionNodeKind : Qd::u8 { Value = 0, Array = 1, Block = 2 };

struct SectionNode {
    SectionNodeKind kind = SectionNodeKind::Value;
    Qd::u16 parent = 0;
    Qd::u16 firstChild = 0xFFFF;
    Qd::u16 nextSibling = 0xFFFF;
    std::string_view name;
    std::string_view value;
};

// Why a text was refused. The tree holds no nodes but the root afterwards.
enum class SectionTextStatus : Qd::s32 {
    Ok = 0,
    TooLarge = 1,      // the text is longer than kSectionTextMaxBytes
    TokenTooLong = 2,  // a name or value longer than kSectionTokenMaxBytes
    TooDeep = 3,       // blocks and arrays nested deeper than kSectionTreeMaxDepth
    TooManyNodes = 4,  // more nodes than 16-bit indexes can link
};

inline constexpr Qd::s32 kSectionTextMaxBytes = 4 * 1024 * 1024;
inline constexpr Qd::s32 kSectionTokenMaxBytes = 64 * 1024;
inline constexpr Qd::s32 kSectionTreeMaxDepth = 64;
inline constexpr Qd::u16 kSectionNoNode = 0xFFFF;

const char* SectionTextStatusText(SectionTextStatus status);

class SectionTree {
public:
    SectionTree();

    // Tokenizes bytes [begin, length) of the buffer (a reference is held so
    // the spans stay valid) and builds the tree. spacesInValues keeps spaces
    // inside tokens (only tabs and line feeds separate; spaces at a token's
    // ends are dropped).
    SectionTextStatus parse(DataBuffer* text, Qd::s32 begin, bool spacesInValues);

    Qd::s32 nodeCount() const { return static_cast<Qd::s32>(nodes_.size()); }
    const SectionNode& node(Qd::u16 i) const { return nodes_[i]; }
    std::string_view nodeText(Qd::u16 i) const { return nodes_[i].value; }
    std::string_view nodeName(Qd::u16 i) const { return nodes_[i].name; }
    Qd::u16 firstChild(Qd::u16 i) const { return nodes_[i].firstChild; }
    Qd::u16 nextSibling(Qd::u16 i) const { return nodes_[i].nextSibling; }
    bool isContainer(Qd::u16 i) const { return nodes_[i].kind != SectionNodeKind::Value; }

private:
    void reset();
    bool addNode(SectionNodeKind kind, Qd::u16 parent, std::string_view name, std::string_view value);

    DataBufferRef text_;
    std::vector<SectionNode> nodes_;
    std::vector<Qd::u16> lastChild_; // per node: the child added last, for linking
};

// The token spans of a text (exposed for tests). False with status set when a
// token is longer than kSectionTokenMaxBytes.
bool TokenizeSectionText(std::string_view text, bool spacesInValues, std::vector<std::string_view>& tokens,
                         SectionTextStatus& status);

} // namespace PlatformLib
