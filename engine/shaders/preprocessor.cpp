/*
 * Parses shader source into a tree of nodes for text, comments and directives, changes that tree
 * and prints it back as text. The parser works line by line and recurses into each conditional,
 * while its comment and string state carries over from one line to the next. A conditional's
 * children have fixed positions: condition and block, then a marker, the rest of its line and a
 * block for each further branch, and at the end the #endif marker with its rest. The resolving and
 * printing code finds its way by these positions, so they have to survive every change to a node
 * that stays conditional. Where lines are to be kept, removed content leaves its line feeds
 * behind.
 */
#include "engine/shaders/preprocessor.h"

#include <cstring>

namespace Qd {

using Node = PreprocessorNode;

// ---- tree plumbing

s32 Node::childCount() const
{
    // Walks the list, as no count is stored.
    s32 n = 0;
    for (const Node* c = firstChild; c; c = c->next)
        ++n;
    return n;
}

// Returns null past the end; a negative index gives the first child.
Node* Node::child(s32 index) const
{
    Node* c = firstChild;
    while (c && index-- > 0)
        c = c->next;
    return c;
}

// Adds a new node at the end and links it both ways. The returned pointer stays owned by the tree.
Node* Node::appendChild(s32 childKind)
{
    Node* c = new Node(childKind);
    c->parent = this;
    c->previous = lastChild;
    if (lastChild)
        lastChild->next = c;
    else
        firstChild = c;
    lastChild = c;
    return c;
}

Node* Node::insertFirstChild(s32 childKind)
{
    Node* c = new Node(childKind);
    c->parent = this;
    c->next = firstChild;
    if (firstChild)
        firstChild->previous = c;
    else
        lastChild = c;
    firstChild = c;
    return c;
}

namespace {

// Takes a child out of the list without deleting it, so the caller becomes responsible for it. The
// node must be a child of the given parent, whose end pointers are updated.
void unlink(Node* parent, Node* c)
{
    if (c->previous)
        c->previous->next = c->next;
    else
        parent->firstChild = c->next;
    if (c->next)
        c->next->previous = c->previous;
    else
        parent->lastChild = c->previous;
    c->previous = c->next = c->parent = nullptr;
}

} // namespace

void Node::removeChild(Node* c)
{
    unlink(this, c);
    delete c;
}

// Drops the children and text but leaves the kind alone; callers that want an Empty node set it
// themselves.
void Node::clear()
{
    Node* c = firstChild;
    while (c) {
        // The next pointer has to be read before the node is deleted.
        Node* n = c->next;
        delete c;
        c = n;
    }
    firstChild = lastChild = nullptr;
    text.clear();
}

// Moves kind, text and children here while this node keeps its own place among its siblings. The
// other node is left without text or children but still has to be deleted by the caller.
void Node::takeContent(Node& other)
{
    Node* kids = other.firstChild;
    Node* last = other.lastChild;
    std::string t = std::move(other.text);
    const s32 k = other.kind;
    other.firstChild = other.lastChild = nullptr;
    other.text.clear();
    clear(); // other may have been one of these children: it was detached by the caller
    kind = k;
    text = std::move(t);
    firstChild = kids;
    lastChild = last;
    // The moved children still point to the old parent, which is usually deleted next.
    for (Node* c = firstChild; c; c = c->next)
        c->parent = this;
}

// Makes a deep copy. The source must not be the target or lie below it, since the target is
// cleared first.
void Node::copy(const Node& source, Node& target)
{
    target.clear();
    target.kind = source.kind;
    target.text = source.text;
    for (const Node* c = source.firstChild; c; c = c->next)
        copy(*c, *target.appendChild(Empty));
}

// ---- parsing

namespace {

// What the scanner is inside of. It is held across lines, so a block comment may span several.
enum class State { Normal, InComment, InString };
// Why a run of lines ended: the source ran out (End) or a branch word was met that belongs to the
// enclosing conditional.
enum class Stop { None, End, Elif, Else, Endif };

struct Directive {
    const char* word;
    s32 kind;
    Stop stop;
};

// In the order they are tried: "#if" after the longer words it prefixes.
constexpr Directive kDirectives[] = {
    {"#ifdef", Node::Ifdef, Stop::None},     {"#ifndef", Node::Ifndef, Stop::None},
    {"#if", Node::If, Stop::None},           {"#endif", Node::EndifMarker, Stop::Endif},
    {"#else", Node::ElseMarker, Stop::Else}, {"#elif", Node::ElifMarker, Stop::Elif},
    {"#define", Node::Define, Stop::None},   {"#undef", Node::Undef, Stop::None},
    {"#warning", Node::Warning, Stop::None}, {"#error", Node::Error, Stop::None},
    {"#pragma", Node::Pragma, Stop::None},   {"#line", Node::Line, Stop::None},
};

bool blankChar(char c) { return c == ' ' || c == '\t'; }

bool isConditional(s32 kind) { return kind == Node::If || kind == Node::Ifdef || kind == Node::Ifndef; }

// The end of a line's content: before its line feed and a carriage return before it.
s32 contentEnd(PureString line)
{
    // For "abc\r\n" the result is 3. A carriage return with no line feed after it counts as
    // content.
    s32 e = line.length;
    if (e > 0 && line.data[e - 1] == '\n') {
        --e;
        if (e > 0 && line.data[e - 1] == '\r')
            --e;
    }
    return e;
}

// The node that the next piece of `n` goes into: n itself while empty, else a
// new last child (n first turning into a block that keeps its old content).
Node& target(Node& n)
{
    // A Text node "a" that gets a directive next turns into a Block of the text and a new Empty
    // node, which is returned for the directive. The node itself stays at its address, so
    // references held by callers up the recursion remain good.
    if (n.kind == Node::Empty)
        return n;
    if (n.kind != Node::Block) {
        Node* old = new Node(Node::Empty);
        old->takeContent(n);
        n.kind = Node::Block;
        n.firstChild = n.lastChild = old;
        old->parent = &n;
    }
    return *n.appendChild(Node::Empty);
}

void appendPiece(Node& n, s32 kind, const char* data, s32 length)
{
    if (length <= 0)
        return;
    if (n.kind == Node::Empty) {
        n.kind = kind;
        n.text.assign(data, static_cast<size_t>(length));
    } else if (n.kind == kind) {
        n.text.append(data, static_cast<size_t>(length));
    } else if (n.kind == Node::Block && n.lastChild && n.lastChild->kind == kind) {
        n.lastChild->text.append(data, static_cast<size_t>(length));
    } else {
        Node& t = target(n);
        t.kind = kind;
        t.text.assign(data, static_cast<size_t>(length));
    }
}

s32 find(PureString s, s32 from, const char* what)
{
    const s32 w = static_cast<s32>(std::strlen(what));
    for (s32 i = from; i + w <= s.length; ++i)
        if (std::memcmp(s.data + i, what, static_cast<size_t>(w)) == 0)
            return i;
    return -1;
}

// Does one parse. A failure is kept in m_failed, and the methods look at it after each nested call
// to unwind the recursion.
class Parser {
public:
    Parser(PureString source, ShaderParseContext& context) : m_src(source), m_ctx(context) {}

