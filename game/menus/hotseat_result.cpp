/*
 * Ranks the scores of a hot-seat game and shows a panel with medal, name and score for each
 * result. AddResult gathers the entries beforehand; OnActivated sorts them, fills the first panels
 * and puts each at a place chosen from the number of results and the orientation. OnStop drops the
 * entries unless the screen is to be resumed. The panels do not come up with their group: the
 * screen activates the ones it needs. One clip on the buttons times both entering and leaving.
 */
#include "game/menus/hotseat_result.h"

#include "game/menus/screen_clips.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_screen.h"
#include "game/menus/table_start.h"
#include "gui/components/button_metro.h"
#include "gui/components/chooser.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/util/text_format.h"

#include <limits>
#include <string>

using Qd::qdStringFromText;

namespace {

// Ordered by rank, so rank 1 is index 0.
const char* const kMedals[3] = {"gui_rank_gold.qdt", "gui_rank_silver.qdt", "gui_rank_bronze.qdt"};

void registerResult(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_resultRti("cHSResultScreen", registerResult, rtiCreate<cHSResultScreen>, rtiDestroy<cHSResultScreen>);

// The localised format with its "%n" replaced by the number.
Qd::Ucs2 withNumber(Qd::PureUcs2 format, Qd::s64 n)
{
    std::u16string out;
    const std::string digits = std::to_string(n);
    for (Qd::s32 i = 0; i < format.length; ++i) {
        // "Player %n" with 2 becomes "Player 2", and a second "%n" would be replaced too. A
        // percent sign at the end or before another character is copied as it is.
        if (format[i] == '%' && i + 1 < format.length && format[i + 1] == 'n') {
            for (char c : digits)
                out += static_cast<char16_t>(c);
            ++i;
        } else {
            out += static_cast<char16_t>(format[i]);
        }
    }
    return Qd::Ucs2(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(out.data()), static_cast<Qd::s32>(out.size())));
}

// Sets the text with the alignment stored in its node, or 1 for both directions without a text
// node. Without a text object nothing happens.
void setOwnAligned(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 text)
{
    cGUIQDTextNode* n = guiNodeTextNode(o);
    if (cRenderableTextObject* t = guiNodeTextObject(o))
        t->SetText(text, n ? n->VAlign : 1, n ? n->HAlign : 1);
}

} // namespace

// Selection sort, highest score first. Equal scores may change places: A 5, B 5, C 9 becomes C, B,
// A, because C swaps with A.
void hsSortResults(sHSResult* r, Qd::s32 count)
{
    for (Qd::s32 i = 0; i < count; ++i) {
        Qd::s32 best = i;
        for (Qd::s32 j = i + 1; j < count; ++j)
            if (r[j].score > r[best].score)
                best = j;
        if (best != i)
            std::swap(r[i], r[best]);
    }
}

// Picks the place number for the result at index i of n. In landscape the numbers lie evenly
// around 4: two results give 3 and 5, three give 2, 4 and 6, four give 1, 3, 5 and 7. Portrait
// reads row n - 2 of the table. A count outside 2 to 4 or an index outside the results gives 0.
Qd::s32 hsDummyNumber(Qd::s32 n, Qd::s32 i, bool portrait)
{
    if (n < 2 || n > 4 || i < 0 || i >= n)
        return 0;
    static const Qd::s32 portraitTable[3][4] = {{3, 5, 0, 0}, {1, 2, 6, 0}, {1, 2, 6, 7}};
    return portrait ? portraitTable[n - 2][i] : 2 * i - n + 5;
}

// ---- Player panel.

cHSPlayerResultComponent::cHSPlayerResultComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                   Qd::PureString path, Qd::s32 id)
    : cGUIButtonComponent(group, movie, path, id)
{
    // Without this, activating the group would also bring up panels that have no result.
    flags &= ~ActivateWithGroup;
}

cHSPlayerResultComponent::~cHSPlayerResultComponent() { rankTexture.Release(); }

