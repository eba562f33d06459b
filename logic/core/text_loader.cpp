/*
 * Reads a logic description line by line and carries out each statement against the engine as soon
 * as its line is split into tokens. A line reader pulls bytes from a stream or a memory block into
 * one reused buffer, and the tokens are views into it, so names that are kept are copied before
 * the next line is read. Statements build on earlier ones: a type number needs its table, and a
 * property or connection needs its objects. A refused statement is logged, reported and skipped,
 * while a bad number or too many objects ends the load.
 */
#include "logic/core/text_loader.h"

#include "engine/core/exception.h"
#include "engine/io/input_stream.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/tokenizer.h"
#include "logic/providers/value_provider.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// False past the end of the list, so callers can test a position without checking the count first.
bool tokenIs(const GLTokenList& t, Qd::s32 k, const char* text) {
    return k < t.count() && Qd::qdStringEqualsText(t[k], text);
}

// Used for lookups alone; names that are kept go through copyText instead.
GLStr tokenStr(const GLToken& t) { return GLStr::fromTextRange(t.data, t.length); }

// Object indexes are 16 bits and 0xFFFF means "no object".
constexpr Qd::s32 MaxObjects = 0xFFFF;

// Splits bytes into lines: LF ends a line, CR is dropped anywhere, a last
// line without LF still counts. Bytes beyond the line buffer are dropped.
template <typename NextByte>
class LineReader {
public:
    explicit LineReader(NextByte next) : next_(next) {}
    // The view handed out points into buffer_ and holds until the next call. An empty line gives
    // length 0 and true; false means that no byte was left, so a text ending in LF yields no extra
    // empty line.
    bool nextLine(Qd::PureString& line) {
        length_ = 0;
        bool any = false;
        Qd::u8 b;
        while (next_(b)) {
            any = true;
            if (b == 10) {
                line = Qd::PureString(buffer_.data(), length_);
                return true;
            }
            if (b == 13)
                continue;
            if (length_ < GLTextLineCapacity)
                buffer_[static_cast<size_t>(length_++)] = static_cast<char>(b);
            else if (!overlong_) {
                overlong_ = true;
                glLog("logic text: a line is longer than %d bytes; the rest of it is dropped", GLTextLineCapacity);
            }
        }
        if (!any)
            return false;
        line = Qd::PureString(buffer_.data(), length_);
        return true;
    }

private:
    NextByte next_;
    std::vector<char> buffer_ = std::vector<char>(GLTextLineCapacity);
    Qd::s32 length_ = 0;
    // Set at the first cut line, so the message is logged once per reader although later long
    // lines are cut too.
    bool overlong_ = false;
};

class TextLoad {
public:
    TextLoad(GLEngine& engine, GLTextLoadObserver* observer) : engine_(engine), observer_(observer) {
        types_.setCapacity(256);
        engine.presizeObjects(8192);
    }

    // True means that the text was read to its end, even if statements were refused. What was
    // created before a stop stays in the engine, since nothing here undoes it.
    template <typename Reader>
    bool run(Reader& reader) {
        Qd::PureString line;
        Qd::s32 lineNumber = 0;
        try {
            while (reader.nextLine(line)) {
                ++lineNumber;
                glTokenize(line, tokens_);
                // Handled here and not in execute(), because the table runs over further lines and
                // needs the reader. readTypeTable() counts those lines into lineNumber, which
                // keeps later messages on the right line.
                if (tokenIs(tokens_, 0, "setupTypeTable")) {
                    readTypeTable(reader, lineNumber);
                    continue;
                }
                lineNumber_ = lineNumber;
                execute();
                if (tooMany_)
                    return false;
            }
        } catch (const Qd::NumberParseException&) {
            glLog("logic text: line %d: not a number; the load stops here", lineNumber);
            return false;
        }
        return true;
    }

private:
    GLEngine& engine_;
    GLTextLoadObserver* observer_;
    GLTokenList tokens_;
    GLArray<GLStr> types_;
    Qd::s32 connectionCounter_ = 0;
    // Set before each execute() so that refuse() can name the line.
    Qd::s32 lineNumber_ = 0;
    // Set by createObject() at the object limit and tested by run() after each statement; the
    // other refusals let the load go on.
    bool tooMany_ = false;