    bool parseAll(Node& root)
    {
        const Stop s = parseLines(root, 0);
        if (m_failed)
            return false;
        // At the top level only the end of the source may stop the lines; anything else is an
        // #elif, #else or #endif with no conditional open.
        if (s != Stop::End)
            return fail("error");
        return true;
    }

private:
    bool fail(const char* message)
    {
        // Only the first failure is reported, even if callers fail again while unwinding.
        if (!m_failed)
            qdReportParseError(message, m_ctx);
        m_failed = true;
        return false;
    }

    // The line includes its line feed, except perhaps the last one of the source.
    bool nextLine(PureString& line)
    {
        if (m_pos >= m_src.length)
            return false;
        s32 e = m_pos;
        while (e < m_src.length && m_src.data[e] != '\n')
            ++e;
        if (e < m_src.length)
            ++e;
        line = PureString(m_src.data + m_pos, e - m_pos);
        m_pos = e;
        m_ctx.countLine();
        return true;
    }

    Stop parseLines(Node& node, s32 depth)
    {
        PureString line;
        while (nextLine(line)) {
            const Stop s = parseLine(node, line, depth);
            // Has to come before the test of s, because a failed parseLine also returns None and
            // would look like an ordinary line.
            if (m_failed)
                return Stop::None;
            if (s != Stop::None)
                return s;
        }
        return Stop::End;
    }

    // A piece of one line (a condition, a directive's parameter, a rest of
    // line) in which a branch directive has no place.
    // Directives are not looked for here: a directive printed inside another
    // would print a line feed of its own and the text would gain a line.
    bool parseOneLine(Node& node, PureString text, s32 depth)
    {
        const bool outer = m_directives;
        m_directives = false;
        const Stop s = parseLine(node, text, depth);
        m_directives = outer;
        if (s != Stop::None)
            return fail("error");
        return !m_failed;
    }

