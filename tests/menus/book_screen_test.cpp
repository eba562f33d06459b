// The book screen and the table guide over data/gui/screens/book/: books
// built from a text list by the naming rule, paging by the GUI's keys
// through the screen layer, the version in the about texts, and the
// guide's demonstration: saved and started once on entry, each page told
// to the table, finished once and restored on closing (or the game ended
// when the state cannot come back).
#include "game/menus/book_screen.h"
#include "game/menus/guide_screen.h"
#include "game/menus/table_start.h"
#include "tests/menus/menu_screen_fixture.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using menutest::MenuScreens;
using menutest::narrow;
using Qd::qdStringFromText;

namespace {

// Only BookScreen and TableGuide carry the handlers under test. The other screens are plain
// targets that the tests enter by name or look for in the history, so renaming one breaks those
// lookups.
const char* kBookLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    PauseScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    OptionsScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    CollectionScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    BookScreen = { Handler = { Class = "cBookScreen" NodeName = "Root.Panel" DummyName = "dummy_panel_start" } Movie = "book.movie" MovieP = "book.movie" }
    TableGuide = { Handler = { Class = "cTableGuideScreen" NodeName = "Root.Panel" DummyName = "dummy_panel_start" } Movie = "book.movie" MovieP = "book.movie" }
}
)";

// The length comes from strlen, so the text ends at the first zero byte and must be valid UTF-8.
Qd::Ucs2 ucs(const char* s)
{
    Qd::Ucs2 u;
    Qd::Ucs2::fromUtf8(u, s, static_cast<Qd::s32>(std::strlen(s)));
    return u;
}

// A sorted text list of the given records.
struct Texts {
    explicit Texts(std::vector<std::pair<const char*, const char*>> records)
    {
        for (auto& [k, v] : records) {
            Qd::Ucs2 u = ucs(v);
            list.Insert(qdStringFromText(k), u.view());
        }
        // Sorted once, after the last insert and before the list reaches a screen. The list built
        // by hand further down keeps the same order.
        list.Sort();
    }
    Qd::TextList list;
};

// A key is a pointer with a length, so each string is built from both and does not rely on a
// terminating zero.
std::vector<std::string> pageKeys(const cBook& b)
{
    std::vector<std::string> out;
    for (const cBookPage& p : b.pages)
        out.emplace_back(p.pageKey.text, static_cast<size_t>(p.pageKey.length));
    return out;
}

} // namespace

TEST(MenuBook, PagesFollowTheNamingRuleChapterAfterChapter)
{
    // Expected walk: chapters 1 and 2 give two pages each, chapter 3 lacks HTP_X_03_1 and so its
    // page 2 is left out, chapter 4 gives one page, and the absent HTP_X_05_HEAD ends the book.
    // That makes five pages.
    Texts t({{"HTP_X_01_HEAD", "One"},
             {"HTP_X_01_1", "a"},
             {"HTP_X_01_2", "b"},
             {"HTP_X_02_HEAD", "Two"},
             {"HTP_X_02_1", "c"},
             {"HTP_X_02_2", "d"},
             // A heading without page 1 adds nothing; the next chapter is read.
             {"HTP_X_03_HEAD", "Three"},
             {"HTP_X_03_2", "lost"},
             {"HTP_X_04_HEAD", "Four"},
             {"HTP_X_04_1", "e"},
             // Chapter 6 is never reached: chapter 5 has no heading.
             {"HTP_X_06_HEAD", "Six"},
             {"HTP_X_06_1", "f"}});
    cBook book;
    cBookScreen::BuildBook(qdStringFromText("RULESHEET"), qdStringFromText("HTP_X"), book, qdStringFromText("pics/"),
                           t.list, 4);
    EXPECT_EQ(pageKeys(book), (std::vector<std::string>{"HTP_X_01_1", "HTP_X_01_2", "HTP_X_02_1", "HTP_X_02_2", "HTP_X_04_1"}));
    EXPECT_TRUE(book.built);
    EXPECT_EQ(book.textLayout, 4);
    // Index 2 is the first page of chapter 2, so this shows that a page carries the heading of its
    // own chapter and not the one read first.
    EXPECT_EQ(std::string(book.pages[2].headingKey.text, static_cast<size_t>(book.pages[2].headingKey.length)), "HTP_X_02_HEAD");
    // The picture belongs to the chapter: the name holds the prefix and chapter number but no page
    // number, and the "pics/" path given to BuildBook is not part of it.
    EXPECT_EQ(std::string(book.pages[0].pictureName.text, static_cast<size_t>(book.pages[0].pictureName.length)), "htp_x_01.qdt")
        << "picture names are lower case";

    // A prefix without a first heading gives an empty book.
    cBookScreen::BuildBook(qdStringFromText("T"), qdStringFromText("NONE"), book, Qd::PureString(), t.list, 4);
    // The same book object still held five pages from the first call, so zero also shows that
    // BuildBook drops earlier contents.
    EXPECT_EQ(book.PageCount(), 0);
}

