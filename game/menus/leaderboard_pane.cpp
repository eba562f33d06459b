/*
 * Shows a high-score list in a menu pane: an online board, friends first and then the global top,
 * or a table's local scores. The pane is driven by repeated update calls that run a small state
 * machine, which fetches a board and copies it into a row handler's entry list. The list box asks
 * that handler for its item count and has it fill rows, each getting an entry, a loading
 * placeholder or nothing. Header, message and content icon are written only while the pane is
 * open, so opening it works them out again from the current state.
 */
#include "game/menus/leaderboard_pane.h"

#include "engine/material/effect_material.h"
#include "game/menus/sound_set.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/components/page_indicator.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/scoreboard.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_format.h"

#include <algorithm>
#include <cstring>
#include <string>

using Qd::PureString;
using Qd::s32;
using Qd::s64;

namespace {

using GUI::text;

// The view points into the string and owns nothing. A temporary such as the one in
// view(rankText(r)) lives until the end of the whole statement, so the result must not be stored
// beyond it.
Qd::PureUcs2 view(const std::u16string& s)
{
    return Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<s32>(s.size()));
}

// Widens byte by byte without decoding, so it is right for 7-bit text only; here it gets digits
// and a full stop.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void setAligned(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 t, s32 vertical, s32 horizontal)
{
    if (cRenderableTextObject* obj = guiNodeTextObject(o))
        obj->SetText(t, vertical, horizontal);
}

// Keeps the alignment stored in the text node and falls back to 1 for both directions when the
// owner has no text node.
void setOwnAligned(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 t)
{
    cGUIQDTextNode* n = guiNodeTextNode(o);
    setAligned(o, t, n ? n->VAlign : 1, n ? n->HAlign : 1);
}

// Fitted from the node's font size down to minimum.
void setFitted(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 t, s32 vertical, s32 horizontal, float minimum)
{
    // A negative alignment stands for the node's own. The lower bound is capped at the starting
    // size: a node of size 10 with a minimum of 12 is fitted from 10 to 10, so the minimum can
    // never exceed the start.
    cGUIQDTextNode* n = guiNodeTextNode(o);
    if (cRenderableTextObject* obj = guiNodeTextObject(o)) {
        const float size = n && n->FontSize > 0.0f ? n->FontSize : obj->fontSize;
        obj->SetTextFitted(t, vertical < 0 && n ? n->VAlign : vertical, horizontal < 0 && n ? n->HAlign : horizontal,
                           size, std::min(size, minimum));
    }
}

// Rank 3 gives "3."; zero or less gives an empty string, which leaves the rank column blank.
std::u16string rankText(s64 n) { return n > 0 ? ascii(std::to_string(n) + ".") : std::u16string(); }

// Zero and negative scores both read "0" and skip the formatter. Other scores are written into a
// stack buffer through an array wrapper, whose count then gives the length of the text.
std::u16string scoreText(s64 score)
{
    if (score <= 0)
        return u"0";
    Qd::u16 buffer[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<Qd::u16> out(buffer, Qd::kScoreTextCapacity);
    Qd::textFormatScore(score, out, 1000000000);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(out.count));
}

tAbstractClassRTI g_rowBaseRti("cLBPaneRowBase");

// Gives a concrete row class the abstract row base as a parent. LBPaneData::BindRows tests every
// object it makes against that base and refuses one that does not match.
template <class R> void registerRow(tClassRTI& rti)
{
    rti.AddParent(cLBPaneRowBase::GetStaticClassRTI());
    tBasicTouchComponent<tBasicTouchNode<cGUITouchOwner>>::RegisterRTI<R>(rti);
}
void registerDefaultRow(tClassRTI& rti) { registerRow<cLBPaneDefaultRow>(rti); }
void registerOnlineRow(tClassRTI& rti)
{
    rti.AddParent(cLBPaneDefaultRow::GetStaticClassRTI());
    registerRow<cPSLBPaneOnlineRow>(rti);
}
void registerLocalRow(tClassRTI& rti)
{
    rti.AddParent(cLBPaneDefaultRow::GetStaticClassRTI());
    registerRow<cPSLBPaneLocalRow>(rti);
}
void registerMetroRow(tClassRTI& rti)
{
    rti.AddParent(cPSLBPaneOnlineRow::GetStaticClassRTI());
    rti.AddParent(cLBPaneDefaultRow::GetStaticClassRTI());
    registerRow<cMETROLBPaneRow>(rti);
}
tClassRTI g_defaultRowRti("cLBPaneDefaultRow", registerDefaultRow, rtiCreate<cLBPaneDefaultRow>,
                          rtiDestroy<cLBPaneDefaultRow>);
tClassRTI g_onlineRowRti("cPSLBPaneOnlineRow", registerOnlineRow, rtiCreate<cPSLBPaneOnlineRow>,
                         rtiDestroy<cPSLBPaneOnlineRow>);
tClassRTI g_localRowRti("cPSLBPaneLocalRow", registerLocalRow, rtiCreate<cPSLBPaneLocalRow>,
                        rtiDestroy<cPSLBPaneLocalRow>);
tClassRTI g_metroRowRti("cMETROLBPaneRow", registerMetroRow, rtiCreate<cMETROLBPaneRow>, rtiDestroy<cMETROLBPaneRow>);

void registerPane(tClassRTI& rti)
{
    cMETROInfoPane::RegisterPaneRTI(rti);
    cLBPane::RegisterProperties(rti);
}
tClassRTI g_paneRti("cLBPane", registerPane, rtiCreate<cLBPane>, rtiDestroy<cLBPane>);

} // namespace

// A null pointer or a count of zero or less gives an empty name, and longer input is cut at
// kNameUnits. Units past nameLength keep their old content, so readers have to go by the length.
void LBPaneEntry::SetName(const Qd::u16* units, s32 count)
{
    nameLength = units ? std::clamp(count, 0, kNameUnits) : 0;
    if (nameLength > 0)
        std::memcpy(name, units, static_cast<size_t>(nameLength) * sizeof(Qd::u16));
}

// ---- Rows.