void cHSPlayerResultComponent::BindNodes()
{
    cGUIQDMovie* m = Movie();
    // An unbound owner binds the children to null, so no node from an earlier binding is left
    // behind.
    const bool bound = owner.IsBound();
    rankIcon.Bind(m, bound ? owner.FindChild(qdStringFromText("Panel.RankIcon")) : nullptr);
    name.Bind(m, bound ? owner.FindChild(qdStringFromText("Panel.Name")) : nullptr);
    score.Bind(m, bound ? owner.FindChild(qdStringFromText("Panel.Score")) : nullptr);
    area.Bind(m, bound ? owner.FindChild(qdStringFromText("Panel.Area")) : nullptr);
    if (bound) {
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
        owner.Hide();
    }
}

void cHSPlayerResultComponent::Activate()
{
    if (flags & Active)
        return;
    flags |= Active | Busy;
    if (owner.IsBound())
        owner.Show();
}

// Leaves the panel visible and Busy set; Stop is what clears both flags and hides it.
void cHSPlayerResultComponent::Deactivate() { flags &= ~Active; }

void cHSPlayerResultComponent::Stop()
{
    flags &= ~(Active | Busy);
    // This has to come before the Hide below, since it asks whether the panel is still shown.
    if (owner.IsBound() && owner.IsActive() && owner.node->IsShown()) {
        if (auto* plane = dynamic_cast<cGUIQDPlaneNode*>(rankIcon.node))
            plane->ResetTexture(true);
    }
    if (owner.IsBound())
        owner.Hide();
    shownRank = 0;
}

void cHSPlayerResultComponent::SetResult(Qd::s32 player, Qd::s32 rank, Qd::s64 value)
{
    setOwnAligned(name, withNumber(guiLookUpText(qdStringFromText("HOT_SEAT_PLAYER")), player));
    Qd::u16 buffer[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<Qd::u16> out(buffer, Qd::kScoreTextCapacity);
    Qd::textFormatScore(value, out, std::numeric_limits<Qd::s64>::max());
    setOwnAligned(score, Qd::PureUcs2(buffer, out.count));
    // The previous medal is let go before the same member is loaded with another.
    rankTexture.Release();
    shownRank = rank;
    auto* plane = dynamic_cast<cGUIQDPlaneNode*>(rankIcon.node);
    // Rank 4 has no medal, and its icon is hidden because an earlier result may have left it
    // visible.
    if (rank >= 1 && rank <= 3) {
        rankTexture.Load(qdStringFromText(kMedals[rank - 1]), false);
        rankTexture.Acquire();
        if (plane)
            plane->SetTexture(&rankTexture);
        if (rankIcon.IsBound())
            rankIcon.Show();
    } else if (rankIcon.IsBound()) {
        rankIcon.Hide();
    }
}

// ---- Screen.

cHSResultScreen::cHSResultScreen() = default;

cHSResultScreen::~cHSResultScreen()
{
    for (cGUIQDTexture& t : medals)
        t.Release();
}

cClassRTIBase* cHSResultScreen::GetStaticClassRTI() { return &g_resultRti; }
cClassRTIBase* cHSResultScreen::GetClassRTI() const { return &g_resultRti; }

void cHSResultScreen::AddResult(Qd::s32 player, Qd::s64 value)
{
    // Entries beyond kMaxResults are dropped without notice, which keeps the index within the
    // array.
    if (resultCount >= kMaxResults)
        return;
    results[resultCount++] = sHSResult{player, value};
}

void cHSResultScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* movie = screen ? screen->movie.Get() : nullptr;
    if (!movie || !group)
        return;
    restart = new cMETROButtonComponent(group, movie, qdStringFromText("Root.Buttons.Restart"), kRestart);
    mainMenu = new cMETROButtonComponent(group, movie, qdStringFromText("Root.Buttons.MainMenu"), kMainMenu);
    for (Qd::s32 i = 0; i < kMaxResults; ++i) {
        const std::string path = "Root.MainMenu.Players.Player0" + std::to_string(i + 1);
        panels[i] = new cHSPlayerResultComponent(group, movie, qdStringFromText(path.c_str()), kFirstPanel + i);
    }
    // Loaded here, acquired in Start and released in the destructor.
    for (Qd::s32 i = 0; i < 3; ++i)
        medals[i].Load(qdStringFromText(kMedals[i]), true);
    navigation.defaultNode = restart->NavigationNode();
    // Covers every navigable component of the group, not only the two buttons made above.
    for (GUI::cGUIComponent* c : group->children)
        if (auto* b = dynamic_cast<cBasicNavComponent*>(c))
            b->navigation.controller = &navigation;
    restart->navigation.right = &mainMenu->navigation;
    mainMenu->navigation.left = &restart->navigation;
}