    // Splits one line into pieces and adds them to the node, going round once for each comment,
    // string or run of plain text. Returns something other than None only for a branch word.
    Stop parseLine(Node& node, PureString line, s32 depth)
    {
        const s32 n = line.length;
        s32 i = 0;
        while (i < n) {
            if (m_state == State::InComment) {
                const s32 k = find(line, i, "*/");
                if (k < 0) {
                    appendPiece(node, Node::Comment, line.data + i, n - i);
                    return Stop::None;
                }
                appendPiece(node, Node::Comment, line.data + i, k + 2 - i);
                i = k + 2;
                m_state = State::Normal;
                continue;
            }
            // Comment openers inside a string are plain text, so only the closing quote is
            // searched for. The end of a line does not close the string.
            if (m_state == State::InString) {
                const s32 k = find(line, i, "\"");
                if (k < 0) {
                    appendPiece(node, Node::Text, line.data + i, n - i);
                    return Stop::None;
                }
                appendPiece(node, Node::Text, line.data + i, k + 1 - i);
                i = k + 1;
                m_state = State::Normal;
                continue;
            }
            const s32 b = i;
            while (i < n && blankChar(line.data[i]))
                ++i;
            appendPiece(node, Node::Text, line.data + b, i - b);
            if (i >= n)
                return Stop::None;
            if (m_directives && line.data[i] == '#') {
                for (const Directive& d : kDirectives) {
                    const s32 w = static_cast<s32>(std::strlen(d.word));
                    if (i + w > n || std::memcmp(line.data + i, d.word, static_cast<size_t>(w)) != 0)
                        continue;
                    // The word must end here; the end of the piece counts as a line feed. Without
                    // this test "#elsewhere" would be taken for "#else".
                    const char after = i + w < n ? line.data[i + w] : '\n';
                    if (after != ' ' && after != '\t' && after != '\r' && after != '\n')
                        continue;
                    return directive(node, line, i + w, d, depth);
                }
            }
            s32 k = i;
            while (k < n && line.data[k] != '"' &&
                   !(line.data[k] == '/' && k + 1 < n && (line.data[k + 1] == '/' || line.data[k + 1] == '*')))
                ++k;
            appendPiece(node, Node::Text, line.data + i, k - i);
            if (k >= n)
                return Stop::None;
            if (line.data[k] == '"') {
                // The opening quote is added on its own so that the search for the closing one
                // starts behind it.
                appendPiece(node, Node::Text, line.data + k, 1);
                m_state = State::InString;
                i = k + 1;
            } else if (line.data[k + 1] == '/') {
                // The comment takes the line's feed with it, which is why stripComments and blank
                // count the feeds in comment text.
                appendPiece(node, Node::Comment, line.data + k, n - k);
                return Stop::None;
            } else {
                appendPiece(node, Node::Comment, line.data + k, 2);
                m_state = State::InComment;
                i = k + 2;
            }
        }
        return Stop::None;
    }

    // A blank after the word and something other than blanks after that.
    static bool hasParameter(PureString rest)
    {
        if (rest.length < 1 || !blankChar(rest.data[0]))
            return false;
        for (s32 k = 1; k < rest.length; ++k)
            if (!blankChar(rest.data[k]))
                return true;
        return false;
    }

    // Handles a directive whose word ends at after. Branch words are only noted and passed up;
    // other words become a node, with the text behind the word parsed below it.
    Stop directive(Node& node, PureString line, s32 after, const Directive& d, s32 depth)
    {
        const s32 end = contentEnd(line);
        const PureString rest(line.data + after, end > after ? end - after : 0);
        if (d.stop != Stop::None) {
            // Saved for the conditional() that has this block open: it reads the rest as an #elif
            // condition or as what follows #else and #endif.
            m_stopRest = rest;
            return d.stop;
        }
        // Tested after the branch words, so that a conditional opened at the deepest level allowed
        // can still be closed. It bounds the recursion of the parser.
        if (depth >= Node::kMaxNesting) {
            fail("error");
            return Stop::None;
        }
        if (d.kind == Node::Line) {
            lineDirective(node, line, after, rest);
            return Stop::None;
        }
        if (isConditional(d.kind)) {
            conditional(node, rest, d.kind, depth);
            return Stop::None;
        }
        if (rest.length < 1 || !blankChar(rest.data[0])) {
            fail("parameter expected");
            return Stop::None;
        }
        Node& t = target(node);
        t.kind = d.kind;
        // The blank after the word stays in the child: "#define A 1" has the child text " A 1".
        // print() can thus write word and child back to back.
        parseOneLine(*t.appendChild(Node::Empty), rest, depth + 1);
        return Stop::None;
    }