cLBPaneRowBase::cLBPaneRowBase() { touch.owner = this; }
cClassRTIBase* cLBPaneRowBase::GetStaticClassRTI() { return &g_rowBaseRti; }
cClassRTIBase* cLBPaneRowBase::GetClassRTI() const { return &g_rowBaseRti; }
cClassRTIBase* cLBPaneDefaultRow::GetStaticClassRTI() { return &g_defaultRowRti; }
cClassRTIBase* cLBPaneDefaultRow::GetClassRTI() const { return &g_defaultRowRti; }
cClassRTIBase* cPSLBPaneOnlineRow::GetStaticClassRTI() { return &g_onlineRowRti; }
cClassRTIBase* cPSLBPaneOnlineRow::GetClassRTI() const { return &g_onlineRowRti; }
cClassRTIBase* cPSLBPaneLocalRow::GetStaticClassRTI() { return &g_localRowRti; }
cClassRTIBase* cPSLBPaneLocalRow::GetClassRTI() const { return &g_localRowRti; }
cClassRTIBase* cMETROLBPaneRow::GetStaticClassRTI() { return &g_metroRowRti; }
cClassRTIBase* cMETROLBPaneRow::GetClassRTI() const { return &g_metroRowRti; }

void cLBPaneRowBase::Activate()
{
    flags |= Active;
    if (owner.IsBound())
        owner.Show();
    touch.enabled = 1;
}

// Touch goes off first, and the node is hidden only if it is bound, active and still shown. Stop
// does the same to the flags but leaves the node's visibility alone.
void cLBPaneRowBase::Deactivate()
{
    touch.enabled = 0;
    flags &= ~Active;
    if (owner.IsBound() && owner.IsActive() && owner.node->IsShown())
        owner.Hide();
}

void cLBPaneRowBase::Stop()
{
    flags &= ~Active;
    touch.enabled = 0;
}

// A null node unbinds the row and its children. A real node binds just the row itself, so
// BindNodes has to follow before the child nodes can be used.
void cLBPaneDefaultRow::SetMovieNode(cGUIQDMovie* movie, cGUIQDMovieNode* node)
{
    if (!node) {
        owner.Unbind();
        for (cGUIQDMovieNodeOwner* o : {&backgroundOn, &backgroundOff, &rank, &name, &score})
            o->Unbind();
        return;
    }
    owner.Bind(movie, node);
}

// The children are looked up below the row node. If the row is unbound each child is bound to
// null, so no child keeps a node from an earlier movie.
void cLBPaneDefaultRow::BindNodes()
{
    struct Child {
        cGUIQDMovieNodeOwner* owner;
        const char* path;
    };
    const Child children[] = {{&backgroundOn, "BackgroundOn"}, {&backgroundOff, "BackgroundOff"}, {&rank, "Rank"},
                              {&name, "NameScore.Name"}, {&score, "NameScore.Score"}};
    for (const Child& c : children)
        c.owner->Bind(owner.movie.Get(), owner.IsBound() ? owner.FindChild(text(c.path)) : nullptr);
}

// Makes the three text nodes visible again, since an earlier Clear may have hidden them, and
// leaves the state at Entry. Callers that recognise the player's own entry must therefore set
// OwnEntry after this call.
void cLBPaneDefaultRow::ShowEntry(s32 r, Qd::PureUcs2 playerName, s64 s)
{
    for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
        paneShowIf(*o, true);
    setOwnAligned(rank, view(rankText(r)));
    cGUIQDTextNode* n = guiNodeTextNode(name);
    if (cRenderableTextObject* t = guiNodeTextObject(name)) {
        const float size = n && n->FontSize > 0.0f ? n->FontSize : t->fontSize;
        t->SetTextSingleLine(playerName, n ? n->VAlign : 2, n ? n->HAlign : 4, size, std::min(size, 12.0f), true, false);
    }
    setFitted(score, view(scoreText(s)), -1, -1, 12.0f);
    state = Entry;
}

// The Empty state makes SetHighlight return early. Without it, a later highlight change would
// bring one of the two backgrounds back on a row that shows nothing.
void cLBPaneDefaultRow::Clear()
{
    for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score, &backgroundOn, &backgroundOff})
        paneShowIf(*o, false);
    state = Empty;
}

void cLBPaneDefaultRow::SetHighlight(bool on)
{
    if (state == Empty)
        return;
    for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
        guiSetTextColor(*o, on);
    paneShowIf(backgroundOn, on);
    paneShowIf(backgroundOff, !on);
}

void cLBPaneDefaultRow::ApplyClip(const cGUIQDMovieNodeOwner& clip)
{
    if (!owner.IsBound() || !clip.IsBound())
        return;
    for (cGUIQDMovieNodeOwner* o : {&backgroundOn, &backgroundOff, &rank, &name, &score})
        if (o->IsBound())
            o->ApplyClipAreaFrom(clip.node);
}

// A placeholder wins over an entry, and with neither the row is cleared. The state is settled
// before SetHighlight runs, because that call skips empty rows.
void cPSLBPaneOnlineRow::SetData(const LBPaneEntry* entry, s32 dataIndex, bool millions, bool selected,
                                 bool placeholder)
{
    if (placeholder) {
        for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
            paneShowIf(*o, true);
        // Placeholders number themselves by list position: index 4 shows "5.". Widening to 64 bits
        // comes before the addition, so the sum cannot overflow.
        setOwnAligned(rank, view(rankText(static_cast<s64>(dataIndex) + 1)));
        setFitted(name, guiLookUpText(text("LOADING")), -1, -1, 12.0f);
        setAligned(score, Qd::PureUcs2(), 1, 4);
        state = Placeholder;
    } else if (entry) {
        // With millions set, the score is cut to whole millions by integer division: 2,750,000,000
        // is shown from 2750, and anything below 1,000,000 becomes 0 and reads "0".
        ShowEntry(entry->rank, entry->Name(), millions ? entry->score / 1000000 : entry->score);
        const PlatformLib::OnlineID me = platformLocalUserID();
        // Two ids that both mean no player would compare equal, so a match counts as the player's
        // own entry only when the local id is set and is not the no-player id.
        if (me.id == entry->id.id && me.id != friendsNoPlayer().id && me.IsSet())
            state = OwnEntry;
    } else {
        Clear();
    }
    SetHighlight(selected);
}