void cHSResultScreen::Start()
{
    for (cGUIQDTexture& t : medals)
        t.Acquire();
    cDelayedActivationScreen::Start();
    BindNodes();
}

void cHSResultScreen::BindNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    buttonsAnim.BindPath(movie, qdStringFromText("Root.Buttons.Anim"));
    players.BindPath(movie, qdStringFromText("Root.MainMenu.Players"));
}

void cHSResultScreen::OnActivated()
{
    menuPlayClip(buttonsAnim, 0);
    // Stopping all panels first hides those left from an earlier showing. It also clears Active,
    // without which Activate would return early and not show the panel again.
    for (cHSPlayerResultComponent* p : panels)
        if (p)
            p->Stop();
    // After a resume the entries are already in order, and the strict comparison moves nothing.
    hsSortResults(results, resultCount);
    const GUI::cGUIOrientation o = GetOrientation();
    // An odd sum means portrait: 1 + 0 is portrait, while 1 + 1 is landscape again.
    const bool portrait = ((o.display + o.user) & 1) != 0;
    for (Qd::s32 i = 0; i < resultCount; ++i) {
        cHSPlayerResultComponent* p = panels[i];
        if (!p)
            continue;
        p->Activate();
        // The rank is the place after sorting, so two equal scores get successive ranks and
        // different medals rather than sharing one.
        p->SetResult(results[i].player, i + 1, results[i].score);
        // The third of four results in landscape gets 2 * 2 - 4 + 5 = 5, hence "dummy_pos05".
        const std::string dummy = "dummy_pos0" + std::to_string(hsDummyNumber(resultCount, i, portrait));
        if (auto* model = dynamic_cast<cGUIQDModelNode*>(p->Node()))
            model->RebindDummy(qdStringFromText(dummy.c_str()));
    }
    // The focus shows on its button: Return presses the button it frames.
    menuFocusDefault(navigation);
}

bool cHSResultScreen::UpdateEnter(float) { return !menuClipPlaying(buttonsAnim); }

void cHSResultScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    // Kept for OnStop, which is not given the parameter.
    leaveParameter = parameter;
    menuPlayClip(buttonsAnim, 1);
}

bool cHSResultScreen::UpdateLeave(float) { return !menuClipPlaying(buttonsAnim); }

void cHSResultScreen::OnStop()
{
    // A resumed screen needs its results again in OnActivated; otherwise the next game must start
    // with an empty list, or AddResult would append to the old one.
    if (leaveParameter != kResumeParameter)
        resultCount = 0;
    cDelayedActivationScreen::OnStop();
}

void cHSResultScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind != 0)
        return;
    if (id == kRestart)
        menuEndRunningGames(this, true);
    else if (id == kMainMenu)
        AskExitToMainMenu(this, false);
}

bool cHSResultScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.source != GUI::sGUIKeyEvent::kKeyboardSource && keyboard.dispatcher)
        keyboard.RequestFocus();
    // The back key is used up here and asks before leaving, unlike GoBack, which ends the games at
    // once.
    if (event.kind == GUI::sGUIKeyEvent::Press && event.key == GUI::kGUIKeyBack) {
        AskExitToMainMenu(this, false);
        return true;
    }
    return navigation.HandleKey(event);
}

// Makes the same call as the restart button, without a question, and adds the Failed sound.
void cHSResultScreen::GoBack()
{
    menuEndRunningGames(this, true);
    menuPlaySound(cGUISoundSet::Failed);
}