TEST(MenuBook, AHostileListCannotMakeAnEndlessBook)
{
    // 99 chapters of 99 pages each are more than a book holds.
    Qd::TextList list;
    char key[64];
    Qd::Ucs2 u = ucs("x");
    for (int c = 1; c <= 99; ++c) {
        // Chapter numbers are padded to two digits and page numbers below are not, for example
        // BIG_07_HEAD and BIG_07_3. Other formats would not match the naming rule and the book
        // would come out short.
        std::snprintf(key, sizeof key, "BIG_%02d_HEAD", c);
        list.Insert(qdStringFromText(key), u.view());
        for (int n = 1; n <= 99; ++n) {
            std::snprintf(key, sizeof key, "BIG_%02d_%d", c, n);
            list.Insert(qdStringFromText(key), u.view());
        }
    }
    list.Sort();
    cBook book;
    cBookScreen::BuildBook(qdStringFromText("T"), qdStringFromText("BIG"), book, Qd::PureString(), list, 4);
    // The list offers 99 x 99 = 9801 pages. The count must be exactly the limit: a book that is
    // too long is cut off there, not refused.
    EXPECT_EQ(book.PageCount(), cBook::kMaxPages);
    // A prefix too long for a heading key ends the book at once.
    const std::string longPrefix(70, 'P');
    // The book is full from the call above, so the zero below can only come from this call having
    // emptied it.
    cBookScreen::BuildBook(qdStringFromText("T"), Qd::PureString(longPrefix.data(), 70), book, Qd::PureString(), list, 4);
    EXPECT_EQ(book.PageCount(), 0);
}

TEST(MenuBook, TheVersionIsTheProjectsAndFillsTheAboutTexts)
{
    // This literal ties the test to the project's version and has to change with it. The page text
    // below is compared through menuVersionText() and follows by itself.
    EXPECT_STREQ(menuVersionText(), "1.0.6");
    Texts t({{"ABOUT_01_HEAD", "About"}, {"ABOUT_01_1", "Version %n, built here"}});
    cBookScreen screen;
    // The last argument is true, and %n in the page text is then replaced by the version. No
    // screen layer is needed, because Open and PageText are called directly on the screen object.
    cBookScreen::Open(4, t.list, screen, Qd::PureString(), qdStringFromText("ABOUT"), qdStringFromText("ABOUT"), true);
    EXPECT_EQ(narrow(screen.PageText(0)), std::string("Version ") + menuVersionText() + ", built here");
    // The book has one page, so index 1 is the first index past its end.
    EXPECT_EQ(narrow(screen.PageText(1)), "") << "outside the book: the empty text";
    // Clearing the flag after Open still changes the result, so the replacement happens when the
    // text is asked for and the stored text keeps its %n.
    screen.formatWithVersion = 0;
    EXPECT_EQ(narrow(screen.PageText(0)), "Version %n, built here");
    EXPECT_EQ(std::string(screen.titleKey.text, static_cast<size_t>(screen.titleKey.length)), "ABOUT");
}