// Local scores ignore the index, the millions flag, the selection and the placeholder flag. A
// filled row starts with the plain text colour and the off background, whatever the row showed
// before.
void cPSLBPaneLocalRow::SetData(const LBPaneEntry* entry, s32, bool, bool, bool)
{
    if (!entry) {
        Clear();
        return;
    }
    for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
        guiSetTextColor(*o, false);
    paneShowIf(backgroundOn, false);
    paneShowIf(backgroundOff, true);
    ShowEntry(entry->rank, entry->Name(), entry->score);
}

cMETROLBPaneRow::cMETROLBPaneRow() : shown(friendsNoPlayer()) {}

void cMETROLBPaneRow::SetMovieNode(cGUIQDMovie* movie, cGUIQDMovieNode* node)
{
    cLBPaneDefaultRow::SetMovieNode(movie, node);
    if (!node)
        backgroundFocus.Unbind();
}

void cMETROLBPaneRow::BindNodes()
{
    cLBPaneDefaultRow::BindNodes();
    backgroundFocus.Bind(owner.movie.Get(), owner.IsBound() ? owner.FindChild(text("BackgroundFocus")) : nullptr);
}

// Here backgroundOn marks the player's own entry and backgroundFocus marks the selection, whereas
// cPSLBPaneOnlineRow uses backgroundOn for the selection. The shown id is kept because OnDrag
// needs it to open the player's card.
void cMETROLBPaneRow::SetData(const LBPaneEntry* entry, s32 dataIndex, bool millions, bool selected, bool placeholder)
{
    if (placeholder) {
        for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
            paneShowIf(*o, true);
        setAligned(rank, view(rankText(static_cast<s64>(dataIndex) + 1)), 2, 4);
        setFitted(name, guiLookUpText(text("LOADING")), 2, 4, 12.0f);
        setAligned(score, Qd::PureUcs2(), 1, 4);
        paneShowIf(backgroundOn, false);
        paneShowIf(backgroundOff, true);
        // Forgets the player of the earlier entry, so a tap on a loading row cannot open the card
        // of someone no longer shown.
        shown = friendsNoPlayer();
        state = Placeholder;
    } else if (entry) {
        shown = entry->id;
        ShowEntry(entry->rank, entry->Name(), millions ? entry->score / 1000000 : entry->score);
        const PlatformLib::OnlineID me = platformLocalUserID();
        const bool own = me.IsSet() && me.id == entry->id.id;
        state = own ? OwnEntry : Entry;
        paneShowIf(backgroundOn, own);
        paneShowIf(backgroundOff, !own);
    } else {
        Clear();
    }
    SetHighlight(selected);
}

// The focus background is hidden here directly, because SetHighlight leaves an Empty row's nodes
// as they are.
void cMETROLBPaneRow::Clear()
{
    cLBPaneDefaultRow::Clear();
    shown = friendsNoPlayer();
    paneShowIf(backgroundFocus, false);
}

// The flag is stored before the check for an empty row, so it follows the list's selection even
// while nothing is drawn. OnDrag reads it to tell a selecting tap from an opening one.
void cMETROLBPaneRow::SetHighlight(bool on)
{
    highlighted = on ? 1 : 0;
    if (state == Empty)
        return;
    for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
        guiSetTextColor(*o, on);
    paneShowIf(backgroundFocus, on);
}

void cMETROLBPaneRow::ApplyClip(const cGUIQDMovieNodeOwner& clip)
{
    cLBPaneDefaultRow::ApplyClip(clip);
    if (owner.IsBound() && clip.IsBound() && backgroundFocus.IsBound())
        backgroundFocus.ApplyClipAreaFrom(clip.node);
}

// Works in two steps: a tap on a row that is not highlighted asks the group to select it
// (notification 1), and a tap on the highlighted row reports a click (notification 0) and opens
// the player's card. Either outcome claims the event, and an event claimed earlier is ignored.
void cMETROLBPaneRow::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (state == Empty || (e.flags & GUI::sGUIDragEvent::Claimed))
        return;
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    const s32 captured = touch.capturedTouch;
    // The event must belong to the touch this row captured. With touch 2 captured, an event for 3
    // is dropped, while 2 passes; an event with id -1 passes as long as some touch is captured.
    if (e.touchId == -1 ? captured == -1 : e.touchId != captured)
        return;
    if (!highlighted) {
        e.flags |= GUI::sGUIDragEvent::Claimed;
        if (group)
            group->Notify(1, id);
        menuPlaySound(cGUISoundSet::Navigate);
        return;
    }
    // Placeholders and entries without a real player stop here with the event unclaimed, so it
    // stays open to other handlers.
    if (shown.id == friendsNoPlayer().id || !shown.IsSet())
        return;
    e.flags |= GUI::sGUIDragEvent::Claimed;
    if (group)
        group->Notify(0, id);
    menuPlaySound(cGUISoundSet::Press);
    PlatformLib::PPlatform::Instance()->GetProcessManager().AddProcess(new PlatformLib::SteamShowGamerCardProcess(shown));
}

// Needs an event that carries a ray. The off background is the target whenever it is bound, even
// if the on background is the one being shown, so the touch area does not depend on the row's
// look.
bool cMETROLBPaneRow::HitTest(const GUI::sGUITouchEvent& e)
{
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !owner.IsBound())
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    const cGUIQDMovieNodeOwner& target = backgroundOff.IsBound() ? backgroundOff : owner;
    return target.RayHitDistance(o, d) < 1.5f;
}

// ---- The row handler.

s32 LBPaneData::GetItemCount()
{
    // While loading, the entries are empty and the count comes from the rows instead: 8 rows give
    // 6 placeholders, and 1 row gives 0. The cast to signed comes before the subtraction, as an
    // unsigned size would wrap round below zero.
    if (loading)
        return std::max(static_cast<s32>(rows.size()) - 2, 0);
    return static_cast<s32>(entries.size());
}

// Binds like BindRows, then forgets the highlight, the own entry and the loading state. BindRows
// alone keeps them, apart from a highlight on a row that has gone.
s32 LBPaneData::CreateRows(GUI::cGUIComponentGroup& group, GUI::cGUITouchHandlerList& handlers,
                           cGUIQDMovieNodeOwner& node)
{
    const s32 n = BindRows(group, handlers, node);
    highlightedRow = -1;
    ownIndex = -1;
    loading = 0;
    return n;
}