    // The reason is cut to 511 characters and lives on the stack, so an observer must copy it to
    // keep it. The attribute counts the hidden this argument, which makes the format argument
    // number 2.
    void refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char reason[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(reason, sizeof reason, format, args);
        va_end(args);
        glLog("logic text: line %d: %s", lineNumber_, reason);
        if (observer_)
            observer_->onRefusal(lineNumber_, reason);
    }
    // Tokens have no terminating zero, so they are printed with %.*s, which takes its length as an
    // int.
    static int len(const GLToken& t) { return t.length; }

    // The names follow on lines of their own up to a "])" line; the rest of
    // the "setupTypeTable" line is not read. Names written on that line, or a
    // table that is never closed, are warned about with the opening line.
    template <typename Reader>
    void readTypeTable(Reader& reader, Qd::s32& lineNumber) {
        const Qd::s32 opening = lineNumber;
        // "setupTypeTable", "(", "[" and a trailing empty token at most.
        Qd::s32 rest = 0;
        for (Qd::s32 k = 3; k < tokens_.count(); ++k)
            if (tokens_[k].length > 0)
                ++rest;
        if (rest > 0)
            glLog("logic text: line %d: warning: type names on the setupTypeTable line are not read; the table is "
                  "the lines that follow, up to a \"])\" line",
                  opening);
        Qd::PureString line;
        while (reader.nextLine(line)) {
            ++lineNumber;
            glTokenize(line, tokens_);
            if (tokenIs(tokens_, 0, "]") && tokenIs(tokens_, 1, ")"))
                return;
            // Just the first token of the line counts, so a comma after the name is ignored. The
            // place in types_ is the type number, from 0, so a repeated name keeps its own place
            // and a second table continues the numbering of the first.
            if (tokens_.count() > 0)
                types_.append(engine_.copyText(tokens_[0]));
        }
        glLog("logic text: line %d: warning: the type table opened here is not closed by a \"])\" line; the rest "
              "of the text was read as type names",
              opening);
    }

    void execute() {
        const GLTokenList& t = tokens_;
        if (t.count() == 0)
            return;
        if (tokenIs(t, 0, "#"))
            return;
        // Tested before the "=" case: a line such as "bd = menu" also has "=" as its second token
        // and would otherwise be taken for an object creation.
        if (tokenIs(t, 0, "bd")) {
            if (t.count() > 2)
                engine_.name = engine_.copyText(t[2]);
            return;
        }
        if (tokenIs(t, 0, "def") || tokenIs(t, 0, "return"))
            return;
        if (tokenIs(t, 1, "=")) {
            createObject();
            return;
        }
        // Must come before the plain "." case, which would treat "connect" as a property name.
        if (tokenIs(t, 1, ".") && tokenIs(t, 2, "connect")) {
            connect();
            return;
        }
        if (tokenIs(t, 1, "."))
            setProperty();
    }

    void createObject() {
        const GLTokenList& t = tokens_;
        // In "a = make(3, b)" the tokens are a, =, make, (, 3, the comma, b and ), so the type
        // number is token 4 and the object name token 6. Seven tokens are enough, as the closing
        // bracket is not checked.
        if (t.count() < 7)
            return refuse("an object creation needs a type number and an object name");
        // Text that is not a number leaves through the exception caught in run() and ends the
        // load, while a number outside the table is merely refused.
        Qd::s32 number = t[4].toInt();
        if (number < 0 || number >= types_.count())
            return refuse("type number %d is not in the type table", number);
        // The count is the engine's own, so objects it held before this load are included. The
        // limit keeps index 0xFFFF free for its special meaning.
        if (engine_.objectCount() >= MaxObjects) {
            refuse("more than %d objects; the load stops here", MaxObjects);
            tooMany_ = true;
            return;
        }
        const GLStr& typeName = types_[number];
        GLStr registered = engine_.copyText(t[0]);
        GLStr own = engine_.copyText(t[6]);
        GLTarget* object = engine_.createObject(typeName, registered, own, false);
        if (!object)
            return refuse("unknown type %.*s of object %.*s", typeName.length, typeName.text, len(t[0]), t[0].data);
        if (observer_)
            observer_->onObject(object, typeName.view());
    }