    void lineDirective(Node& node, PureString line, s32 after, PureString rest)
    {
        Node& t = target(node);
        t.kind = Node::Line;
        // The raw rest of the line is kept with its line feed, so print() adds none for this kind.
        t.text.assign(line.data + after, static_cast<size_t>(line.length - after));
        PureString number = rest;
        while (number.length > 0 && blankChar(number.data[0])) {
            ++number.data;
            --number.length;
        }
        // Blanks at the end are dropped so that the closing quote is the last character when it is
        // looked for below.
        while (number.length > 0 && blankChar(number.data[number.length - 1]))
            --number.length;
        PureString tail;
        const s32 value = number.parseIntPrefix(tail);
        while (tail.length > 0 && blankChar(tail.data[0])) {
            ++tail.data;
            --tail.length;
        }
        if (tail.length > 0 && tail.data[0] == '"') {
            ++tail.data;
            --tail.length;
        }
        if (tail.length > 0 && tail.data[tail.length - 1] == '"')
            --tail.length;
        m_ctx.setFileName(PureString(tail.data ? tail.data : "", tail.length));
        m_ctx.setLine(value);
    }

    // Reads a whole conditional up to its #endif. The block for each branch is filled by
    // parseLines, whose return value tells which branch word ended it.
    void conditional(Node& node, PureString condition, s32 kind, s32 depth)
    {
        if (!hasParameter(condition)) {
            fail("parameter expected");
            return;
        }
        // With an #else the children come out as: 0 condition, 1 block, 2 ElseMarker, 3 its rest,
        // 4 block, 5 EndifMarker, 6 its rest. A rest with no text still gets an Empty node so that
        // the positions hold.
        Node& c = target(node);
        c.kind = kind;
        if (!parseOneLine(*c.appendChild(Node::Empty), condition, depth + 1))
            return;
        for (;;) {
            const Stop s = parseLines(*c.appendChild(Node::Block), depth + 1);
            if (m_failed)
                return;
            switch (s) {
            case Stop::Elif:
                if (!hasParameter(m_stopRest)) {
                    fail("parameter expected");
                    return;
                }
                c.appendChild(Node::ElifMarker);
                if (!parseOneLine(*c.appendChild(Node::Empty), m_stopRest, depth + 1))
                    return;
                continue;
            case Stop::Else: {
                c.appendChild(Node::ElseMarker);
                if (!parseOneLine(*c.appendChild(Node::Empty), m_stopRest, depth + 1))
                    return;
                const Stop e = parseLines(*c.appendChild(Node::Block), depth + 1);
                if (m_failed)
                    return;
                // After #else only #endif may follow; a second #else, an #elif or the end of the
                // source is an error.
                if (e != Stop::Endif) {
                    fail("error");
                    return;
                }
                endif(c, depth);
                return;
            }
            case Stop::Endif:
                endif(c, depth);
                return;
            default:
                // The source ended with the conditional still open.
                fail("error");
                return;
            }
        }
    }

    void endif(Node& c, s32 depth)
    {
        c.appendChild(Node::EndifMarker);
        parseOneLine(*c.appendChild(Node::Empty), m_stopRest, depth + 1);
    }