// Looks for Row1, Row2 and so on, and stops at the first missing number: with Row1, Row2 and Row4
// in the movie, two rows are bound. Rows made earlier are reused with the new nodes, so calling
// this again for another movie makes only the rows still lacking.
s32 LBPaneData::BindRows(GUI::cGUIComponentGroup& group, GUI::cGUITouchHandlerList& handlers,
                         cGUIQDMovieNodeOwner& node)
{
    s32 found = 0;
    for (s32 n = 1; n <= kMaxRows && node.IsBound(); ++n) {
        const std::string rowName = "Row" + std::to_string(n);
        cGUIQDMovieNode* hit = node.FindChild(text(rowName.c_str()));
        if (!hit)
            break;
        cLBPaneRowBase* row = nullptr;
        if (static_cast<size_t>(n - 1) < rows.size()) {
            row = rows[static_cast<size_t>(n - 1)];
        } else {
            cRTIObjectRef made = rowClass ? rowClass->Create() : cRTIObjectRef{};
            if (made.IsNull() || !made.IsA(cLBPaneRowBase::GetStaticClassRTI())) {
                guiLog("menus: a leaderboard pane's row class cannot make rows");
                break;
            }
            // The IsA test above has to pass before this cast, which checks nothing itself.
            row = static_cast<cLBPaneRowBase*>(static_cast<GUI::cGUIComponent*>(made.object));
            row->id = n - 1;
            row->flags |= GUI::cGUIComponent::ActivateWithGroup;
            group.Add(row);
            rows.push_back(row);
            // Handlers are collected only for newly made rows. A reused row handed over its
            // handler when it was made, and a second pass would enter it twice.
            row->CollectTouchHandlers(handlers);
        }
        row->SetMovieNode(node.movie.Get(), hit);
        row->BindNodes();
        found = n;
    }
    // Surplus rows leave this list but are not removed from the group here. They are therefore
    // unbound and lose ActivateWithGroup, so that the group does not start rows without nodes.
    while (rows.size() > static_cast<size_t>(found)) {
        rows.back()->SetMovieNode(nullptr, nullptr);
        rows.back()->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
        rows.pop_back();
    }
    if (highlightedRow >= found)
        highlightedRow = -1;
    return found;
}

void LBPaneData::FillRow(GUI::cGUIComponentGroup&, s32 row, s32 index, bool selected)
{
    if (row < 0 || row >= static_cast<s32>(rows.size()))
        return;
    cLBPaneRowBase* r = rows[static_cast<size_t>(row)];
    // Chooses between entry, placeholder and empty row. With 8 rows loading, GetItemCount is 6, so
    // indices 0 to 5 become placeholders while 6 and 7 are cleared.
    if (!loading && index >= 0 && index < static_cast<s32>(entries.size()))
        r->SetData(&entries[static_cast<size_t>(index)], index, millions != 0, selected, false);
    else
        r->SetData(nullptr, index, millions != 0, selected, loading != 0 && index >= 0 && index < GetItemCount());
    if (selected)
        highlightedRow = row;
}

// The old highlight goes off before the new one goes on, so moving to the same row leaves it
// highlighted. A row number out of range only turns the old one off.
void LBPaneData::OnScroll(GUI::cGUIComponentGroup&, s32 row, s32)
{
    const s32 n = static_cast<s32>(rows.size());
    if (highlightedRow >= 0 && highlightedRow < n)
        rows[static_cast<size_t>(highlightedRow)]->SetHighlight(false);
    if (row >= 0 && row < n) {
        rows[static_cast<size_t>(row)]->SetHighlight(true);
        highlightedRow = row;
    }
}

void LBPaneData::ClearEntries()
{
    entries.clear();
    loading = 0;
    BumpVersion();
}

// Entries are emptied together with setting the flag, which switches GetItemCount and FillRow over
// to placeholders. The fill methods and ClearEntries end this state.
void LBPaneData::BeginLoading()
{
    loading = 1;
    entries.clear();
    BumpVersion();
    BumpDataSet();
}

// Loading ends and the old entries go even when the node is null or has no data yet; the list is
// then simply empty.
void LBPaneData::FillFromFriends(const FriendsLBInfoHolder::FriendLBNode* node)
{
    BumpVersion();
    loading = 0;
    entries.clear();
    ownIndex = -1;
    const FriendsLBInfoHolder::FriendLBData* d = node ? node->data.Get() : nullptr;
    if (!d)
        return;
    if (node->time != static_cast<float>(friendsVersion)) {
        BumpDataSet();
        friendsVersion = static_cast<s32>(node->time);
    }
    const s32 count = std::clamp(d->count, 0, FriendsLBInfoHolder::kMaxRecords);
    for (s32 i = 0; i < count; ++i) {
        const FriendsLBInfoHolder::FriendLBEntry& r = d->records[i];
        // Records without a score are left out, but ranks and ownIndex count differently. Scores
        // 500, 0, 300 give two entries with ranks 1 and 3; if the player owns the third record,
        // ownIndex becomes 1, its place in entries. A player whose own record has no score keeps
        // ownIndex at -1.
        if (r.score == 0)
            continue;
        if (i == d->ownIndex)
            ownIndex = static_cast<s32>(entries.size());
        LBPaneEntry e;
        e.id = r.id;
        e.score = r.score;
        e.rank = i + 1;
        e.SetName(r.name, static_cast<s32>(std::min<Qd::u32>(r.nameLength, FriendsLBInfoHolder::FriendLBEntry::kNameUnits)));
        entries.push_back(e);
    }
}

