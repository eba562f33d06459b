// Audits: the interface objects, the since-reset and all-time pair, play
// modes that count nothing, averages, percentages, durations, the ranked
// statistics list and "resetBookings".
#include "tests/service/service_support.h"

#include <gtest/gtest.h>

namespace {
// Builds the script shared by most tests here. The first argument of create is an index into the
// type list, counted from 0, so 2 is BookingINT and 11 is Font; reordering the list changes what
// every create call makes. balls divided by games feeds both avg and pct, and played divided by
// games feeds avgTime. Only gamesI is wired to the sink, which is why the tests read the trace of
// its "get". The extra text comes last, so it can refer to all objects above it.
std::string auditLogic(const std::string& extra = "") {
    return serviceLogic({"OperatorMenu", "SettingsHandler", "BookingINT", "BookingString", "BookingTIME",
                         "BookingAverage", "BookingPercent", "BookingInterface_INT", "BookingInterface_String",
                         "BookingInterface_Time", "IntNumber", "Font"},
                        R"(    font = create(11, "font")
    games = create(2, "games")
    balls = create(2, "balls")
    name = create(3, "name")
    played = create(4, "played")
    avg = create(5, "avg")
    avgTime = create(5, "avgTime")
    pct = create(6, "pct")
    gamesI = create(7, "gamesI")
    ballsI = create(7, "ballsI")
    nameI = create(8, "nameI")
    playedI = create(9, "playedI")
    sink = create(10, "sink")
    handler = create(1, "handler")
    menu = create(0, "menu")
    menu.font = font
    games.EntryName = "GAMES"
    games.statRank = 3
    balls.EntryName = "BALLS"
    balls.statRank = 1
    balls.measurement = "balls"
    played.statRank = 3
    avg.summa = balls
    avg.count = games
    avgTime.summa = played
    avgTime.count = games
    pct.part = balls
    pct.total = games
    gamesI.Booking = games
    ballsI.Booking = balls
    nameI.Booking = name
    playedI.Booking = played
    gamesI.connect(valueActual, sink, set)
    gamesI.connect(valueAllTime, sink, set)
)" + extra);
}

// Flattens a menu text to a plain string for comparison. The loop goes by the stored length, and a
// character from 0x80 up becomes '?', so two different non-ASCII texts of equal length compare
// equal.
std::string text(const GLUcs2& t) {
    std::string s;
    for (Qd::s32 i = 0; i < t.length; ++i)
        s += t.text[i] < 0x80 ? static_cast<char>(t.text[i]) : '?';
    return s;
}
} // namespace

