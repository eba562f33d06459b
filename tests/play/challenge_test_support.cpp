/*
 * Converts between UTF-16 test strings and the game's text views, and builds the text list and
 * board entries the challenge tests run on. The templates keep their stem and argument slots
 * visible, so one comparison of a finished notice shows which text was picked and which values
 * filled it.
 */
#include "challenge_test_support.h"

namespace ChallengeTest {

namespace {

// Borrows the string's storage, so the string must outlive the view.
Qd::PureUcs2 view(const std::u16string& s)
{
    return Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<Qd::s32>(s.size()));
}

std::u16string widen(const char* s)
{
    std::u16string r;
    // Going through unsigned char keeps bytes above 0x7F from sign-extending into 0xFFxx units.
    while (*s != '\0')
        r.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
    return r;
}

constexpr const char* kStems[] = {
    "OWN_ALLTIME",     "OWN_WEEKLY",          "OWN_SUPERSCORE",      "OWN_TOURNAMENT", "OPPONENT_ALLTIME",
    "OPPONENT_WEEKLY", "OPPONENT_SUPERSCORE", "OPPONENT_TOURNAMENT", "OPPONENT_LOCAL",
};

} // namespace

std::u16string u16(Qd::PureUcs2 text)
{
    // A default view may carry no data, and a string must not be built from a null pointer.
    if (text.data == nullptr)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(text.data), static_cast<size_t>(text.length));
}

ChallengeName name(const std::u16string& text) { return challengeNameOf(view(text)); }

void insert(Qd::TextList& texts, const char* key, const std::u16string& text)
{
    texts.Insert(Qd::qdStringFromText(key), view(text));
}

void fillTexts(Qd::TextList& texts)
{
    for (const char* stem : kStems) {
        const std::string s(stem);
        const std::u16string w = widen(stem);
        insert(texts, ("CH_" + s + "_0").c_str(), w + u" %n #%4");
        insert(texts, ("CH_" + s + "_1").c_str(), u"%n to go");
        insert(texts, ("CH_ATTEMPT_" + s + "_0").c_str(), u"Try " + w + u" %n");
        // For Bob at 5000, rank 2, and a score of 1000 this gives "5,000 needs 4,000 #2".
        insert(texts, ("CH_ATTEMPT_" + s + "_1").c_str(), u"%2 needs %3%4 #%5");
        insert(texts, ("CH_CONG_" + s + "_0").c_str(), u"Beat " + w + u" %n #%4");
        insert(texts, ("CH_CONG_" + s + "_1").c_str(), u"%n points");
    }
    for (const char* id : {"CH_INVALIDATED_CAUSE_1_0", "CH_INVALIDATED_CAUSE_1_1", "CH_INVALIDATED_CAUSE_2_0",
                           "CH_INVALIDATED_CAUSE_2_1", "CH_INVALIDATED_CAUSE_3_0", "CH_INVALIDATED_CAUSE_3_1"})
        insert(texts, id, widen(id));
    // Sorting follows the last insert; a test that inserts afterwards sorts again.
    texts.Sort();
}

// Player 1 matches the default signed-in user.
FriendLBEntry entry(const std::u16string& who, Qd::s64 score, Qd::u64 player)
{
    FriendLBEntry e;
    e.player = id(player);
    e.score = score;
    e.name = name(who);
    return e;
}

} // namespace ChallengeTest
