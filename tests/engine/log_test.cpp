/*
 * Exercises the tree of log sections: how sections attach under their parents, how levels and
 * sinks pass down, and how messages are filtered, formatted and delivered. A new section waits
 * until qdLogAttachSections() links it in and resolves its level and sinks, so tests set inherited
 * sinks and defaults before that call. qdLogAddSink() is different, as it reaches attached and
 * waiting sections alike. Tests then emit messages and inspect what the recording sinks kept. The
 * tree is process-wide, hence the fixture that restores its levels.
 */
#include "engine/core/log.h"
#include "engine/io/output_stream.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Qd;

namespace {

struct Received {
    const LogSection* section;
    s32 level;
    std::string text;
};

class RecordingSink : public Logger {
public:
    explicit RecordingSink(s32 minLevel = 1) { level = minLevel; }
    void write(const LogMessage& m) override
    {
        // Copies the text by its length, so the record needs neither a terminator nor the
        // message's buffer once write() has returned.
        messages.push_back({m.section, m.level, std::string(m.text, static_cast<size_t>(m.length))});
    }
    std::vector<Received> messages;
};

// Keeps the process-wide tree as it was: every attached section's level is
// restored and this test's sections leave the tree when they are destroyed.
class LogTree : public ::testing::Test {
protected:
    void SetUp() override { save(&LogSection::root()); }
    void TearDown() override
    {
        // The list was filled before the test body ran, so it holds none of the body's sections,
        // which are already destroyed here.
        for (auto& [section, level] : m_saved)
            section->setLevel(level);
        LogSection::root().setDefaultLevel(m_rootDefault);
    }

private:
    // Walks depth first from the root through child and sibling links, so sections still waiting
    // to be attached are not saved.
    void save(LogSection* s)
    {
        if (s == &LogSection::root())
            m_rootDefault = s->defaultLevel();
        m_saved.push_back({s, s->level()});
        for (LogSection* c = s->firstChild(); c; c = c->nextSibling())
            save(c);
    }
    std::vector<std::pair<LogSection*, s32>> m_saved;
    s32 m_rootDefault = 1;
};

s32 g_formatCalls = 0;
void countingWriter(OutputStream& stream, const void*)
{
    ++g_formatCalls;
    stream.write("x", 1);
}

} // namespace

TEST_F(LogTree, LevelsResolveFromDefaultsAndParents)
{
    LogSection parent("logtest_parent");
    LogSection loud("logtest_loud", parent);
    LogSection quiet("logtest_quiet", parent);
    // Only this section gets a default of its own; quiet has none and takes its parent's level.
    loud.setDefaultLevel(7);
    EXPECT_EQ(parent.level(), -1); // not resolved while waiting
    qdLogAttachSections();
    EXPECT_EQ(parent.parent(), &LogSection::root());
    EXPECT_EQ(loud.level(), 7);
    EXPECT_EQ(quiet.level(), parent.level());

    // The start-up raises every level to at least 5.
    qdLogApplyLevels();
    EXPECT_EQ(LogSection::root().level(), kLogStartupLevel);
    EXPECT_EQ(parent.level(), 5);
    EXPECT_EQ(loud.level(), 7);
    EXPECT_EQ(quiet.level(), 5);

    // Sections attached under a parent at 5: default 7 stays 7, default 1
    // rises to 5.
    LogSection late7("logtest_late7", parent);
    LogSection late1("logtest_late1", parent);
    late7.setDefaultLevel(7);
    qdLogAttachSections();
    EXPECT_EQ(late7.level(), 7);
    EXPECT_EQ(late1.level(), 5);
}