    PureString m_src;
    ShaderParseContext& m_ctx;
    s32 m_pos = 0;
    State m_state = State::Normal;
    bool m_failed = false;
    // False while the rest of a directive is parsed, which makes any '#' in it plain text.
    bool m_directives = true;
    // A view into the source with the text after the last branch word. The next branch word
    // overwrites it, so it is used right after parseLines returns.
    PureString m_stopRest;
};

s32 lineFeeds(const std::string& s)
{
    s32 n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

// Gives an empty string for kinds that have no directive word.
const char* word(s32 kind)
{
    switch (kind) {
    case Node::Define: return "#define";
    case Node::Undef: return "#undef";
    case Node::Warning: return "#warning";
    case Node::Error: return "#error";
    case Node::Pragma: return "#pragma";
    case Node::If: return "#if";
    case Node::Ifdef: return "#ifdef";
    case Node::Ifndef: return "#ifndef";
    case Node::ElseMarker: return "#else";
    case Node::ElifMarker: return "#elif";
    case Node::EndifMarker: return "#endif";
    case Node::Line: return "#line";
    default: return "";
    }
}

} // namespace

// Adds to the root without clearing it. After a failure the root holds what was read up to that
// point.
bool Node::parse(Node& root, PureString source, ShaderParseContext& context)
{
    Parser p(source, context);
    return p.parseAll(root);
}

// ---- transformations

void Node::stripComments(Node& node, bool keepLines)
{
    if (node.kind == Comment) {
        const s32 n = lineFeeds(node.text);
        node.kind = Text;
        node.text = keepLines ? std::string(static_cast<size_t>(n), '\n') : std::string(" ");
        return;
    }
    // Goes into blocks and conditionals but not into other directives, so a comment behind a
    // #define's text stays.
    if (node.kind == Block || isConditional(node.kind))
        for (Node* c = node.firstChild; c; c = c->next)
            stripComments(*c, keepLines);
}

// Removes a node's content. With keepLines the result prints as many lines as the node did, so the
// lines after it keep their numbers. A #line node is left as it is and goes on setting the
// numbering.
void Node::blank(Node& node, bool keepLines)
{
    switch (node.kind) {
    case Empty:
    case Line:
        return;
    case Block:
        for (Node* c = node.firstChild; c; c = c->next)
            blank(*c, keepLines);
        return;
    case Text:
    case Comment:
        if (keepLines) {
            const s32 n = lineFeeds(node.text);
            node.kind = Text;
            node.text.assign(static_cast<size_t>(n), '\n');
        } else {
            node.kind = Empty;
            node.text.clear();
        }
        return;
    case ElseMarker:
    case ElifMarker:
    case EndifMarker:
        // Stands for the line feed that print() writes after a marker's rest while the parent is a
        // conditional. The parent turns into a Block here and no longer adds it.
        node.kind = Text;
        node.text = "\n";
        return;
    default:
        if (keepLines) {
            for (Node* c = node.firstChild; c; c = c->next)
                blank(*c, keepLines);
            node.kind = Block;
            node.text.clear();
            // The line feed of the directive's own line. For "#ifdef A", "x" and "#endif" on three
            // lines, this one, the block's and the marker's make three.
            node.insertFirstChild(Text)->text = "\n";
        } else {
            node.clear();
            node.kind = Empty;
        }
        return;
    }
}

void Node::resolveMacro(Node& node, bool defined, bool keepLines, PureString macro)
{
    if ((node.kind == Ifdef || node.kind == Ifndef) && node.firstChild) {
        Node condition;
        // Works on a copy, because comments are stripped to get at the name and a conditional that
        // stays must print as it was written. " FOO // x" comes down to "FOO".
        copy(*node.firstChild, condition);
        stripComments(condition, false);
        simplify(condition);
        PureString name(condition.kind == Text ? condition.text.data() : "",
                        condition.kind == Text ? static_cast<s32>(condition.text.size()) : 0);
        PureString::trim(name);
        const bool match = name.length == macro.length &&
                           (name.length == 0 || std::memcmp(name.data, macro.data, static_cast<size_t>(name.length)) == 0);
        if (match) {
            // Whether the first branch is the live one: #ifdef with the macro defined or #ifndef
            // without it.
            const bool first = (node.kind == Ifdef) == defined;
            bool hasElif = false;
            Node* chosen = nullptr;
            for (Node* c = node.firstChild; c; c = c->next) {
                if (c->kind == ElifMarker)
                    hasElif = true;
                // Two nodes after the #else marker comes its block, with the rest of the #else
                // line between them.
                if (c->kind == ElseMarker && c->next)
                    chosen = c->next->next;
            }
            // Child 1 is the block right after the condition. If the first branch is dead and
            // there is no #else, chosen stays null and the whole conditional goes away.
            if (first)
                chosen = node.child(1);
            // A skipped first branch followed by #elif needs the #elif's
            // condition: such a conditional stays for the compiler.
            if (first || !hasElif) {
                if (keepLines) {
                    if (chosen) {
                        node.kind = Block;
                        node.text.clear();
                        // Conditions, markers and dead branches shrink to their line feeds while
                        // the live block stays in its place, so its lines keep their numbers.
                        for (Node* c = node.firstChild; c; c = c->next)
                            if (c != chosen)
                                blank(*c, true);
                        node.insertFirstChild(Text)->text = "\n";
                    } else {
                        blank(node, true);
                    }
                } else if (chosen) {
                    // The live block must be detached first: takeContent clears this node, which
                    // would delete the block along with the other children.
                    unlink(&node, chosen);
                    node.takeContent(*chosen);
                    delete chosen;
                } else {
                    node.clear();
                    node.kind = Empty;
                }
            }
        }
    }
    // Runs after the replacement, so conditionals inside the branch just kept are resolved too, as
    // are those in conditionals that stay.
    if (node.kind == Block || isConditional(node.kind))
        for (Node* c = node.firstChild; c; c = c->next)
            resolveMacro(*c, defined, keepLines, macro);
}

bool Node::mergeText(Node& node)
{
    bool changed = false;
    if (node.kind == Block) {
        Node* c = node.firstChild;
        while (c && c->next) {
            // After a merge c stays where it is and is tested against its new neighbour, so a run
            // of any length ends up in one node.
            if (c->kind == Text && c->next->kind == Text) {
                c->text += c->next->text;
                node.removeChild(c->next);
                changed = true;
            } else {
                c = c->next;
            }
        }
    }
    // Children of a conditional are visited but not joined with each other, as that would shift
    // their positions.
    if (node.kind == Block || isConditional(node.kind))
        for (Node* c = node.firstChild; c; c = c->next)
            changed |= mergeText(*c);
    return changed;
}

// Removes Empty nodes from blocks and replaces a block of one child by that child. Children go
// first, so a block that becomes Empty below is removed in the same pass.
bool Node::flatten(Node& node)
{
    bool changed = false;
    if (node.kind == Block || isConditional(node.kind))
        for (Node* c = node.firstChild; c; c = c->next)
            changed |= flatten(*c);
    // Conditionals and other directives stop here: an Empty child of theirs holds a position and
    // must stay.
    if (node.kind != Block)
        return changed;
    for (Node* c = node.firstChild; c;) {
        Node* n = c->next;
        if (c->kind == Empty) {
            node.removeChild(c);
            changed = true;
        }
        c = n;
    }
    if (!node.firstChild) {
        node.kind = Empty;
        node.text.clear();
        return true;
    }
    if (node.firstChild == node.lastChild) {
        Node* only = node.firstChild;
        // Detached before its content is taken, for takeContent clears this node and would delete
        // it.
        unlink(&node, only);
        node.takeContent(*only);
        delete only;
        return true;
    }
    return changed;
}

// Repeats both steps until neither changes anything, since one makes work for the other. For a
// Block of "a", a Block holding "b", and "c", flatten first unwraps "b", the next mergeText joins
// "abc", and flatten then replaces the outer block. It ends because each change removes a node or
// turns a block into Empty.
void Node::simplify(Node& root)
{
    for (;;) {
        const bool merged = mergeText(root);
        const bool flattened = flatten(root);
        if (!merged && !flattened)
            return;
    }
}

// ---- printing

void Node::print(const Node& node, std::string& out)
{
    switch (node.kind) {
    case Empty:
        return;
    case Block:
        for (const Node* c = node.firstChild; c; c = c->next)
            print(*c, out);
        return;
    case Text:
    case Comment:
        out += node.text;
        return;
    case Line:
        out += "#line";
        out += node.text;
        return;
    case If:
    case Ifdef:
    case Ifndef: {
        out += word(node.kind);
        s32 i = 0;
        for (const Node* c = node.firstChild; c; c = c->next, ++i) {
            print(*c, out);
            // Positions 0, 3, 6 and so on hold the condition and the rests of the marker lines,
            // whose line feeds were cut off in parsing. The blocks between them bring their own.
            if (i % 3 == 0)
                out += '\n';
        }
        return;
    }
    case ElseMarker:
    case ElifMarker:
    case EndifMarker:
        // No line feed here: the rest of the line is the next child and gets it in the
        // conditional's loop.
        out += word(node.kind);
        return;
    default:
        out += word(node.kind);
        for (const Node* c = node.firstChild; c; c = c->next)
            print(*c, out);
        // Directive lines end in a plain line feed, even if the source had a carriage return
        // before it or no line feed at all.
        out += '\n';
        return;
    }
}

void Node::printToText(const Node& root, String& text)
{
    std::string out;
    print(root, out);
    text = String(PureString(out.data(), static_cast<s32>(out.size())));
}

} // namespace Qd
