// The engine's diagnostic log: a tree of named sections, each with a level
// below which its messages are not produced and a set of sinks that receive
// them. Sections are static objects that register themselves; the engine
// start attaches them to their parents and resolves inherited levels and
// sinks. Call sites test the level before formatting anything.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/format.h"
#include <string>
#include <vector>

namespace Qd {

class LogSection;

struct LogMessage {
    const LogSection* section;
    s32 level;
    const char* text;
    s32 length;
};

// A receiver of log messages: gets those at or above its own level.
class Logger {
public:
    Logger() = default;
    virtual ~Logger();
    virtual void write(const LogMessage& message) = 0;

    s32 level = 1;
};

// The level of the formatted messages (log1 ... log9).
constexpr s32 kLogTraceLevel = 2;
// The least level of every section once the application has started.
constexpr s32 kLogStartupLevel = 5;

class LogSection {
public:
    // Registers a section under the root, or under parent. The name must be
    // unique among its siblings.
    explicit LogSection(const char* name);
    LogSection(const char* name, LogSection& parent);
    ~LogSection();
    LogSection(const LogSection&) = delete;
    LogSection& operator=(const LogSection&) = delete;

    // The root section: no name, no parent.
    static LogSection& root();

    PureString name() const { return PureString(m_name.data(), static_cast<s32>(m_name.size())); }
    LogSection* parent() const { return m_parent; }
    LogSection* firstChild() const { return m_firstChild; }
    LogSection* nextSibling() const { return m_nextSibling; }

    // Effective level; -1 until resolved.
    s32 level() const { return m_level; }
    bool enabled(s32 level) const { return m_level <= level; }
    s32 defaultLevel() const { return m_defaultLevel; }
    // Takes effect when the section is next resolved unattached.
    void setDefaultLevel(s32 level) { m_defaultLevel = level; }
    void setLevel(s32 level) { m_level = level; }

    // Sinks receive in the order added. Children attached afterwards inherit
    // the sinks their parent has when they are resolved.
    void addSink(Logger& sink);
    // Takes every occurrence of the sink out, keeping the others' order.
    void removeSink(Logger& target);
    bool hasSink(const Logger& target) const;
    void clearSinks();
    s32 sinkCount() const;
    Logger* sink(s32 index) const;

    // Hands a message to the sinks whose level is at most the message's.
    void dispatch(const LogMessage& message) const;

    // Formats a "%n" text and emits it at the trace level, only when the
    // section's level lets it through (one comparison otherwise).
    void log1(PureString f, const FormatArg& a1)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1};
            logFormatted(f, args, 1);
        }
    }
    void log2(PureString f, const FormatArg& a1, const FormatArg& a2)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2};
            logFormatted(f, args, 2);
        }
    }
    void log3(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3};
            logFormatted(f, args, 3);
        }
    }
    void log4(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3, a4};
            logFormatted(f, args, 4);
        }
    }
    void log5(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
              const FormatArg& a5)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3, a4, a5};
            logFormatted(f, args, 5);
        }
    }
    void log6(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
              const FormatArg& a5, const FormatArg& a6)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3, a4, a5, a6};
            logFormatted(f, args, 6);
        }
    }
    void log7(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
              const FormatArg& a5, const FormatArg& a6, const FormatArg& a7)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7};
            logFormatted(f, args, 7);
        }
    }
    void log8(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
              const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
            logFormatted(f, args, 8);
        }
    }
    void log9(PureString f, const FormatArg& a1, const FormatArg& a2, const FormatArg& a3, const FormatArg& a4,
              const FormatArg& a5, const FormatArg& a6, const FormatArg& a7, const FormatArg& a8,
              const FormatArg& a9)
    {
        if (enabled(kLogTraceLevel)) {
            const FormatArg args[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
            logFormatted(f, args, 9);
        }
    }

    // Formats into a stack stream with a 1 KiB inline buffer and emits at the
    // trace level (no level test: the log* forms make it).
    void logFormatted(PureString format, const FormatArg* args, s32 count);

private:
    friend void qdLogAttachSections();
    friend void qdLogApplyLevels();
    friend void qdLogDetachSections();
    friend void qdLogRemoveSink(Logger& sink);
    struct RootTag {};
    explicit LogSection(RootTag);

    void registerWaiting();
    void unlinkWaiting();
    void unlinkFromParent();
    void resolve();
    void raiseToParent();
    void inheritSinks(const LogSection& parent);
    void detachTree();

    // The list of sections waiting to be attached.
    LogSection* m_waitNext = nullptr;
    LogSection* m_waitPrev = nullptr;
    bool m_waiting = false;

    LogSection* m_parent = nullptr;
    LogSection* m_firstChild = nullptr;
    LogSection* m_lastChild = nullptr;
    LogSection* m_nextSibling = nullptr;
    LogSection* m_prevSibling = nullptr;

    std::string m_name;
    s32 m_defaultLevel = 1;
    s32 m_level = -1;
    Logger* m_sinks[3] = {nullptr, nullptr, nullptr};
    std::vector<Logger*> m_moreSinks;
};

// Moves every waiting section to the front of its parent's children, then
// resolves the tree from the root. Sibling sections with the same name stop
// the program.
void qdLogAttachSections();
// Raises the root to the start-up level and every section to at least its
// parent's level.
void qdLogApplyLevels();
// Moves every section of the tree back to the waiting list.
void qdLogDetachSections();
// Attaches the waiting sections, then gives the sink to the root and every
// section of the tree that lacks it: sections resolved before the sink
// existed get it too.
void qdLogAddSink(Logger& sink);
// Takes the sink from every section, attached or waiting, so none keeps a
// pointer to it once it is gone.
void qdLogRemoveSink(Logger& sink);
// Emits a text at a level to the section's sinks.
void qdLogEmit(LogSection& section, s32 level, const char* text, s32 length);

} // namespace Qd