// Changes go in through the interface objects and are read back from the booking itself, which
// shows that both ends share one stored pair of values.
TEST(Audits, InterfacesChangeBothValuesAndResetTouchesOnlySinceReset) {
    ServiceTable t(auditLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* games = t.as<BookingINT>("games");
    auto* handler = t.as<SettingsHandler>("handler");
    t.call("gamesI", "inc");
    t.callInt("gamesI", "add", 4);
    // One from "inc" plus 4 from "add" gives 5 in both halves of the pair.
    BookingValuePair p = games->getValues();
    EXPECT_EQ(p.sinceReset.toInt64(), 5);
    EXPECT_EQ(p.allTime.toInt64(), 5);
    t.callInt("gamesI", "setMax", 5);
    t.callInt("gamesI", "setMax", 2);
    EXPECT_EQ(games->getValues().allTime.toInt64(), 5) << "a smaller or equal value leaves the stored one";
    t.callInt("gamesI", "setMax", 9);
    EXPECT_EQ(games->getValues().sinceReset.toInt64(), 9);
    GLUcs2 who = menuText("KV");
    t.call("nameI", "set", &who);
    // Drops the lines recorded so far, so that the exact comparison below sees only what follows.
    t.takeTrace();
    t.call("handler", "resetBookings");
    p = games->getValues();
    EXPECT_EQ(p.sinceReset.toInt64(), 0);
    EXPECT_EQ(p.allTime.toInt64(), 9);
    EXPECT_EQ(text(t.as<BookingString>("name")->getValues().sinceReset.text), "KV") << "texts are not reset";
    t.call("gamesI", "get");
    // The since-reset value is sent before the all-time one, and the comparison depends on that
    // order.
    EXPECT_EQ(t.takeTrace(), "gamesI valueActual 0\ngamesI valueAllTime 9\n");
    // The seven are games, balls, name, played, avg, avgTime and pct; the interface objects are
    // not bookings and don't count.
    EXPECT_EQ(handler->bookings.count(), 7);
}

TEST(Audits, SplitScreenAndPlayModeOneCountNothing) {
    // Each mode gets a fresh table, so nothing counted under one can show up under the other. The
    // mode is set after the start and before the first change; if it were ignored, "inc" would
    // leave 1 and "set" would leave 7.
    for (Qd::s32 mode : {-1, 1}) {
        ServiceTable t(auditLogic());
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        t.table().playerIndex = mode;
        t.call("gamesI", "inc");
        t.callInt("gamesI", "set", 7);
        t.takeTrace();
        t.call("gamesI", "get");
        EXPECT_EQ(t.takeTrace(), "gamesI valueActual 0\ngamesI valueAllTime 0\n") << mode;
    }
}

// The steps build on each other: every expected text follows from the values last set through the
// interfaces, so moving a step changes the results after it.
TEST(Audits, ValueTexts) {
    ServiceTable t(auditLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* avg = t.as<BookingAverage>("avg");
    auto* avgTime = t.as<BookingAverage>("avgTime");
    auto* pct = t.as<BookingPercent>("pct");
    EXPECT_EQ(text(avg->valueText()), "--") << "a count of 0";
    EXPECT_EQ(text(pct->valueText()), "--");
    t.callInt("gamesI", "set", 4);
    t.callInt("ballsI", "set", 10);
    // 10 balls over 4 games is 2.5 for the average and 250 % for the share; a percentage is not
    // capped at 100.
    EXPECT_EQ(text(avg->valueText()), "3") << "2.5 rounded up";
    EXPECT_EQ(text(pct->valueText()), "250.00%");
    t.callInt("gamesI", "set", 2);
    float seconds = 150.0f;
    t.call("playedI", "add", &seconds);
    // 150 s over 2 games is 75 s, shown as one minute and 15 seconds.
    EXPECT_EQ(text(avgTime->valueText()), "00:01:15");
    t.callInt("gamesI", "set", 3);
    t.callInt("ballsI", "set", 1);
    EXPECT_EQ(text(pct->valueText()), "33.33%");
    t.callInt("gamesI", "set", 20);
    // 1 of 20 is 5 %, and the whole part is padded to two digits.
    EXPECT_EQ(text(pct->valueText()), "05.00%");
    // A text where a number is meant shows "--" instead of failing.
    t.as<SettingsHandler>("handler")->setBooking(t.as<Booking>("games"), BookingValue(menuText("many")));
    EXPECT_EQ(text(t.as<BookingINT>("games")->valueText()), "--");
    // avg divides by games, so the text stored there makes the average unreadable too, although
    // balls still holds a number.
    EXPECT_EQ(text(avg->valueText()), "--");

    // Seconds are rounded to the nearest whole one before they are split up: 59.7 becomes 60 and
    // carries into the minutes, while 3725.2 becomes 3725, which is 1 h, 2 min and 5 s. 90061 s is
    // one day of 86400 s plus 3661 s, and the day part appears only when there is one.
    struct Case {
        float seconds;
        const char* shown;
    } durations[] = {{59.7f, "00:01:00"}, {3725.2f, "01:02:05"}, {0.0f, "00:00:00"}, {90061.0f, "1 day 01:01:01"}};
    for (const Case& c : durations)
        EXPECT_EQ(text(bookingDuration(&t.table(), c.seconds)), c.shown) << c.seconds;
}

TEST(Audits, TimerAddsOnlyElapsedTime) {
    ServiceTable t(auditLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.call("playedI", "startTimer");
    // 240 frames of 1/240 s make one second, which the first of the two calls below adds before it
    // restarts the timer.
    t.frames(240, 1.0f / 240.0f);
    t.call("playedI", "addTimeAndRestartTimer");
    t.call("playedI", "addTimeAndRestartTimer");
    const double v = t.as<BookingTIME>("played")->getValues().allTime.toFloat();
    EXPECT_NEAR(v, 1.0, 1e-4) << "the second call in the same frame adds nothing";
}

TEST(Audits, RankedStatisticsList) {
    ServiceTable t(auditLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* handler = t.as<SettingsHandler>("handler");
    // Only balls, games and played are given a statRank in the script, so the other four bookings
    // stay off the list. Rank 1 comes before the two of rank 3.
    ASSERT_EQ(handler->getStatCount(), 3);
    EXPECT_EQ(handler->rankedBookings[0], t.object("balls"));
    EXPECT_EQ(handler->rankedBookings[1], t.object("games")) << "equal ranks in creation order";
    EXPECT_EQ(handler->rankedBookings[2], t.object("played"));
    t.callInt("ballsI", "set", 12);
    t.call("handler", "resetBookings");
    // "set" put 12 into both values and the reset cleared one of them, so the flag alone decides
    // whether 12 or 0 is shown.
    EXPECT_EQ(text(handler->getStatValue(0, true)), "12 balls_gui_jap");
    EXPECT_EQ(text(handler->getStatValue(0, false)), "0 balls_gui_jap");
    EXPECT_EQ(handler->auditView, 0) << "the view flag is restored";
    EXPECT_EQ(text(handler->getStatName(1)), "GAMES_gui_jap");
    // The valid indices are 0 to 2; 3 is the first one past the end and gives an empty text.
    EXPECT_EQ(text(handler->getStatName(3)), "") << "outside the list";
}

TEST(Audits, PageShowsLastResetAndEnterSwitchesEveryPageToAllTime) {
    ServiceTable t(serviceLogic({"OperatorMenu", "SettingsHandler", "BookingINT", "BookingInterface_INT", "Font",
                                 "GUIItemFolder", "ReplicatorFocus", "GUIMenu"},
                                R"(    font = create(4, "font")
    games = create(2, "games")
    tilts = create(2, "tilts")
    gamesI = create(3, "gamesI")
    folder = create(5, "folder")
    rep = create(6, "rep")
    root = create(7, "root")
    rrep = create(6, "rrep")
    handler = create(1, "handler")
    menu = create(0, "menu")
    menu.font = font
    root.tag = "A"
    folder.tag = "AUD"
    games.EntryName = "GAMES"
    tilts.EntryName = "TILTS"
    tilts.measurement = "x"
    gamesI.Booking = games
    menu.connect(Childs, root, parent)
    root.connect(Childs, rrep, input)
    rrep.connect(Signal1, folder, parent)
    folder.connect(Childs, rep, input)
    rep.connect(Signal1, games, parent)
    rep.connect(Signal2, tilts, parent)
)"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    // After the set and the reset, games holds 0 since the reset and 42 for all time, so the two
    // views of its page differ.
    t.callInt("gamesI", "set", 42);
    t.call("handler", "resetBookings");
    t.table().openOperatorMenu();
    // Enter on the root page opens the folder, which hands the focus straight to its first item.
    t.key('e');
    ASSERT_EQ(t.menu().focused, t.object("games"));
    // The label is the folder's tag followed by the item's index in two digits.
    EXPECT_EQ(text(t.as<Booking>("games")->getLabel()), "AUD00");
    std::string frames = "last reset\n" + t.frameAscii();
    // Enter on an audit page switches the view. The move to tilts and back then shows that the
    // switch holds for the other pages and not just for the one where the key was pressed.
    t.key('e');
    t.key('r');
    ASSERT_EQ(t.menu().focused, t.object("tilts"));
    frames += "all-time, next audit\n" + t.frameAscii();
    t.key('l');
    frames += "all-time\n" + t.frameAscii();
    EXPECT_EQ(frames, serviceGolden("audit_pages.txt", frames));
}

// The table's operator menu gives the initials entry its confirm and cancel
// masks: the menu's own enter and back masks.
TEST(OperatorMenuMasks, TheTablesOperatorMenuIsTheInitialsEntrysMasks) {
    ServiceTable t(auditLogic());
    ASSERT_TRUE(t.loaded());
    t.start();
    auto* masks = dynamic_cast<DmMenuMasks*>(t.table().operatorMenu);
    ASSERT_NE(masks, nullptr);
    EXPECT_EQ(masks->confirmMask(), t.menu().enterMask);
    EXPECT_EQ(masks->cancelMask(), t.menu().backMask);
    // The literal values are checked as well, because the comparisons above would still hold if
    // the menu's masks changed.
    EXPECT_EQ(masks->confirmMask(), 1u);
    EXPECT_EQ(masks->cancelMask(), 2u);
}