// Copies the entries out, so the viewer can move to another board afterwards. Without a viewer,
// loading ends but the old entries stay.
void LBPaneData::FillFromViewer(cLeaderboardViewer* viewer, s32 count)
{
    BumpVersion();
    loading = 0;
    if (!viewer)
        return;
    ownIndex = -1;
    entries.clear();
    const PlatformLib::OnlineID me = platformLocalUserID();
    // The smaller of what the viewer has and what the caller wants, kept within 0 to 100.
    // Positions are 1-based, and those not fetched are skipped, so ownIndex is taken from the size
    // of entries and not from the position.
    const s32 n = std::clamp(std::min(viewer->GetEntryCount(), count), 0, 100);
    for (s32 p = 1; p <= n; ++p) {
        sLeaderboardEntry got;
        if (!viewer->GetEntry(p, got))
            continue;
        LBPaneEntry e;
        e.id = got.user;
        // The viewer's rank has 64 bits and the entry's 32. Clamping first keeps a huge rank at
        // the largest value instead of turning it into a wrong or negative number.
        e.rank = static_cast<s32>(std::clamp<s64>(got.rank, 0, 0x7FFFFFFF));
        e.score = got.score;
        sGUIPlayerName decoded;
        guiDecodePlayerName(got.name, got.nameLength, decoded);
        e.SetName(decoded.chars, decoded.count);
        if (me.IsSet() && me.id == e.id.id)
            ownIndex = static_cast<s32>(entries.size());
        entries.push_back(e);
    }
}

// A table id of -1 or a table without a record gives an empty list. Ranks follow the stored order,
// starting at 1, and entries with a score of 0 are kept, unlike in FillFromFriends.
void LBPaneData::FillFromLocalScores(s32 tableId)
{
    entries.clear();
    BumpVersion();
    if (tableId != -1) {
        // The record access marks the record used, as every access does.
        if (UserProfileTableRecord* r = userProfileSections().tables.AccessRecord(tableId)) {
            const s32 count = std::clamp(r->topTen.count(), 0, UserProfileTableRecord::kMaxEntries);
            for (s32 i = 0; i < count; ++i) {
                const auto& s = r->topTen[i];
                LBPaneEntry e;
                e.score = s.score;
                e.rank = i + 1;
                e.SetName(reinterpret_cast<const Qd::u16*>(s.initials.data()), static_cast<s32>(s.initials.size()));
                entries.push_back(e);
            }
        }
    }
    loading = 0;
}

// ---- The pane.

cClassRTIBase* cLBPane::GetStaticClassRTI() { return &g_paneRti; }
cClassRTIBase* cLBPane::GetClassRTI() const { return &g_paneRti; }

// The two icon names go through setters because assigning them also has to load the texture and
// set its flag; the other two properties are written straight into their fields.
void cLBPane::RegisterProperties(tClassRTI& rti)
{
    using P = cLBPane;
    rti.AddProperty(new tSimpleRTIProperty<P, int>("Type", &P::Type));
    rti.AddProperty(new tSimpleRTIProperty<P, bool>("UseAlternateIcon", &P::UseAlternateIcon));
    rti.AddProperty(new tManualRTIProperty<P, Qd::String>("IconName", &P::SetIconName));
    rti.AddProperty(new tManualRTIProperty<P, Qd::String>("SmallIconName", &P::SetSmallIconName));
}

cLBPane::cLBPane() = default;

cLBPane::~cLBPane()
{
    fetch.reset();
    friends = FriendsLBInfoHolder::NodeRef();
    tableIcon.Release();
    icon.Release();
    smallIcon.Release();
    // Gives back just the pane's own reference. The list box holds another, so the data may
    // outlive the pane.
    Qd::qdReleaseShared(data);
    for (cGUIQDMovieNodeOwner* o : {&messageText, &headerText, &contentIcon, &scrollArea, &clipArea, &iconContent,
                                    &mainIcon, &otherIcon, &caption})
        o->Unbind();
}

// The flag records that a name was given, not that loading worked. OnSetup acquires the texture on
// the strength of it.
void cLBPane::SetIconName(Qd::String name)
{
    icon.Load(name.view(), false);
    hasIcon = 1;
}

void cLBPane::SetSmallIconName(Qd::String name)
{
    smallIcon.Load(name.view(), false);
    hasSmallIcon = 1;
}

// The text id of the pane's board kind; the table board's caption and header differ.
static const char* boardKindId(s32 type, const char* tableBoardId)
{
    switch (type) {
    case cLBPane::ArcadeBoard:
        return "LBMODEARCADE";
    case cLBPane::WizardBoard:
        return "LBMODEWIZARD";
    case cLBPane::LocalScores:
        return "LOCALHIGHSCORES";
    default:
        return tableBoardId;
    }
}

// Caption and header differ for table boards only: LBTBOARDNAME here against STATISTICS_ALL_TIME
// in HeaderId.
const char* cLBPane::CaptionId() const { return boardKindId(Type, "LBTBOARDNAME"); }

const char* cLBPane::HeaderId() const { return boardKindId(Type, "STATISTICS_ALL_TIME"); }

void cLBPane::Load(Qd::TextureLoadEvents*)
{
    if (Type < TableBoard || Type > LocalScores) {
        guiLog("menus: a leaderboard pane's Type " + std::to_string(Type) + " is not 0 to 3; it shows the local scores");
        Type = LocalScores;
    }
    CreateComponents();
}

