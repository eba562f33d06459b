// The shader-source preprocessor: parses a source into a tree of text,
// comments, directives and conditionals, resolves the #ifdef / #ifndef
// conditionals on chosen target macros (optionally keeping the line count),
// tidies the tree and prints it back. It expands nothing: other directives,
// #if expressions, definitions, comments and text come back unchanged.
#pragma once
#include "engine/core/string.h"
#include "engine/shaders/parse_context.h"

#include <string>

namespace Qd {

class PreprocessorNode {
public:
    enum Kind : s32 {
        Empty = 0,
        Block = 1,
        Text = 2,
        Comment = 3,
        Define = 4,
        Undef = 5,
        If = 6,
        Ifdef = 7,
        Ifndef = 8,
        ElseMarker = 9,
        ElifMarker = 10,
        EndifMarker = 11,
        Warning = 12,
        Error = 13,
        Line = 14,
        Pragma = 15,
    };

    // Deepest nesting of conditionals (and directives inside conditions) a
    // parse accepts; deeper sources are refused with "error".
    static constexpr s32 kMaxNesting = 200;

    PreprocessorNode() = default;
    explicit PreprocessorNode(s32 kind) : kind(kind) {}
    ~PreprocessorNode() { clear(); }
    PreprocessorNode(const PreprocessorNode&) = delete;
    PreprocessorNode& operator=(const PreprocessorNode&) = delete;

    PreprocessorNode* previous = nullptr;
    PreprocessorNode* next = nullptr;
    PreprocessorNode* parent = nullptr;
    PreprocessorNode* firstChild = nullptr; // children are owned
    PreprocessorNode* lastChild = nullptr;
    s32 kind = Empty;
    std::string text;

    // Builds the tree under root (which should be empty); false after an
    // error was reported into the context. A #line without a number throws
    // NumberParseException.
    static bool parse(PreprocessorNode& root, PureString source, ShaderParseContext& context);
    static void stripComments(PreprocessorNode& node, bool keepLines);
    static void resolveMacro(PreprocessorNode& root, bool defined, bool keepLines, PureString macro);
    static void blank(PreprocessorNode& node, bool keepLines);
    static bool mergeText(PreprocessorNode& node);
    static bool flatten(PreprocessorNode& node);
    static void simplify(PreprocessorNode& root);
    static void print(const PreprocessorNode& node, std::string& out);
    static void printToText(const PreprocessorNode& root, String& text);
    static void copy(const PreprocessorNode& source, PreprocessorNode& target);

    s32 childCount() const;
    PreprocessorNode* child(s32 index) const;
    PreprocessorNode* appendChild(s32 childKind);
    PreprocessorNode* insertFirstChild(s32 childKind);
    void removeChild(PreprocessorNode* child);
    // Frees the children and the text; the kind stays.
    void clear();
    // Takes another node's kind, text and children (which leave it).
    void takeContent(PreprocessorNode& other);
};

} // namespace Qd