    void connect() {
        const GLTokenList& t = tokens_;
        // In "a.connect(s, b, f)" the dot, brackets and commas are tokens too, which puts the
        // signal at 4, the target at 6 and the function at 8.
        if (t.count() < 9)
            return refuse("a connection needs a signal, a target and a function");
        GLTarget* source = engine_.findObject(tokenStr(t[0]));
        GLTarget* target = engine_.findObject(tokenStr(t[6]));
        if (!source)
            return refuse("no object %.*s", len(t[0]), t[0].data);
        if (!target)
            return refuse("no object %.*s", len(t[6]), t[6].data);
        // Both objects must have been checked by now, since the member lookups are called on them.
        Qd::s32 signal = source->findSignal(tokenStr(t[4]));
        Qd::s32 function = target->findFunction(tokenStr(t[8]));
        if (signal < 0)
            return refuse("%.*s has no signal %.*s", len(t[0]), t[0].data, len(t[4]), t[4].data);
        if (function < 0)
            return refuse("%.*s has no function %.*s", len(t[6]), t[6].data, len(t[8]), t[8].data);
        if (!engine_.connect(source, signal, target, function))
            return refuse("the connection %.*s.%.*s -> %.*s.%.*s was refused", len(t[0]), t[0].data, len(t[4]),
                          t[4].data, len(t[6]), t[6].data, len(t[8]), t[8].data);
        // Recorded after the engine has accepted the connection, so a refused one leaves no entry
        // in the list.
        engine_.connectionList.append(GLConnectionRecord{source->objectIndex, static_cast<Qd::u16>(signal),
                                                         target->objectIndex, static_cast<Qd::u16>(function)});
        ++connectionCounter_;
        if (observer_)
            observer_->onConnection(source, signal, target, function);
    }

    void setProperty() {
        const GLTokenList& t = tokens_;
        if (t.count() < 5)
            return refuse("a property assignment needs a value");
        GLTarget* object = engine_.findObject(tokenStr(t[0]));
        if (!object)
            return refuse("no object %.*s", len(t[0]), t[0].data);
        Qd::s32 index = object->findProperty(tokenStr(t[2]));
        if (index < 0)
            return refuse("%.*s has no property %.*s", len(t[0]), t[0].data, len(t[2]), t[2].data);
        const GLPropertyDescriptor& p = object->type->properties[index];
        // A list written "{A, B}" spans the rest of the line's tokens.
        GLToken text = t[4];
        // Braces are not separators, so "{1, 2}" arrives as "{1", the comma and "2}". As these are
        // views into one line, the length from the first start to the last end covers the blanks
        // and commas between them, here 6 characters. Without a brace the value is token 4 alone.
        if (t.count() > 5 && text.length > 0 && text.data[0] == '{')
            text.length = static_cast<Qd::s32>(t[t.count() - 1].data + t[t.count() - 1].length - text.data);
        const void* value = p.provider->parseAny(&engine_, text);
        p.setter.invoke(object, value);
        // The observer is told after the setter has run, and gets the widened text of a list.
        if (observer_)
            observer_->onProperty(object, index, text, value);
    }
};

} // namespace

bool glLoadLogicText(Qd::InputStream& stream, GLEngine& engine, GLTextLoadObserver* observer) {
    auto next = [&stream](Qd::u8& b) { return stream.readByte(b); };
    LineReader<decltype(next)> reader(next);
    TextLoad load(engine, observer);
    return load.run(reader);
}

bool glLoadLogicText(const void* data, Qd::u32 size, GLEngine& engine, GLTextLoadObserver* observer) {
    const auto* bytes = static_cast<const Qd::u8*>(data);
    Qd::u32 position = 0;
    // The reader keeps its own copy of this function object, so the position is captured by
    // reference and lives here for the whole load. With size 0 the data pointer is not read and
    // the load succeeds.
    auto next = [bytes, size, &position](Qd::u8& b) {
        if (position >= size)
            return false;
        b = bytes[position++];
        return true;
    };
    LineReader<decltype(next)> reader(next);
    TextLoad load(engine, observer);
    return load.run(reader);
}