void cLBPane::CreateComponents()
{
    fixedBoard = IsFixedBoard() ? 1 : 0;
    // Arcade and wizard panes have a constant board id. The others start at -1, which keeps
    // UpdateBoard in Idle until SelectTable supplies an id.
    leaderboardId = Type == ArcadeBoard ? 1 : (Type == WizardBoard ? 2 : -1);
    Qd::qdReleaseShared(data);
    data = new LBPaneData(); // the pane's own reference; the list box takes its own
    data->rowClass = Type == LocalScores ? cPSLBPaneLocalRow::GetStaticClassRTI() : cMETROLBPaneRow::GetStaticClassRTI();
    data->millions = Type == ArcadeBoard ? 1 : 0;
    // The data exists from here on, even if the method returns early without a list box. That is
    // why other methods test listBox and data separately.
    cGUIQDMovie* m = CurrentMovie();
    if (!group || !m)
        return;
    if (!m->FindNode(text("Root.Content.ListBox"))) {
        guiLog("menus: a leaderboard pane's movie has no Root.Content.ListBox: " + m->FileName());
        return;
    }
    cGUIListBox::sSettings settings;
    settings.selectKey = 0;
    settings.nextKey = 7;
    settings.previousKey = 4;
    settings.wrap = 0;
    settings.scrollingRows = 1;
    settings.selectionOnlyWhileFocused = Type == LocalScores ? 1 : 0;
    settings.scrollOnly = Type == LocalScores ? 1 : 0;
    settings.firstRowThreshold = 0.8f;
    settings.lastRowThreshold = -1.0f;
    // The last argument, 0 here and 1 for the scroll bar, is the number OnOpened and OnClosed pass
    // to the group to start and stop the component. Both lose ActivateWithGroup, so they run only
    // while the pane is open.
    listBox = new cGUIListBox(group, m, text("Root.Content.ListBox"), data, settings, 0);
    listBox->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    listBox->navigation.controller = &navigation;
    GUI::sGUIListScrollerSettings scroll;
    scroll.minSpeed = 0.1f;
    scroll.maxSpeed = 50.0f;
    scroll.keySpeed = 0.3f;
    scroll.acceleration = 20.0f;
    scroll.deceleration = 8.0f;
    scroll.friction = 4.5f;
    scroll.stopSpeed = 0.2f;
    scroll.runAhead = 10;
    scroll.wrap = 0;
    scroll.cellX = 8.0f;
    scroll.cellY = 0.7f;
    scroll.spare = 0.1f;
    // The scroller receives the address of the pane's member, and BindNodes decides which node
    // that member refers to.
    scroll.nodeOwner = &scrollArea;
    scroll.axis = 2;
    scroll.trackerWrap = 0;
    scroll.vertical = 1;
    listBox->InitScroller(scroll);
    if (m->FindNode(text("Root.Content.ScrollBar"))) {
        scrollBar = new cMETROScrollBarComponent(group, m, text("Root.Content.ScrollBar"), 1);
        scrollBar->SetTarget(listBox->ScrollTarget());
        scrollBar->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    }
    navigation.defaultNode = &listBox->navigation;
}

void cLBPane::AddTouchHandlers(GUI::cGUITouchHandlerList& list)
{
    cMETROInfoPane::AddTouchHandlers(list);
    if (listBox)
        listBox->CollectTouchHandlers(list);
}

void cLBPane::BindNodes()
{
    cMETROInfoPane::BindNodes();
    cGUIQDMovie* m = CurrentMovie();
    auto child = [&](cGUIQDMovieNodeOwner& o, const cGUIQDMovieNodeOwner& parent, const char* path) {
        o.Bind(m, parent.IsBound() ? parent.FindChild(text(path)) : nullptr);
    };
    child(messageText, content, "ListBox.OfflineText");
    child(headerText, content, "HeaderText");
    child(contentIcon, content, "Icon");
    child(scrollArea, content, "ScrollArea");
    child(clipArea, content, "ClipArea");
    // A ClipArea of another node kind is unbound again; OnRender then skips clipping altogether.
    if (clipArea.IsBound() && clipArea.node->kind != cGUIQDMovieNode::kClipAreaKind) {
        guiLog("menus: a leaderboard pane's ClipArea is not a clip area: " + (m ? m->FileName() : std::string()));
        clipArea.Unbind();
    }
    iconContent.BindPath(m, text("Root.IconContent"));
    // The movie holds two icons, and UseAlternateIcon decides which of them is the main one.
    // OnEntered hides the other.
    child(mainIcon, iconContent, UseAlternateIcon ? "AlterIcon" : "Icon");
    child(otherIcon, iconContent, UseAlternateIcon ? "Icon" : "AlterIcon");
    child(caption, iconContent, "Text");
}

// contentVisible is cleared before Reset runs, so the header and message updates inside Reset do
// nothing until the pane is opened.
void cLBPane::OnSetup()
{
    boardState = Idle;
    tableId = -1;
    friendsTime = 0.0f;
    showingFriends = 0;
    contentVisible = 0;
    if (hasIcon)
        icon.Acquire();
    if (hasSmallIcon)
        smallIcon.Acquire();
    cMETROInfoPane::OnSetup();
    Reset();
}

void cLBPane::OnEntered()
{
    cMETROInfoPane::OnEntered();
    setFitted(caption, guiLookUpText(text(CaptionId())), -1, -1, 12.0f);
    // The node kind is tested before the static cast, since only a plane node can take a texture.
    if (hasIcon && mainIcon.IsBound() && mainIcon.node->kind == cGUIQDMovieNode::kPlaneKind)
        static_cast<cGUIQDPlaneNode*>(mainIcon.node)->SetTexture(&icon);
    if (otherIcon.IsBound() && otherIcon.IsActive())
        otherIcon.Hide();
}

// The clip is applied on every call, so rows bound since the last one get it too.
void cLBPane::OnRender()
{
    if (!data || !clipArea.IsBound())
        return;
    for (cLBPaneRowBase* r : data->rows)
        r->ApplyClip(clipArea);
}

// Local scores bypass the online state machine and are read again only when the table id changes.
// OnOpened also reads them, which picks up scores added in the meantime.
void cLBPane::UpdateForTable(bool online, s32 id, s32 index)
{
    if (!data)
        return;
    if (Type == LocalScores) {
        if (id != tableId)
            SelectLocalTable(id);
        return;
    }
    UpdateBoard(online, id, index);
}

void cLBPane::ShowOfflineMessage()
{
    SetMessage(friendsCurrentPlayer().onlineRestricted ? "SYS_ONLINE_PARENT" : "SR_SIGN_IN_QUORVANTE");
}

// The list box is refreshed first so that it knows the new entries before one of them is selected.
// With ownIndex at -1 the selection stays as it was.
void cLBPane::SelectOwnEntry()
{
    if (!listBox || !contentVisible || !data)
        return;
    listBox->Refresh();
    if (data->ownIndex >= 0)
        listBox->SelectItem(data->ownIndex);
}