TEST_F(LogTree, SinksAreInheritedAndFilteredByLevel)
{
    LogSection parent("logtest_sinks");
    // The thresholds differ so that the level 2 message below passes the first sink only, while
    // the level 4 message passes both.
    RecordingSink all(1), important(4);
    RecordingSink extra[3];
    parent.addSink(all);
    parent.addSink(important);
    for (RecordingSink& e : extra)
        parent.addSink(e); // the fourth and fifth go to the growable array
    EXPECT_EQ(parent.sinkCount(), 5);
    LogSection child("logtest_child", parent);
    LogSection lonely("logtest_lonely");
    qdLogAttachSections();
    EXPECT_EQ(child.sinkCount(), 5);

    qdLogEmit(child, 2, "two", 3);
    qdLogEmit(child, 4, "four", 4);
    ASSERT_EQ(all.messages.size(), 2u);
    EXPECT_EQ(all.messages[0].text, "two");
    EXPECT_EQ(all.messages[0].section, &child);
    EXPECT_EQ(all.messages[1].level, 4);
    ASSERT_EQ(important.messages.size(), 1u);
    EXPECT_EQ(important.messages[0].text, "four");
    // This is the fifth sink, so two messages here show that dispatch also covers the growable
    // array.
    EXPECT_EQ(extra[2].messages.size(), 2u);

    // No sinks: the message goes nowhere.
    qdLogEmit(lonely, 9, "lost", 4);
    EXPECT_EQ(all.messages.size(), 2u);
}

TEST_F(LogTree, FormattedMessagesAreTestedBeforeFormatting)
{
    LogSection s("logtest_format");
    RecordingSink sink;
    s.addSink(sink);
    qdLogAttachSections();
    // A section passes messages at or above its level, so trace messages get through at 2 and are
    // dropped at 5.
    s.setLevel(2);

    const s32 slot = 3;
    // Each %n takes the next argument in order; 18 is the length of the pattern, not of the
    // result.
    s.log2(PureString("close %n, slot: %n", 18), qdArg("a.qdp"), qdArg(slot));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "close a.qdp, slot: 3");
    EXPECT_EQ(sink.messages[0].level, kLogTraceLevel);

    // Above level 2 nothing is formatted or dispatched.
    s.setLevel(5);
    g_formatCalls = 0;
    const int dummy = 0;
    s.log1(PureString("open %n", 7), FormatArg{&dummy, countingWriter});
    EXPECT_EQ(g_formatCalls, 0);
    EXPECT_EQ(sink.messages.size(), 1u);
    s.setLevel(2);
    s.log1(PureString("open %n", 7), FormatArg{&dummy, countingWriter});
    EXPECT_EQ(g_formatCalls, 1);
    EXPECT_EQ(sink.messages.back().text, "open x");
}

TEST_F(LogTree, LongMessagesArriveAsOneContiguousText)
{
    LogSection s("logtest_long");
    RecordingSink sink;
    s.addSink(sink);
    qdLogAttachSections();
    s.setLevel(1);
    // The opening bracket shifts the body by one: with 1023 letters the text reaches 1024 just
    // before the closing bracket, and the other sizes cross that point inside the body.
    for (size_t n : {1023u, 1024u, 1025u, 5000u}) {
        std::string body(n, 'a');
        for (size_t i = 0; i < n; ++i)
            body[i] = static_cast<char>('a' + i % 26);
        // The letters repeat every 26 and 1024 is 39 * 26 + 10, so a 1024-byte piece that was
        // repeated or out of place would show as a break in the sequence.
        PureString text(body.data(), static_cast<s32>(body.size()));
        s.log1(PureString("[%n]", 4), qdArg(text));
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_EQ(sink.messages.back().text, "[" + body + "]") << n;
    }
}

TEST_F(LogTree, DetachReturnsSectionsForTheNextAttach)
{
    LogSection a("logtest_detach");
    LogSection b("logtest_detach_child", a);
    qdLogAttachSections();
    EXPECT_EQ(a.firstChild(), &b);
    // Detaching empties every level, not just the root's child list, yet each section keeps enough
    // to find its parent again at the next attach.
    qdLogDetachSections();
    EXPECT_EQ(a.firstChild(), nullptr);
    EXPECT_EQ(LogSection::root().firstChild(), nullptr);
    qdLogAttachSections();
    EXPECT_EQ(a.firstChild(), &b);
    EXPECT_EQ(b.parent(), &a);
}

