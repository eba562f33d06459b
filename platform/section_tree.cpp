/*
 * Writes the indented text form and parses it back in two stages: a tokenizer cuts the text into
 * spans, then a builder turns names, "=" and brackets into nodes linked by 16-bit indexes. Tokens
 * are not copied but point into the parsed buffer, so the tree holds a reference to it. Children
 * are appended in text order, and a run of values under one name is gathered into an array.
 */
#include "platform/section_tree.h"

#include "platform/data_buffer.h"

namespace PlatformLib {

// ---- Writer

SectionTextWriter::SectionTextWriter(WriteBuffer* buffer) : buffer_(buffer) {}

// The downcast holds because the constructor accepts only a WriteBuffer and nothing assigns
// buffer_ afterwards.
WriteBuffer& SectionTextWriter::buffer() const { return *static_cast<WriteBuffer*>(buffer_.get()); }

void SectionTextWriter::put(std::string_view text)
{
    if (!text.empty())
        buffer().Write(text.data(), static_cast<Qd::s32>(text.size()));
}

void SectionTextWriter::indent()
{
    for (Qd::s32 i = 0; i < depth_; ++i)
        put("\t");
}

void SectionTextWriter::writeValue(std::string_view name, std::string_view text)
{
    indent();
    if (!name.empty()) {
        put(name);
        put(" = ");
    }
    put("\"");
    put(text);
    put("\"\n");
}

void SectionTextWriter::open(std::string_view name, const char* bracket)
{
    indent();
    if (!name.empty()) {
        put(name);
        put(" = ");
    }
    put(bracket);
    put("\n");
    ++depth_;
}

void SectionTextWriter::close(const char* bracket)
{
    // Lowered before indenting, where open raises it after its line, so both brackets stand at the
    // same column. An extra close stays at depth 0.
    if (depth_ > 0)
        --depth_;
    indent();
    put(bracket);
    put("\n");
}

void SectionTextWriter::openBlock(std::string_view name) { open(name, "{"); }
void SectionTextWriter::closeBlock() { close("}"); }
void SectionTextWriter::openArray(std::string_view name) { open(name, "["); }
void SectionTextWriter::closeArray() { close("]"); }

// ---- Tokenizer

const char* SectionTextStatusText(SectionTextStatus status)
{
    switch (status) {
    case SectionTextStatus::Ok: return "ok";
    case SectionTextStatus::TooLarge: return "text too large";
    case SectionTextStatus::TokenTooLong: return "name or value too long";
    case SectionTextStatus::TooDeep: return "blocks nested too deeply";
    case SectionTextStatus::TooManyNodes: return "too many entries";
    }
    return "unknown";
}

namespace {

bool isSeparator(char c, bool spacesInValues)
{
    return c == '\t' || c == '\n' || (c == ' ' && !spacesInValues);
}

bool isStructural(char c) { return c == '=' || c == '[' || c == ']' || c == '{' || c == '}'; }

} // namespace

// Walks the bytes once. A token runs from its first byte until a separator, a '#', a structural
// character or the end of the text hands it to finish. Inside quotes all of these are plain bytes,
// because the inQuote branch comes first: a = "x y" gives the tokens a, = and x y.
bool TokenizeSectionText(std::string_view text, bool spacesInValues, std::vector<std::string_view>& tokens,
                         SectionTextStatus& status)
{
    tokens.clear();
    tokens.reserve(text.size() / 10 + 1);
    status = SectionTextStatus::Ok;
    size_t i = 0;
    // A UTF-8 byte order mark would otherwise become part of the first name.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        i = 3;

    size_t start = 0;
    bool inToken = false;
    bool inQuote = false;
    auto finish = [&](size_t end) -> bool {
        if (!inToken)
            return true;
        inToken = false;
        std::string_view t = text.substr(start, end - start);
        if (spacesInValues) {
            // Spaces around a token are not its own when they separate nothing.
            while (!t.empty() && t.front() == ' ')
                t.remove_prefix(1);
            while (!t.empty() && t.back() == ' ')
                t.remove_suffix(1);
            if (t.empty())
                return true;
        }
        // Quotes come off after the trimming and the empty check above, so spaces inside them
        // survive and "" still yields an empty token, which a name needs as its value.
        if (!t.empty() && t.front() == '"') {
            t.remove_prefix(1);
            if (!t.empty() && t.back() == '"')
                t.remove_suffix(1);
        }
        if (t.size() > static_cast<size_t>(kSectionTokenMaxBytes)) {
            status = SectionTextStatus::TokenTooLong;
            return false;
        }
        tokens.push_back(t);
        return true;
    };

    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuote) {
            if (c == '"')
                inQuote = false;
            // The two extra bytes leave room for the quotes: a value of 65536 bytes has its
            // closing quote 65537 after start. The exact check is in finish; this one stops the
            // scan of an overlong quote early.
            if (i - start > static_cast<size_t>(kSectionTokenMaxBytes) + 2) {
                status = SectionTextStatus::TokenTooLong;
                return false;
            }
            continue;
        }
        if (isSeparator(c, spacesInValues)) {
            // A carriage return right before the separator is not the token's.
            size_t end = i;
            if (inToken && end > start && text[end - 1] == '\r')
                --end;
            // A token that was only that carriage return is no token.
            if (inToken && end == start) {
                inToken = false;
                continue;
            }
            if (!finish(end))
                return false;
            continue;
        }
        if (c == '#') {
            if (!finish(i))
                return false;
            // Stops one byte short of the line feed, which the loop then handles as an ordinary
            // separator.
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
            continue;
        }
        // These need no spaces around them: a={ gives three tokens.
        if (isStructural(c)) {
            if (!finish(i))
                return false;
            tokens.push_back(text.substr(i, 1));
            continue;
        }
        if (!inToken) {
            inToken = true;
            start = i;
        } else if (i - start > static_cast<size_t>(kSectionTokenMaxBytes) + 2) {
            status = SectionTextStatus::TokenTooLong;
            return false;
        }
        if (c == '"')
            inQuote = true;
    }
    // The last token may end with the text instead of a separator.
    return finish(text.size());
}