// Meant to be called repeatedly, and each call advances the state a little. The usual path is
// Idle, WaitFriends, then ShownFirst and Shown if the friends' board has enough in it; otherwise
// FetchGlobal and WaitGlobal come in between. Shown goes back to WaitFriends when newer friends'
// data arrives.
void cLBPane::UpdateBoard(bool online, s32 id, s32 index)
{
    // Permission.
    if (!online) {
        // Message and clearing happen only on the change to Offline; later offline calls leave the
        // list alone.
        if (boardState != Offline) {
            if (contentVisible)
                ShowOfflineMessage();
            if (data)
                data->ClearEntries();
        }
        boardState = Offline;
    }
    // Table.
    if (!fixedBoard) {
        if (index == -1) {
            Reset();
            return;
        }
        if (id != tableId) {
            // The first table is fetched at once, one the focus moved onto once it rests there.
            const bool moved = tableId != -1;
            SelectTable(id, index);
            restWait = moved ? kFetchAfterRest : 0.0f;
            // Puts placeholders up during the wait, so the list does not stand empty until the
            // fetch starts. A table that cannot be played is no longer Idle here and gets none.
            if (moved && online && boardState == Idle && leaderboardId >= 0 && data) {
                data->BeginLoading();
                if (listBox && contentVisible)
                    listBox->Refresh();
            }
            if (contentVisible)
                UpdateContentIcon();
            // Nothing is asked for while offline, not even for a new table.
            if (!online && boardState != NotPlayable) {
                if (contentVisible)
                    ShowOfflineMessage();
                boardState = Offline;
            }
        }
    }
    switch (boardState) {
    case Idle:
        if (leaderboardId < 0)
            return;
        // The wait shrinks by one time step a call. With 0.02 left and a step of 0.03 it falls to
        // -0.01, and the fetch starts within the same call.
        if (restWait > 0.0f) {
            restWait -= GUI::guiInstance().StepTime();
            if (restWait > 0.0f)
                return;
        }
        if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance())
            friends = h->GetBoard(leaderboardId, kFirstAge);
        if (data)
            data->BeginLoading();
        if (listBox && contentVisible)
            listBox->Refresh();
        boardState = WaitFriends;
        // Falls through so that friends' data already at hand is shown in this same call.
        [[fallthrough]];
    case WaitFriends: {
        FriendsLBInfoHolder::FriendLBNode* n = friends.Get();
        if (!n || !n->data)
            return;
        friendsTime = n->time;
        // A board with a single record, or whose first record has no score, is passed over for the
        // global one. The test on the first record also ensures that FillFromFriends yields at
        // least one entry.
        if (n->data->count > 1 && n->data->records[0].score > 0) {
            data->FillFromFriends(n);
            showingFriends = 1;
            UpdateHeader();
            SelectOwnEntry();
            boardState = ShownFirst;
        } else {
            boardState = FetchGlobal;
        }
        break;
    }
    case FetchGlobal:
        // One viewer a pane, kept between fetches (at rest on no board): a
        // fetch after the focus rests makes no viewer.
        if (!fetch)
            fetch.reset(menuCreateLeaderboardViewer());
        fetch->SetFilter(cOnlineHighscoreData::Overall);
        // SetBoard answers false when the viewer is already on this board, in which case no fetch
        // has started and Refresh has to ask for one.
        if (!fetch->SetBoard(leaderboardId))
            fetch->Refresh();
        boardState = WaitGlobal;
        break;
    case WaitGlobal:
        if (!fetch || fetch->IsBusy())
            return;
        data->FillFromViewer(fetch.get(), kTopTen);
        if (!data->entries.empty())
            showingFriends = 0;
        else
            SetMessage("LBNOTRANKEDYET");
        // Has to follow the change of showingFriends above, because the header adds the friends'
        // suffix according to it.
        UpdateHeader();
        if (!data->entries.empty())
            SelectOwnEntry();
        // Parks the viewer only after its entries have been copied. Being on no board also makes
        // the next SetBoard count as a change, even for the same board.
        fetch->SetBoard(-1);
        boardState = ShownFirst;
        break;
    case Offline:
        // Reset returns to Idle and forgets the table, so the next call treats a table as the
        // first one and fetches it without the rest wait.
        if (online)
            Reset();
        break;
    case ShownFirst:
        boardState = Shown;
        break;
    case Shown: {
        FriendsLBInfoHolder::FriendLBNode* n = friends.Get();
        // Only data newer than what was last evaluated leads back to WaitFriends. Otherwise, while
        // the pane is open, the holder is asked again with the age limit for open panes.
        if (n && n->time > friendsTime) {
            boardState = WaitFriends;
        } else if (open && n) {
            if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance())
                friends = h->GetBoard(n->boardId, kOpenAge);
        }
        break;
    }
    default:
        break;
    }
}

// Reset comes first, because it wipes the table id and board id that are set after it. An index
// without a catalogue entry leaves the pane with the table id but no board, so UpdateBoard stays
// in Idle.
void cLBPane::SelectTable(s32 id, s32 index)
{
    Reset();
    tableId = id;
    cTableInfoBase* entry = tableCatalogGetAt(index);
    if (!entry)
        return;
    leaderboardId = entry->allTimeLeaderboardId;
    // NotPlayable has no case of its own in UpdateBoard's switch, so nothing is fetched for such a
    // table although its board id is set.
    if (entry->kind < tableKindPreview) {
        boardState = NotPlayable;
        SetMessage("COMING_SOON_MESSAGE");
    }
    tableInfoRelease(entry);
}

// The id is stored first because UpdateContentIcon looks the table up by it. The scores are read
// even with the pane closed, while message and list wait for OnOpened.
void cLBPane::SelectLocalTable(s32 id)
{
    tableId = id;
    UpdateHeader();
    UpdateContentIcon();
    if (data)
        data->FillFromLocalScores(id);
    if (contentVisible)
        SetMessage(data && data->entries.empty() ? "LBNOTRANKEDYET" : nullptr);
    if (listBox && contentVisible)
        listBox->Refresh();
}

void cLBPane::Reset()
{
    boardState = Idle;
    restWait = 0.0f;
    // With no table remembered, the next UpdateBoard selects one afresh and skips the rest wait.
    // Fixed boards keep their board id below, as no table selection would restore it.
    tableId = -1;
    if (!fixedBoard)
        leaderboardId = -1;
    friends = FriendsLBInfoHolder::NodeRef();
    if (fetch)
        fetch->SetBoard(-1);
    showingFriends = 0;
    if (data)
        data->ClearEntries();
    UpdateHeader();
    SetMessage(nullptr);
}