namespace {

struct BookRun : MenuScreens {
    BookRun() : MenuScreens(kBookLayers) {}
    cBookScreen* book() { return handlerOf<cBookScreen>("BookScreen"); }
    // Enters Plain with a reset first, so that every run starts from the same history, then shows
    // the named screen on top. It returns void because the ASSERT macros need that; a failed one
    // leaves only this function, and the calling test goes on.
    void openFromPlain(const char* name, Qd::s32 parameter)
    {
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        ASSERT_TRUE(activate("Plain"));
        menu->ShowScreen(qdStringFromText(name), parameter, 0);
        ASSERT_TRUE(activate(name));
    }
    // Sends the key through the menu layer, as the GUI would, and not straight to the handler. The
    // result says whether the key was taken, not whether a page turned.
    bool key(Qd::s32 guiKey)
    {
        GUI::sGUIKeyEvent e;
        e.key = guiKey;
        return menu->HandleKey(e);
    }
    // Steps until the pane has stopped (at most 2 s).
    void settle(cBookScreen* b)
    {
        // Both conditions must hold: the screen's own flag and the pane's motion. Running out of
        // steps is not reported here; it shows in the checks that follow.
        stepUntil([&] { return !b->moving && !b->pane->IsMoving(); }, 120);
    }
    std::string header(cBookScreen* b) { return narrow(Qd::Ucs2(Qd::PureUcs2(b->header->ownText.data(), static_cast<Qd::s32>(b->header->ownText.size())))); }
};

// Two pages in the first chapter and one in the second, so turning from page 1 to page 2 crosses a
// chapter and must change the header.
Texts threePages()
{
    return Texts({{"BK_01_HEAD", "First chapter"},
                  {"BK_01_1", "page one"},
                  {"BK_01_2", "page two"},
                  {"BK_02_HEAD", "Second chapter"},
                  {"BK_02_1", "page three"}});
}

} // namespace

TEST(MenuBookScreen, KeysTurnThePagesOneAtATimeAndStopAtTheEnds)
{
    BookRun run;
    cBookScreen* b = run.book();
    ASSERT_TRUE(b);
    Texts t = threePages();
    // The book is opened before the screen is shown, and the entry parameter 0 then leaves it in
    // place. Entering with 128, as a later test does, makes the screen build its own book.
    cBookScreen::Open(4, t.list, *b, Qd::PureString(), qdStringFromText("BK"), qdStringFromText("HOWTOPLAY"), false);
    run.openFromPlain("BookScreen", 0);
    run.settle(b);
    EXPECT_EQ(b->book.currentPage, 0);
    EXPECT_EQ(run.header(b), "First chapter");
    EXPECT_EQ(b->indicator->pageCount, 3);

    std::vector<Qd::s32> sounds;
    // The lambda below captures nothing, so it reaches the local vector through this static
    // pointer.
    static std::vector<Qd::s32>* heard = nullptr;
    heard = &sounds;
    // Installed only after the screen has opened and settled, so that sounds of the opening are
    // not counted as page turns.
    menuScreenServices().soundPlayed = [](Qd::s32 e) { heard->push_back(e); };

    EXPECT_TRUE(run.key(5)) << "right turns to the next page";
    run.settle(b);
    EXPECT_EQ(b->book.currentPage, 1);
    EXPECT_EQ(run.header(b), "First chapter");
    EXPECT_TRUE(run.key(29)) << "step forward";
    run.settle(b);
    EXPECT_EQ(b->book.currentPage, 2);
    EXPECT_EQ(run.header(b), "Second chapter");
    // Taken means the key does not travel on to anything else, although the page stays at 2.
    EXPECT_TRUE(run.key(15)) << "at the last page the key is taken and nothing moves";
    run.settle(b);
    EXPECT_EQ(b->book.currentPage, 2);
    EXPECT_TRUE(run.key(6));
    run.settle(b);
    EXPECT_EQ(b->book.currentPage, 1);
    EXPECT_TRUE(run.key(14));
    run.settle(b);
    EXPECT_EQ(b->book.currentPage, 0);
    // One page-turn sample per turn: forward "lapozas04r", back "lapozas04".
    EXPECT_EQ(sounds, (std::vector<Qd::s32>{11, 11, 10, 10}));
    // After every turn only the current page keeps a slot, at the centre.
    Qd::s32 inUse = 0;
    for (const cBookScreen::PageSlot& s : b->slots)
        inUse += s.inUse;
    EXPECT_EQ(inUse, 1);
    heard = nullptr;
}

