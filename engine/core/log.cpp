/*
 * Keeps a tree of named log sections and sends messages to the sinks each section holds. A
 * constructor only queues its section on a global waiting list; qdLogAttachSections links the
 * queued ones under their parents, then resolves levels and sinks from the root down. Dispatch
 * looks at the section's own sinks and not at its parent's, so sinks are copied down the tree on
 * attaching and on qdLogAddSink. Detaching puts the sections back on the waiting list with their
 * parent pointers kept, ready to be attached again.
 */
#include "engine/core/log.h"
#include "engine/io/output_stream.h"
#include "os/core/debug.h"
#include <cstring>
#include <memory>
#include <new>

namespace Qd {

namespace {

// Zero-initialised before any constructor runs, so sections in any
// translation unit can register during static initialisation.
constinit LogSection* g_waitingHead = nullptr;
constinit LogSection* g_waitingTail = nullptr;

} // namespace

Logger::~Logger() = default;

// Does not register, so the root never waits to be attached.
LogSection::LogSection(RootTag) {}

LogSection& LogSection::root()
{
    // Never destroyed: sections destroyed at exit may still point at it.
    alignas(LogSection) static unsigned char storage[sizeof(LogSection)];
    // Built on first call, so a section in any translation unit can use it as parent during static
    // initialisation.
    static LogSection* root = new (storage) LogSection(RootTag{});
    return *root;
}

LogSection::LogSection(const char* name) : LogSection(name, root()) {}

LogSection::LogSection(const char* name, LogSection& parent) : m_parent(&parent), m_name(name ? name : "")
{
    // Only the parent's address is stored here; the parent may itself still be waiting.
    registerWaiting();
}

LogSection::~LogSection()
{
    unlinkWaiting();
    unlinkFromParent();
    // Children lose their parent rather than keep a dangling pointer.
    for (LogSection* c = m_firstChild; c != nullptr;) {
        LogSection* next = c->m_nextSibling;
        c->m_parent = nullptr;
        c->m_prevSibling = nullptr;
        c->m_nextSibling = nullptr;
        c = next;
    }
    m_firstChild = m_lastChild = nullptr;
}

void LogSection::registerWaiting()
{
    m_waitPrev = g_waitingTail;
    m_waitNext = nullptr;
    if (g_waitingTail)
        g_waitingTail->m_waitNext = this;
    else
        g_waitingHead = this;
    g_waitingTail = this;
    m_waiting = true;
}

void LogSection::unlinkWaiting()
{
    // The flag is needed because a section alone in the list has two null links, just like one
    // outside it.
    if (!m_waiting)
        return;
    if (m_waitPrev)
        m_waitPrev->m_waitNext = m_waitNext;
    else
        g_waitingHead = m_waitNext;
    if (m_waitNext)
        m_waitNext->m_waitPrev = m_waitPrev;
    else
        g_waitingTail = m_waitPrev;
    m_waitNext = m_waitPrev = nullptr;
    m_waiting = false;
}

void LogSection::unlinkFromParent()
{
    if (m_parent == nullptr)
        return;
    // A first child has no previous sibling, so the parent's head must be checked too. A section
    // still waiting fails both tests and is left alone.
    bool linked = m_prevSibling != nullptr || m_parent->m_firstChild == this;
    if (!linked)
        return;
    if (m_prevSibling)
        m_prevSibling->m_nextSibling = m_nextSibling;
    else
        m_parent->m_firstChild = m_nextSibling;
    if (m_nextSibling)
        m_nextSibling->m_prevSibling = m_prevSibling;
    else
        m_parent->m_lastChild = m_prevSibling;
    m_prevSibling = m_nextSibling = nullptr;
}

// Fills the three inline slots from the front, then the vector; the other sink methods rely on
// there being no gaps. Duplicates are not checked here, and only the address is kept, so the sink
// must be removed before it is destroyed.
void LogSection::addSink(Logger& sink)
{
    for (Logger*& slot : m_sinks) {
        if (slot == nullptr) {
            slot = &sink;
            return;
        }
    }
    m_moreSinks.push_back(&sink);
}

void LogSection::removeSink(Logger& target)
{
    // Closes the gaps in place; kept never passes i, so no unread sink is overwritten. Removing B
    // from A, B, C, D moves C and D into the slots and empties the vector.
    s32 kept = 0;
    const s32 n = sinkCount();
    for (s32 i = 0; i < n; ++i) {
        Logger* s = sink(i);
        if (s == &target)
            continue;
        if (kept < 3)
            m_sinks[kept] = s;
        else
            m_moreSinks[static_cast<size_t>(kept - 3)] = s;
        ++kept;
    }
    for (s32 i = kept; i < 3; ++i)
        m_sinks[i] = nullptr;
    m_moreSinks.resize(static_cast<size_t>(kept > 3 ? kept - 3 : 0));
}

bool LogSection::hasSink(const Logger& s) const
{
    const s32 n = sinkCount();
    for (s32 i = 0; i < n; ++i)
        if (sink(i) == &s)
            return true;
    return false;
}

void LogSection::clearSinks()
{
    for (Logger*& slot : m_sinks)
        slot = nullptr;
    m_moreSinks.clear();
}

s32 LogSection::sinkCount() const
{
    s32 n = 0;
    while (n < 3 && m_sinks[n] != nullptr)
        ++n;
    return n + static_cast<s32>(m_moreSinks.size());
}

Logger* LogSection::sink(s32 index) const
{
    // The index must be below sinkCount(); index 3 is the first in the vector.
    if (index < 3)
        return m_sinks[index];
    return m_moreSinks[static_cast<size_t>(index - 3)];
}

void LogSection::inheritSinks(const LogSection& parent)
{
    // The parent's sinks first, then any this section already held that the
    // parent does not.
    Logger* own[3] = {m_sinks[0], m_sinks[1], m_sinks[2]};
    std::vector<Logger*> ownMore;
    ownMore.swap(m_moreSinks);
    for (Logger*& slot : m_sinks)
        slot = nullptr;
    // The list is empty by now, so the parent's sinks need no duplicate test. With A, B from the
    // parent and B, C held before, the result is A, B, C.
    s32 n = parent.sinkCount();
    for (s32 i = 0; i < n; ++i)
        addSink(*parent.sink(i));
    auto addIfNew = [&](Logger* s) {
        s32 count = sinkCount();
        for (s32 i = 0; i < count; ++i)
            if (sink(i) == s)
                return;
        addSink(*s);
    };
    for (Logger* s : own)
        if (s != nullptr)
            addIfNew(s);
    for (Logger* s : ownMore)
        addIfNew(s);
}

void LogSection::resolve()
{
    // -1 marks a newly attached section. Others skip this step on later passes, so a level already
    // raised is not set back to its default.
    if (m_level == -1) {
        m_level = m_defaultLevel;
        if (m_parent)
            inheritSinks(*m_parent);
    }
    // A parent can only raise the level: a default of 2 under a parent at 4 becomes 4, while 5
    // stays 5.
    if (m_parent && m_parent->m_level > m_level)
        m_level = m_parent->m_level;
    // Children come after this section is settled, so they inherit its full set of sinks. Each one
    // is then compared with its later siblings; equal names under different parents are allowed.
    for (LogSection* c = m_firstChild; c != nullptr; c = c->m_nextSibling) {
        c->resolve();
        for (LogSection* later = c->m_nextSibling; later != nullptr; later = later->m_nextSibling) {
            if (later->m_name == c->m_name) {
                std::string text = "two log sections named \"" + c->m_name + "\" under one parent";
                osFatal(text.c_str());
            }
        }
    }
}

// The level half of resolve(), for when the root's level changes but sinks and defaults stay as
// they are.
void LogSection::raiseToParent()
{
    if (m_parent && m_parent->m_level > m_level)
        m_level = m_parent->m_level;
    for (LogSection* c = m_firstChild; c != nullptr; c = c->m_nextSibling)
        c->raiseToParent();
}

void LogSection::detachTree()
{
    LogSection* c = m_firstChild;
    m_firstChild = m_lastChild = nullptr;
    while (c != nullptr) {
        // Saved before the links are cleared. m_parent stays set, since attaching again depends on
        // it.
        LogSection* next = c->m_nextSibling;
        c->m_prevSibling = c->m_nextSibling = nullptr;
        c->registerWaiting();
        c->detachTree();
        c = next;
    }
}

void LogSection::dispatch(const LogMessage& message) const
{
    for (Logger* s : m_sinks) {
        // Slots have no gaps, so the first null one ends the search.
        if (s == nullptr)
            break;
        // The sink's level decides here; the section's own level is not consulted.
        if (s->level <= message.level)
            s->write(message);
    }
    for (Logger* s : m_moreSinks) {
        if (s->level <= message.level)
            s->write(message);
    }
}

void LogSection::logFormatted(PureString format, const FormatArg* args, s32 count)
{
    CompoundArrayOutputStream stream;
    qdFormat(stream, format, args, count);
    const CompoundCharArray& a = stream.array();
    LogMessage message{this, kLogTraceLevel, a.embedded.data, a.embedded.count};
    // Declared outside the branch so that the joined copy lives until dispatch returns. Either
    // buffer is gone afterwards, so a sink that keeps the text must copy it.
    std::unique_ptr<char[]> joined;
    if (a.dynamic.count() > 0) {
        // Spilled: one contiguous copy of the inline and the heap parts.
        joined.reset(new char[static_cast<size_t>(stream.size())]);
        stream.copyTo(joined.get());
        message.text = joined.get();
        message.length = stream.size();
    }
    dispatch(message);
}

void qdLogAttachSections()
{
    while (LogSection* s = g_waitingHead) {
        // Unlinked before the parent test, so the loop also moves past sections without a parent.
        s->unlinkWaiting();
        LogSection* parent = s->m_parent;
        if (parent == nullptr)
            continue; // its parent is gone
        s->m_level = -1;
        s->m_prevSibling = nullptr;
        // Inserting at the front reverses the order: siblings waiting as A, B, C end up as C, B,
        // A.
        s->m_nextSibling = parent->m_firstChild;
        if (parent->m_firstChild)
            parent->m_firstChild->m_prevSibling = s;
        else
            parent->m_lastChild = s;
        parent->m_firstChild = s;
    }
    // Runs once after everything is linked, so a section queued ahead of its own parent still
    // inherits from it.
    LogSection::root().resolve();
}

void qdLogApplyLevels()
{
    LogSection& r = LogSection::root();
    s32 level = kLogStartupLevel;
    if (r.m_parent && r.m_parent->m_level > level)
        level = r.m_parent->m_level;
    r.m_defaultLevel = level;
    r.m_level = level;
    // Sections already above the new level keep theirs.
    r.raiseToParent();
}

void qdLogDetachSections() { LogSection::root().detachTree(); }

namespace {

void addSinkToTree(LogSection& s, Logger& sink)
{
    // The section may have the sink already; its children are visited even so, as they may lack
    // it.
    if (!s.hasSink(sink))
        s.addSink(sink);
    for (LogSection* c = s.firstChild(); c != nullptr; c = c->nextSibling())
        addSinkToTree(*c, sink);
}

void removeSinkFromTree(LogSection& s, Logger& sink)
{
    s.removeSink(sink);
    for (LogSection* c = s.firstChild(); c != nullptr; c = c->nextSibling())
        removeSinkFromTree(*c, sink);
}

} // namespace

void qdLogAddSink(Logger& sink)
{
    // Waiting sections join the tree first, so they receive the sink too.
    qdLogAttachSections();
    addSinkToTree(LogSection::root(), sink);
}

void qdLogRemoveSink(Logger& sink)
{
    // Both the tree and the waiting list must be searched: attaching keeps a section's own sinks,
    // so one left behind would come back into use.
    removeSinkFromTree(LogSection::root(), sink);
    // Waiting sections keep the sinks they inherited before a detach.
    for (LogSection* s = g_waitingHead; s != nullptr; s = s->m_waitNext)
        removeSinkFromTree(*s, sink);
}

void qdLogEmit(LogSection& section, s32 level, const char* text, s32 length)
{
    // The text is passed on unformatted and uncopied, so it must stay valid for the whole call.
    LogMessage message{&section, level, text, length};
    section.dispatch(message);
}

} // namespace Qd