// ---- Tree

SectionTree::SectionTree() { reset(); }

// Node 0 is the root from here on, and lastChild_ keeps one entry per node.
void SectionTree::reset()
{
    nodes_.clear();
    lastChild_.clear();
    SectionNode root;
    root.kind = SectionNodeKind::Block;
    root.name = "ROOT";
    nodes_.push_back(root);
    lastChild_.push_back(kSectionNoNode);
}

bool SectionTree::addNode(SectionNodeKind kind, Qd::u16 parent, std::string_view name, std::string_view value)
{
    // Index 0xFFFF means "no node", so the tree stops at 65535 nodes, root included, with 65534 as
    // the highest index.
    if (nodes_.size() >= kSectionNoNode)
        return false;
    const Qd::u16 index = static_cast<Qd::u16>(nodes_.size());
    SectionNode n;
    n.kind = kind;
    n.parent = parent;
    n.name = name;
    n.value = value;
    nodes_.push_back(n);
    lastChild_.push_back(kSectionNoNode);
    // lastChild_ saves walking the sibling chain: the first child is linked from the parent, a
    // later one from the child before it.
    const Qd::u16 previous = lastChild_[parent];
    if (previous == kSectionNoNode)
        nodes_[parent].firstChild = index;
    else
        nodes_[previous].nextSibling = index;
    lastChild_[parent] = index;
    return true;
}