TEST(LogTreeDeathTest, DuplicateSiblingNamesStopTheProgram)
{
    // The statement runs in a child process, so its clashing sections never enter this process's
    // tree.
    EXPECT_DEATH(
        {
            LogSection parent("logtest_dup_parent");
            LogSection one("scene", parent);
            LogSection two("scene", parent);
            qdLogAttachSections();
        },
        "two log sections named \"scene\"");
    // The same name under different parents is fine.
    LogSection p1("logtest_dup_p1");
    LogSection p2("logtest_dup_p2");
    LogSection s1("scene", p1);
    LogSection s2("scene", p2);
    qdLogAttachSections();
    EXPECT_EQ(s1.parent(), &p1);
}

TEST_F(LogTree, ALateSinkReachesEverySectionAndLeavesThemAll)
{
    LogSection resolved("logtest_resolved");
    LogSection resolvedChild("logtest_resolved_child", resolved);
    RecordingSink own, late;
    resolvedChild.addSink(own);
    qdLogAttachSections();
    // Still unattached when the sink is added, yet it must receive the sink without another
    // explicit attach.
    LogSection waiting("logtest_waiting", resolved); // registered after the attach
    qdLogAddSink(late);
    qdLogAddSink(late); // a second add gives no section the sink twice
    // resolvedChild has its own sink plus the late one, the others just the late one. The counts
    // assume that the root had no sinks before this test.
    for (const LogSection* s : {&LogSection::root(), &resolved, &resolvedChild, &waiting})
        EXPECT_EQ(s->sinkCount(), s == &resolvedChild ? 2 : 1) << s->name().length;
    EXPECT_EQ(waiting.parent(), &resolved);
    qdLogEmit(waiting, 3, "late", 4);
    ASSERT_EQ(late.messages.size(), 1u);
    EXPECT_EQ(late.messages[0].section, &waiting);

    // Removal reaches the waiting list as well: a detached section keeps
    // what it inherited otherwise.
    qdLogDetachSections();
    qdLogRemoveSink(late);
    // Attaching hands sinks down from parent to child, so a late sink left in any ancestor would
    // show up again here.
    qdLogAttachSections();
    for (const LogSection* s : {&LogSection::root(), &resolved, &waiting})
        EXPECT_FALSE(s->hasSink(late));
    EXPECT_EQ(resolvedChild.sinkCount(), 1);
    EXPECT_EQ(resolvedChild.sink(0), &own);
    qdLogEmit(resolvedChild, 9, "own", 3);
    EXPECT_EQ(late.messages.size(), 1u);
    EXPECT_EQ(own.messages.size(), 1u);
}

TEST_F(LogTree, RemovingASinkKeepsTheOthersInOrder)
{
    LogSection s("logtest_remove");
    RecordingSink sinks[5];
    for (RecordingSink& k : sinks)
        s.addSink(k);
    s.addSink(sinks[1]); // twice: both go
    // Five distinct sinks less one leaves four; a leftover second entry would make it five.
    s.removeSink(sinks[1]);
    ASSERT_EQ(s.sinkCount(), 4);
    const Logger* expected[] = {&sinks[0], &sinks[2], &sinks[3], &sinks[4]};
    for (s32 i = 0; i < 4; ++i)
        EXPECT_EQ(s.sink(i), expected[i]) << i;
    // Taking out the first and the last leaves sinks 2 and 3, so sinks[3] must have moved down to
    // index 1.
    s.removeSink(sinks[0]);
    s.removeSink(sinks[4]);
    EXPECT_EQ(s.sinkCount(), 2);
    EXPECT_EQ(s.sink(1), &sinks[3]);
}