TEST(MenuBookScreen, OnePageBooksTakeThePagingKeysAndDoNothing)
{
    BookRun run;
    cBookScreen* b = run.book();
    ASSERT_TRUE(b);
    Texts t({{"ONE_01_HEAD", "Only"}, {"ONE_01_1", "alone"}});
    cBookScreen::Open(4, t.list, *b, Qd::PureString(), qdStringFromText("ONE"), qdStringFromText("CREDITS"), false);
    run.openFromPlain("BookScreen", 0);
    EXPECT_EQ(b->book.currentPage, 0);
    // In the three-page test 5, 15 and 29 are forward keys, 6 and 14 back keys. With a single page
    // each must still report that it was taken.
    for (Qd::s32 k : {5, 6, 14, 15, 28, 29})
        EXPECT_TRUE(run.key(k)) << k;
    // A fixed number of updates instead of settle: a turn started by mistake gets time to show in
    // the page index or in the moving flag.
    run.steps(10);
    EXPECT_EQ(b->book.currentPage, 0);
    EXPECT_FALSE(b->moving);
    EXPECT_EQ(narrow(b->PageText(0)), "alone");
}

TEST(MenuBookScreen, EnteringStraightBuildsHowToPlayAndLeadsBackThroughTheOptions)
{
    BookRun run;
    cBookScreen* b = run.book();
    ASSERT_TRUE(b);
    Texts t({{"HTP_GENERAL_01_HEAD", "Flippers"}, {"HTP_GENERAL_01_1", "Press %n"}, {"HTP_GENERAL_01_2", "more"}});
    Qd::TextList* saved = Qd::guiTextList;
    // No Open call hands this screen a list, so it takes its texts from the global one. That now
    // points at a local object and has to be put back before the test ends.
    Qd::guiTextList = &t.list;
    // Entered with 128 and without a book: the screen builds one from the HTP_GENERAL keys and
    // fills in the version, as the expectations below check.
    run.openFromPlain("BookScreen", 128);
    EXPECT_EQ(b->book.PageCount(), 2);
    EXPECT_EQ(std::string(b->titleKey.text, static_cast<size_t>(b->titleKey.length)), "HOWTOPLAY");
    EXPECT_EQ(narrow(b->PageText(0)), std::string("Press ") + menuVersionText());
    const auto& h = run.menu->History();
    // The history is indexed back from its end with an unsigned size, so too short a history must
    // stop the test here.
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(h[h.size() - 2], run.screen("OptionsScreen"));
    EXPECT_EQ(h[h.size() - 3], run.screen("CollectionScreen")) << "outside the pause menu";
    Qd::guiTextList = saved;
}

namespace {

// Events are counted and not just flagged, because the tests must tell one call from two. The two
// bools are answers that the doubles give back; the other fields are records.
struct GuideLog {
    int saves = 0, restores = 0, starts = 0, finishes = 0, ended = 0, rectsOn = 0, rectsOff = 0;
    bool restoreOk = true;
    bool hasInterface = true;
    std::vector<Qd::s64> pages;
    Qd::s32 rect[4] = {};
};
GuideLog* g_log = nullptr;

// The doubles read the log through g_log on each call, so the log must live until
// removeGuideDoubles, and a changed answer takes effect at once.
void installGuideDoubles(GuideLog& log)
{
    g_log = &log;
    cGuideServices& g = menuGuideServices();
    g.saveSnapshot = [] { ++g_log->saves; };
    g.restoreSnapshot = [] {
        // Counted before the answer is given, so a failed restore is recorded as an attempt too.
        ++g_log->restores;
        return g_log->restoreOk;
    };
    g.startHowToPlay = [] { ++g_log->starts; };
    g.finishHowToPlay = [] { ++g_log->finishes; };
    g.hasTableFlow = [] { return true; };
    g.howToPlayPage = [](Qd::s64 p) {
        // A refused page is not recorded, so an empty page list means that no page was accepted,
        // not that none was offered.
        if (!g_log->hasInterface)
            return false;
        g_log->pages.push_back(p);
        return true;
    };
    // The last rectangle switched on is kept; switching it off only counts and leaves the numbers
    // for the checks.
    g.setWindowRect = [](bool on, Qd::s32 l, Qd::s32 t, Qd::s32 w, Qd::s32 h) {
        if (on) {
            ++g_log->rectsOn;
            g_log->rect[0] = l;
            g_log->rect[1] = t;
            g_log->rect[2] = w;
            g_log->rect[3] = h;
        } else {
            ++g_log->rectsOff;
        }
    };
    g.tableShortName = [](std::string& out) {
        // Given in lower case although the rule sheet's keys begin with HTP_DEMO, so the pages are
        // found only if the guide raises the name to upper case.
        out = "demo";
        return true;
    };
    menuFlowServices().endRunningGames = [] { ++g_log->ended; };
}

// Assigning fresh service objects takes out every double in both groups. The log pointer goes
// last, since the doubles read it.
void removeGuideDoubles()
{
    menuGuideServices() = cGuideServices();
    menuFlowServices() = cMenuFlowServices();
    g_log = nullptr;
}

Texts ruleSheet()
{
    return Texts({{"HTP_DEMO_01_HEAD", "Bumpers"},
                  {"HTP_DEMO_01_1", "Three bumpers"},
                  {"HTP_DEMO_02_HEAD", "Ramp"},
                  {"HTP_DEMO_02_1", "The ramp"}});
}

} // namespace