SectionTextStatus SectionTree::parse(DataBuffer* text, Qd::s32 begin, bool spacesInValues)
{
    reset();
    text_ = DataBufferRef(text);
    // No buffer or nothing after begin counts as an empty text: the result is Ok with just the
    // root.
    if (text == nullptr || begin >= text->length)
        return SectionTextStatus::Ok;
    if (begin < 0)
        begin = 0;
    if (text->length - begin > kSectionTextMaxBytes)
        return SectionTextStatus::TooLarge;
    const std::string_view source(reinterpret_cast<const char*>(text->data) + begin,
                                  static_cast<size_t>(text->length - begin));
    std::vector<std::string_view> tokens;
    SectionTextStatus status;
    if (!TokenizeSectionText(source, spacesInValues, tokens, status)) {
        reset();
        return status;
    }
    nodes_.reserve(tokens.size() / 2 + 1);
    lastChild_.reserve(tokens.size() / 2 + 1);

    // Arrays made from a repeated key: the builder stands in them until a
    // value with another name (or any other token) closes them.
    std::vector<bool> repeated(1, false);
    // parent is the innermost open container and depth its distance from the root. The flags in
    // repeated are indexed like the nodes, so each added node needs one pushed as well.
    Qd::u16 parent = 0;
    Qd::s32 depth = 0;
    auto fail = [&](SectionTextStatus s) {
        reset();
        return s;
    };
    size_t i = 0;
    while (i < tokens.size()) {
        std::string_view name;
        std::string_view value;
        // A name with "=" takes three tokens at once; any other token stands alone as a value or
        // bracket without a name.
        if (i + 1 < tokens.size() && tokens[i + 1] == "=") {
            if (i + 2 >= tokens.size())
                break; // a name and "=" with no value: nothing more to add
            name = tokens[i];
            value = tokens[i + 2];
            i += 3;
        } else {
            value = tokens[i];
            i += 1;
        }
        const bool plainValue = value != "{" && value != "}" && value != "[" && value != "]";
        // An array made from a repeated key has no bracket of its own to end it, so it is left
        // before the new entry is handled. One step up is enough, because such an array holds only
        // values and is not made inside another. A closing bracket then still closes the real
        // container around it.
        if (repeated[parent] && !(plainValue && !name.empty() && name == nodes_[parent].name)) {
            parent = nodes_[parent].parent;
            --depth;
        }
        if (value == "{" || value == "[") {
            // Counts the containers already open: 64 may be nested, and the next one is refused.
            if (depth >= kSectionTreeMaxDepth)
                return fail(SectionTextStatus::TooDeep);
            if (!addNode(value == "{" ? SectionNodeKind::Block : SectionNodeKind::Array, parent, name, {}))
                return fail(SectionTextStatus::TooManyNodes);
            repeated.push_back(false);
            parent = static_cast<Qd::u16>(nodes_.size() - 1);
            ++depth;
            continue;
        }
        if (value == "}" || value == "]") {
            // A closing bracket at the root has nothing to close and is ignored.
            if (parent != 0) {
                parent = nodes_[parent].parent;
                --depth;
            }
            continue;
        }
        if (repeated[parent]) {
            if (!addNode(SectionNodeKind::Value, parent, name, value))
                return fail(SectionTextStatus::TooManyNodes);
            repeated.push_back(false);
            continue;
        }
        // Only neighbours of the same name are joined. For x = 1, x = 2, x = 3, y = 4 the second x
        // turns node 1 into an array with children 2 and 3, the third x becomes node 4 in it, and
        // y leaves the array to become node 5 under the root. Inside a container itself named x,
        // values named x stay plain siblings, so an explicit array gains no second level.
        const Qd::u16 last = lastChild_[parent];
        if (!name.empty() && last != kSectionNoNode && nodes_[last].kind == SectionNodeKind::Value &&
            nodes_[last].name == name && nodes_[parent].name != name) {
            if (depth >= kSectionTreeMaxDepth)
                return fail(SectionTextStatus::TooDeep);
            // Kept before the node loses its value, since it becomes the array's first child.
            const std::string_view first = nodes_[last].value;
            nodes_[last].kind = SectionNodeKind::Array;
            nodes_[last].value = {};
            repeated[last] = true;
            if (!addNode(SectionNodeKind::Value, last, name, first) ||
                !addNode(SectionNodeKind::Value, last, name, value))
                return fail(SectionTextStatus::TooManyNodes);
            repeated.push_back(false);
            repeated.push_back(false);
            parent = last;
            ++depth;
            continue;
        }
        if (!addNode(SectionNodeKind::Value, parent, name, value))
            return fail(SectionTextStatus::TooManyNodes);
        repeated.push_back(false);
    }
    return SectionTextStatus::Ok;
}

} // namespace PlatformLib