void cLBPane::OnOpened()
{
    // Must be set before the calls below: UpdateContentIcon, SetMessage and UpdateHeader all
    // return at once while it is 0.
    contentVisible = 1;
    UpdateContentIcon();
    cMETROInfoPane::OnOpened();
    if (listBox) {
        if (!listBox->IsActive())
            group->ActivateComponent(0);
        if (scrollBar && !scrollBar->IsActive())
            group->ActivateComponent(1);
        navigation.active = 1;
        navigation.SetFocus(&listBox->navigation);
        navigation.ValidateFocus(&listBox->navigation);
    }
    // Reopening on a friends' list asks the holder for the board again and goes to WaitFriends, so
    // the next update refills the list. Until then the old entries stay, with the player's own one
    // selected, or the first if there is none.
    if (boardState == Shown && friends && showingFriends) {
        if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance())
            friends = h->GetBoard(friends->boardId, kOpenAge);
        if (friends && friends->data)
            boardState = WaitFriends;
        if (listBox && data)
            listBox->SelectItem(data->ownIndex >= 0 ? data->ownIndex : 0);
    }
    if (Type == LocalScores) {
        if (data)
            data->FillFromLocalScores(tableId);
        SetMessage(data && data->entries.empty() ? "LBNOTRANKEDYET" : nullptr);
    } else if (boardState == Offline) {
        if (data)
            data->ClearEntries();
        ShowOfflineMessage();
    } else if (boardState == NotPlayable) {
        if (data)
            data->ClearEntries();
        SetMessage("COMING_SOON_MESSAGE");
    } else if ((boardState == Shown || boardState == ShownFirst) && data && data->entries.empty()) {
        // The board came back empty while the pane was closed: the message
        // was not drawn then.
        SetMessage("LBNOTRANKEDYET");
    } else {
        SetMessage(nullptr);
    }
    UpdateHeader();
    // Refreshing comes last, once the branches above have settled what the data contains.
    if (listBox && listBox->IsActive())
        listBox->Refresh();
}

void cLBPane::OnClosed()
{
    if (listBox && listBox->IsActive())
        group->DeactivateComponent(0);
    if (scrollBar && scrollBar->IsActive())
        group->DeactivateComponent(1);
    navigation.active = 0;
    contentVisible = 0;
    // The plane goes back to its own texture before the table icon is released, so it does not
    // keep pointing at a released one.
    if (contentIcon.IsBound() && contentIcon.node->kind == cGUIQDMovieNode::kPlaneKind)
        static_cast<cGUIQDPlaneNode*>(contentIcon.node)->ResetToOwnTexture(false);
    tableIcon.Release();
    cMETROInfoPane::OnClosed();
}

void cLBPane::SetContentAlpha(float a)
{
    guiSetTextAlpha(messageText, a);
    guiSetTextAlpha(headerText, a);
    paneSetPlaneAlpha(mainIcon, a);
    paneSetPlaneAlpha(contentIcon, a);
}

bool cLBPane::HandlePaneKey(const GUI::sGUIKeyEvent& event)
{
    return contentVisible && listBox && listBox->IsActive() && navigation.HandleKey(event);
}

// A null id blanks the text. While the pane is closed the call has no effect and nothing is
// remembered, which is why OnOpened works the message out from the state again.
void cLBPane::SetMessage(const char* id)
{
    if (!contentVisible || !messageText.IsBound())
        return;
    setOwnAligned(messageText, id ? Qd::PureUcs2(guiLookUpText(text(id))) : Qd::PureUcs2());
}

void cLBPane::UpdateHeader()
{
    if (!contentVisible || !headerText.IsBound())
        return;
    const Qd::Ucs2& head = guiLookUpText(text(HeaderId()));
    // Builds the header in a string of its own, so adding the friends' suffix leaves the shared
    // text untouched. A negative length counts as 0; cast directly to an unsigned size it would
    // become enormous.
    std::u16string out(reinterpret_cast<const char16_t*>(head.data), static_cast<size_t>(std::max(head.length, 0)));
    if (showingFriends && Type != LocalScores) {
        const Qd::Ucs2& f = guiLookUpText(text("LBFRIENDS"));
        out += u" (";
        out.append(reinterpret_cast<const char16_t*>(f.data), static_cast<size_t>(std::max(f.length, 0)));
        out += u")";
    }
    setFitted(headerText, view(out), -1, -1, 12.0f);
}

void cLBPane::UpdateContentIcon()
{
    if (!contentVisible || !contentIcon.IsBound() || contentIcon.node->kind != cGUIQDMovieNode::kPlaneKind)
        return;
    auto* plane = static_cast<cGUIQDPlaneNode*>(contentIcon.node);
    // Fixed boards belong to no table and use the pane's small icon, or the large one if no small
    // one was named.
    if (fixedBoard) {
        if (hasSmallIcon)
            plane->SetTexture(&smallIcon);
        else if (hasIcon)
            plane->SetTexture(&icon);
        return;
    }
    plane->ResetToOwnTexture(false);
    tableIcon.Release();
    cTableInfoBase* entry = tableCatalogFindById(tableId);
    if (!entry)
        return;
    Qd::Texture* t = nullptr;
    // An installed table takes its icon from the installed list, and one missing from that list
    // gets none. A table not installed uses the catalogue entry's icon.
    if (entry->IsInstalled()) {
        const s32 listed = tableListIndexOf(tableId);
        if (listed >= 0)
            t = installedTables[static_cast<size_t>(listed)].iconTexture;
    } else {
        t = entry->icon.engineTexture;
    }
    if (t) {
        tableIcon.SetEngineTexture(t);
        tableIcon.Acquire();
        plane->SetTexture(&tableIcon);
    }
    // Releasing the entry comes last, after the icon texture taken from it has been handed on.
    tableInfoRelease(entry);
}

// The getters just return addresses of static objects, so calling this more than once changes
// nothing.
void menuRegisterLeaderboardPaneClasses()
{
    (void)cLBPane::GetStaticClassRTI();
    (void)cLBPaneDefaultRow::GetStaticClassRTI();
    (void)cPSLBPaneOnlineRow::GetStaticClassRTI();
    (void)cPSLBPaneLocalRow::GetStaticClassRTI();
    (void)cMETROLBPaneRow::GetStaticClassRTI();
}