TEST(MenuTableGuide, TheGuideDemonstratesEachPageAndFinishesOnceOnClosing)
{
    BookRun run;
    auto* guide = run.handlerOf<cTableGuideScreen>("TableGuide");
    ASSERT_TRUE(guide);
    GuideLog log;
    // Must come before the screen is entered, because saving and starting happen on entry and
    // would otherwise miss the log.
    installGuideDoubles(log);
    Texts t = ruleSheet();
    Qd::TextList* saved = Qd::guiTextList;
    Qd::guiTextList = &t.list;

    run.openFromPlain("TableGuide", 128);
    run.settle(guide);
    EXPECT_EQ(guide->book.PageCount(), 2) << "the rule sheet of the table's short name in upper case";
    EXPECT_EQ(std::string(guide->titleKey.text, static_cast<size_t>(guide->titleKey.length)), "RULESHEET");
    const auto& h = run.menu->History();
    ASSERT_GE(h.size(), 2u);
    EXPECT_EQ(h[h.size() - 2], run.screen("PauseScreen")) << "going back leads to the pause menu";
    EXPECT_EQ(log.saves, 1);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(cTableGuideScreen::OpenGuides(), 1);
    // Page numbers told to the table count from zero, and the first page is told on entry without
    // a key.
    EXPECT_EQ(log.pages, (std::vector<Qd::s64>{0}));
    // The window rectangle: the 1.8 x 1.4 area at (-1.8, -0.15) 9 units in
    // front of the camera, on the 640 x 360 display.
    EXPECT_GE(log.rectsOn, 1);
    EXPECT_GT(log.rect[2], 0);
    EXPECT_GT(log.rect[3], 0);
    // 320 is half of the 640 wide display, so the right edge, left plus width, has to stay short
    // of the middle.
    EXPECT_LT(log.rect[0] + log.rect[2], 320) << "left of the centre";

    EXPECT_TRUE(run.key(5));
    run.settle(guide);
    EXPECT_EQ(log.pages, (std::vector<Qd::s64>{0, 1}));

    // A temporary cover (255) neither finishes nor restarts the guide.
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 255);
    ASSERT_TRUE(run.activate("Plain"));
    EXPECT_EQ(log.finishes, 0);
    run.menu->Back(1, 255);
    ASSERT_TRUE(run.activate("TableGuide"));
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.saves, 1);
    EXPECT_EQ(guide->book.currentPage, 1) << "a resumed guide keeps its page";

    // Closing: the demonstration finishes once and the state comes back.
    run.menu->Back(1, 0);
    ASSERT_TRUE(run.activate("PauseScreen"));
    // Extra updates after the screen has gone, so that a second finish or restore arriving late
    // would show in the counts.
    run.steps(5);
    EXPECT_EQ(log.finishes, 1) << "finished once, not again when the screen has left";
    EXPECT_EQ(log.restores, 1);
    EXPECT_EQ(log.ended, 0);
    EXPECT_GE(log.rectsOff, 1);
    EXPECT_EQ(cTableGuideScreen::OpenGuides(), 0);

    Qd::guiTextList = saved;
    removeGuideDoubles();
}

TEST(MenuTableGuide, AStateThatCannotComeBackEndsTheGame)
{
    BookRun run;
    auto* guide = run.handlerOf<cTableGuideScreen>("TableGuide");
    ASSERT_TRUE(guide);
    GuideLog log;
    // The restore will report failure and the table will refuse each page. The demonstration must
    // still be finished once, and then the running game ended instead of resumed.
    log.restoreOk = false;
    log.hasInterface = false;
    installGuideDoubles(log);
    Texts t = ruleSheet();
    Qd::TextList* saved = Qd::guiTextList;
    Qd::guiTextList = &t.list;

    run.openFromPlain("TableGuide", 128);
    run.settle(guide);
    EXPECT_EQ(guide->book.PageCount(), 2) << "a table without a how-to-play object still shows its rule sheet";
    EXPECT_TRUE(log.pages.empty());
    run.menu->Back(1, 0);
    ASSERT_TRUE(run.activate("PauseScreen"));
    run.steps(5);
    EXPECT_EQ(log.restores, 1);
    // In the test above a successful restore leaves this count at 0; the failed one is what ends
    // the game.
    EXPECT_EQ(log.ended, 1);
    EXPECT_EQ(log.finishes, 1);
    EXPECT_EQ(cTableGuideScreen::OpenGuides(), 0);

    Qd::guiTextList = saved;
    removeGuideDoubles();
}

TEST(MenuBook, TheOpeningRecordIsReadFromConfiguration)
{
    // The reader makes objects from the class name in the text, so the classes have to be
    // registered before the tree is read.
    cClassRTIBase::RegisterAll();
    const char* text = "Made = { Class = \"cBookScreenOpenParams\" TableGuide = 1 HAlign = 2 IconID = 3 Prefix = \"HTP_DEMO\" Title = \"RULESHEET\" }\n";
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    cRTIObjectRef made = reader.FindNamedObject(qdStringFromText("Made"));
    ASSERT_FALSE(made.IsNull());
    auto* p = static_cast<cBookScreenOpenParams*>(made.object);
    EXPECT_TRUE(p->TableGuide);
    EXPECT_EQ(p->HAlign, 2);
    // VAlign is left out of the text on purpose: a key that is not given must keep the object's
    // default.
    EXPECT_EQ(p->VAlign, 1) << "the default";
    EXPECT_EQ(p->IconID, 3);
    EXPECT_EQ(std::string(p->Prefix.text, static_cast<size_t>(p->Prefix.length)), "HTP_DEMO");
    EXPECT_EQ(std::string(p->Title.text, static_cast<size_t>(p->Title.length)), "RULESHEET");
    // The test destroys the object it took from the reader, and only after the last check through
    // p.
    made.Destroy();
}

TEST(MenuBook, TheMirroredLayoutReversesThePages)
{
    // Init and Shutdown below act on the one shared GUI, so the test stops if something else has
    // already set it up.
    ASSERT_EQ(GUI::guiInstance().ParamHolder(), nullptr) << "this test owns the GUI";
    GUI::guiInstance().Init(new cTEVGUIParamHolder(true));
    Texts t({{"M_01_HEAD", "One"}, {"M_01_1", "a"}, {"M_01_2", "b"}, {"M_02_HEAD", "Two"}, {"M_02_1", "c"}, {"M_02_2", "d"}});
    cBook book;
    // DefaultTextLayout is asked after Init, since its answer depends on the layout installed
    // there: 5 here, against the plain 4 passed by the other tests.
    cBookScreen::BuildBook(qdStringFromText("T"), qdStringFromText("M"), book, Qd::PureString(), t.list,
                           cBookScreen::DefaultTextLayout());
    // The whole book is reversed, not each chapter for itself: the last page of chapter 2 comes
    // first and the first page of chapter 1 last.
    EXPECT_EQ(pageKeys(book), (std::vector<std::string>{"M_02_2", "M_02_1", "M_01_2", "M_01_1"}));
    EXPECT_EQ(book.textLayout, 5) << "opened books use layout 5 in the mirrored layout";
    // Ends what Init began, so the mirrored layout does not stay for tests that run later in this
    // process.
    GUI::guiInstance().Shutdown();
}
