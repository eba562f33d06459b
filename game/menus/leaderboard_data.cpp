/*
 * Turns scoreboard entries into the visible rows of a menu list. A data object holds a viewer,
 * binds one row component to each numbered child node of the list, and copies the viewer's entries
 * into those rows as the list asks for them, so list indices start at 0 while viewer positions
 * start at 1. Selection and focus callbacks move the highlight between rows, and a row's state
 * decides which background it shows and how it answers a tap. Board and filter choices made while
 * the data object is inactive are stored and reach the viewer on activation. A version number from
 * the viewer tells the update step when to try moving the selection to the player's own entry.
 */
#include "game/menus/leaderboard_data.h"

#include "game/menus/screen_base.h"
#include "game/menus/sound_set.h"
#include "gui/components/chooser.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/text_object.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "platform/scoreboard.h"
#include "platform/scoreboard_viewer.h"
#include "table/util/text_format.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// "%n." for n > 0, else empty.
Qd::Ucs2 rankText(Qd::s64 n)
{
    if (n <= 0)
        return Qd::Ucs2(Qd::PureUcs2(nullptr, 0));
    const std::string s = std::to_string(n) + ".";
    Qd::u16 buffer[32];
    // A positive 64-bit number has at most 19 digits, so with the full stop it takes 20 of the 32
    // units and the limit cuts nothing off.
    const Qd::s32 count = static_cast<Qd::s32>(std::min<size_t>(s.size(), 32));
    for (Qd::s32 i = 0; i < count; ++i)
        buffer[i] = static_cast<Qd::u8>(s[static_cast<size_t>(i)]);
    return Qd::Ucs2(Qd::PureUcs2(buffer, count));
}

void setAligned(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal)
{
    if (cRenderableTextObject* t = guiNodeTextObject(o))
        t->SetText(text, vertical, horizontal);
}

// Keeps the alignment stored in the text node, falling back to 1 for both directions if the owner
// has no text node. Without a text object the call does nothing.
void setOwnAligned(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 text)
{
    cGUIQDTextNode* n = guiNodeTextNode(o);
    if (cRenderableTextObject* t = guiNodeTextObject(o))
        t->SetText(text, n ? n->VAlign : 1, n ? n->HAlign : 1);
}

void showIf(cGUIQDMovieNodeOwner& o, bool shown)
{
    if (!o.IsBound())
        return;
    shown ? o.Show() : o.Hide();
}

bool mirrored()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h && h->IsMirrored();
}

// While this is null, menuCreateLeaderboardViewer makes the platform viewer.
tLeaderboardViewerFactory g_viewerFactory = nullptr;

tAbstractClassRTI g_rowRti("cBasicLeaderboardDataRow");
void registerOnlineRow(tClassRTI& rti)
{
    rti.AddParent(cBasicLeaderboardDataRow::GetStaticClassRTI());
    rti.AddParent(cBasicGUIComponent::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI());
}
cRTIObjectRef createOnlineRow()
{
    // The row starts without group, movie or node and with id -1, so it needs SetNode and then
    // BindNodes before it can show anything.
    return cRTIObjectRef{new cOnlineLBDataRow(nullptr, nullptr, nullptr, -1), cOnlineLBDataRow::GetStaticClassRTI()};
}
tClassRTI g_onlineRowRti("cOnlineLBDataRow", registerOnlineRow, createOnlineRow, rtiDestroy<cOnlineLBDataRow>);

} // namespace

// ---- Names.

const Qd::u8* guiDecodePlayerName(const Qd::u8* p, Qd::s32 length, sGUIPlayerName& out)
{
    out.count = 0;
    if (!p || length <= 0)
        return p;
    const Qd::u8* end = p + length;
    while (p < end && out.count < sGUIPlayerName::kCapacity) {
        const Qd::u8 lead = *p;
        Qd::s32 extra = 0;
        Qd::u32 c = lead;
        // The lead byte gives the number of following bytes and the top bits of the character. For
        // C3 A9, extra is 1 and c starts as 3; the loop below then makes (3 << 6) | 0x29 = 0xE9.
        if (lead >= 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        }
        // Checked before the following bytes are read, so a sequence cut off by the end of the
        // input is dropped and never read past its end.
        if (end - p < extra + 1)
            break;
        for (Qd::s32 i = 1; i <= extra; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        out.chars[out.count++] = static_cast<Qd::u16>(c & 0xFFFF);
        p += extra + 1;
    }
    return p;
}

// ---- Viewers.

cPlatformLeaderboardViewer::cPlatformLeaderboardViewer() : viewer(new PlatformLib::ScoreboardViewer({})) {}

cPlatformLeaderboardViewer::~cPlatformLeaderboardViewer()
{
    viewer->Reset();
    viewer->Terminate();
}

Qd::s32 cPlatformLeaderboardViewer::GetEntryCount() { return std::max(viewer->totalShown, 0); }

// Positions count from 1, as FillRow passes them. If the viewer has no entry there, the result is
// false and out stays untouched.
bool cPlatformLeaderboardViewer::GetEntry(Qd::s32 position, sLeaderboardEntry& out)
{
    PlatformLib::ScoreboardCacheEntry* e = viewer->GetEntry(position);
    if (!e)
        return false;
    out.user.id = e->id;
    out.user.steamID = e->steamId;
    out.rank = e->rank;
    // The name is borrowed from the cache entry, not copied, so it must be decoded while that
    // entry is still unchanged. Fill does this before it returns.
    out.name = reinterpret_cast<const Qd::u8*>(e->name.data());
    out.nameLength = static_cast<Qd::s32>(std::min<size_t>(e->name.size(), 4096));
    out.score = e->score;
    return true;
}

bool cPlatformLeaderboardViewer::IsBusy() { return viewer->state != PlatformLib::ScoreboardViewer::Idle; }
Qd::s32 cPlatformLeaderboardViewer::GetVersion() { return viewer->generation; }

// Returns the player's position counted from the viewer's first rank, or 0 if nobody is signed in
// or the player is not among the entries held. With a first rank of 101 and the player at index 4
// the result is 105.
Qd::s32 cPlatformLeaderboardViewer::GetOwnPosition()
{
    const PlatformLib::OnlineID me = platformLocalUserID();
    if (!me.IsSet())
        return 0;
    const Qd::s32 i = viewer->FindEntry(me.id);
    return i < 0 ? 0 : viewer->firstRank + i;
}

Qd::s32 cPlatformLeaderboardViewer::GetBoard() { return viewer->board; }
Qd::s32 cPlatformLeaderboardViewer::GetFilter() { return viewer->mode; }

// True means the board really changed. cOnlineHighscoreData restarts its selection only then, so
// choosing the same board again keeps the player's place in the list.
bool cPlatformLeaderboardViewer::SetBoard(Qd::s32 board)
{
    if (board == viewer->board)
        return false;
    viewer->SetBoard(board);
    return true;
}

bool cPlatformLeaderboardViewer::SetFilter(Qd::s32 filter)
{
    if (filter == viewer->mode)
        return false;
    viewer->SetMode(filter);
    return true;
}

void cPlatformLeaderboardViewer::Refresh() { viewer->Refresh(); }

void menuSetLeaderboardViewerFactory(tLeaderboardViewerFactory factory) { g_viewerFactory = factory; }
cLeaderboardViewer* menuCreateLeaderboardViewer()
{
    return g_viewerFactory ? g_viewerFactory() : new cPlatformLeaderboardViewer();
}

// Gives an unset ID if there is no player manager, primary player or online ID, so callers test
// IsSet before comparing.
PlatformLib::OnlineID platformLocalUserID()
{
    PlatformLib::PlayerManager* m = PlatformLib::PlayerManager::Existing();
    if (!m || m->PrimaryIndex() < 0)
        return PlatformLib::OnlineID();
    PlatformLib::PlayerBase* p = m->GetPrimaryPlayer();
    return p && p->GetOnlineID() ? *p->GetOnlineID() : PlatformLib::OnlineID();
}

// ---- Rows.

cBasicLeaderboardDataRow::cBasicLeaderboardDataRow(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                   cGUIQDMovieNode* node, Qd::s32 id)
    : tBasicTouchComponent<tBasicTouchNode<cGUITouchOwner>>(group, movie, node, id)
{
    touch.owner = this;
}

cBasicLeaderboardDataRow::~cBasicLeaderboardDataRow() = default;
cClassRTIBase* cBasicLeaderboardDataRow::GetStaticClassRTI() { return &g_rowRti; }
cClassRTIBase* cBasicLeaderboardDataRow::GetClassRTI() const { return &g_rowRti; }
cClassRTIBase* cOnlineLBDataRow::GetStaticClassRTI() { return &g_onlineRowRti; }
cClassRTIBase* cOnlineLBDataRow::GetClassRTI() const { return &g_onlineRowRti; }

// A null node unbinds the row and its parts. A real node binds the row alone, and the parts keep
// their former nodes until BindNodes runs, so the two calls belong together in this order.
void cBasicLeaderboardDataRow::SetNode(cGUIQDMovie* movie, cGUIQDMovieNode* node)
{
    if (!node) {
        owner.Unbind();
        for (cGUIQDMovieNodeOwner* o : {&backgroundOn, &backgroundOff, &backgroundFocus, &rank, &name, &score})
            o->Unbind();
        return;
    }
    owner.Bind(movie, node);
}

void cBasicLeaderboardDataRow::BindNodes()
{
    struct Child {
        cGUIQDMovieNodeOwner* owner;
        const char* path;
    };
    const Child children[] = {{&backgroundOn, "BackgroundOn"}, {&backgroundOff, "BackgroundOff"},
                              {&backgroundFocus, "BackgroundFocus"}, {&rank, "NamePlate.Rank"},
                              {&name, "NamePlate.Name"}, {&score, "Score.Number"}};
    // A dot in a path steps down a level, so "NamePlate.Rank" is the Rank node inside NamePlate.
    // If the row itself is unbound, each part is given a null node without a search.
    for (const Child& c : children)
        c.owner->Bind(owner.movie.Get(), owner.IsBound() ? owner.FindChild(Qd::qdStringFromText(c.path)) : nullptr);
}

void cBasicLeaderboardDataRow::Activate()
{
    flags |= Active;
    if (owner.IsBound())
        owner.Show();
    touch.enabled = true;
}

// Drops the flag but leaves the node visible and touch enabled. Stop is the call that also hides
// the row and turns touch off.
void cBasicLeaderboardDataRow::Deactivate() { flags &= ~Active; }

void cBasicLeaderboardDataRow::Stop()
{
    flags &= ~Active;
    touch.enabled = false;
    if (owner.IsBound() && owner.IsActive())
        owner.Hide();
}

// Empties a row that has no data behind it. The Cleared state makes later SetHighlight calls
// return early, so the backgrounds hidden here stay hidden, and it makes OnDrag ignore the row.
void cBasicLeaderboardDataRow::Clear()
{
    state = Cleared;
    const Qd::PureUcs2 empty;
    setAligned(rank, empty, 1, 4);
    setOwnAligned(name, empty);
    setOwnAligned(score, empty);
    showIf(backgroundOff, false);
    showIf(backgroundOn, false);
    showIf(backgroundFocus, false);
}

// Picks the background from state, so state must be set before this call; Fill therefore calls it
// last. The focus background is shown on top of that choice rather than instead of it.
void cBasicLeaderboardDataRow::SetHighlight(bool on)
{
    if (state == Cleared)
        return;
    for (cGUIQDMovieNodeOwner* o : {&rank, &name, &score})
        guiSetTextColor(*o, on);
    showIf(backgroundFocus, on);
    showIf(backgroundOn, state == OwnEntry);
    showIf(backgroundOff, state != OwnEntry);
}

void cBasicLeaderboardDataRow::ApplyClip(const cGUIQDMovieNodeOwner& clip)
{
    if (!owner.IsBound() || !clip.IsBound())
        return;
    for (cGUIQDMovieNodeOwner* o : {&backgroundOff, &backgroundOn, &backgroundFocus, &rank, &name, &score})
        if (o->IsBound())
            o->ApplyClipAreaFrom(clip.node);
}

// Measures the rank text even if its node is hidden, whereas GetRankWidth counts a hidden or
// unbound rank as 0. EndRefresh uses this one for the first row as its starting width.
float cBasicLeaderboardDataRow::GetMinRankWidth()
{
    cRenderableTextObject* t = guiNodeTextObject(rank);
    return t ? t->Measured().width : 0.0f;
}

float cBasicLeaderboardDataRow::GetRankWidth()
{
    if (!rank.IsBound() || !rank.IsActive())
        return 0.0f;
    cRenderableTextObject* t = guiNodeTextObject(rank);
    return t ? t->Measured().width : 0.0f;
}

void cBasicLeaderboardDataRow::AlignColumns(float) {}

void cBasicLeaderboardDataRow::SetTexts(Qd::s64 r, Qd::PureUcs2 playerName, Qd::s64 s)
{
    setAligned(rank, rankText(r), 2, mirrored() ? 5 : 4);
    cGUIQDTextNode* n = guiNodeTextNode(name);
    if (cRenderableTextObject* t = guiNodeTextObject(name)) {
        // A node without a positive font size falls back to the text object's own size. The second
        // size passed below is capped at 20 but never exceeds the first: size 28 passes 20, size
        // 16 passes 16.
        const float size = n && n->FontSize > 0.0f ? n->FontSize : t->fontSize;
        t->SetTextSingleLine(playerName, n ? n->VAlign : 2, n ? n->HAlign : 4, size, std::min(size, 20.0f), true,
                             false);
    }
    Qd::u16 buffer[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<Qd::u16> out(buffer, Qd::kScoreTextCapacity);
    Qd::textFormatScore(s, out, 1000000000);
    guiSetTextFitted(score, Qd::PureUcs2(buffer, out.count));
    // Fill replaces this with OwnEntry afterwards if the entry belongs to the player.
    state = Filled;
}

void cOnlineLBDataRow::Activate()
{
    // Must come before the base call, which sets the flag. A row that is already active keeps its
    // highlight; one that becomes active starts without it.
    if (flags & Active)
        return;
    cBasicLeaderboardDataRow::Activate();
    highlighted = 0;
}

void cOnlineLBDataRow::Clear()
{
    cBasicLeaderboardDataRow::Clear();
    user = platformInvalidOnlineID();
}

void cOnlineLBDataRow::SetHighlight(bool on)
{
    cBasicLeaderboardDataRow::SetHighlight(on);
    // Remembered for OnDrag, which treats a tap on the highlighted row differently. It is stored
    // even for a cleared row, where the base call changes nothing.
    highlighted = on ? 1 : 0;
}

void cOnlineLBDataRow::Fill(const sLeaderboardEntry* entry, Qd::s32 dataIndex, Qd::s32 board, bool selected,
                            bool busy)
{
    // Without usable data the row shows a placeholder. Its rank comes from the list index, so
    // index 0 reads "1.", and the user ID is reset so that no earlier player stays attached to the
    // row.
    if (busy || !entry) {
        setAligned(rank, rankText(static_cast<Qd::s64>(dataIndex) + 1), 2, 4);
        if (cRenderableTextObject* t = guiNodeTextObject(name)) {
            cGUIQDTextNode* n = guiNodeTextNode(name);
            const float size = n && n->FontSize > 0.0f ? n->FontSize : t->fontSize;
            t->SetTextFitted(guiLookUpText(Qd::qdStringFromText("LOADING")), 2, 4, size, 12.0f);
        }
        setOwnAligned(score, Qd::PureUcs2());
        user = platformInvalidOnlineID();
        state = Loading;
        showIf(backgroundOn, false);
        showIf(backgroundOff, true);
    } else {
        user = entry->user;
        sGUIPlayerName decoded;
        guiDecodePlayerName(entry->name, entry->nameLength, decoded);
        // Board 1 shows whole millions: a score of 2,500,000 is shown as 2, since integer division
        // drops the rest.
        const Qd::s64 shown = board == 1 ? entry->score / 1000000 : entry->score;
        SetTexts(entry->rank, decoded.View(), shown);
        const PlatformLib::OnlineID me = platformLocalUserID();
        const bool own = me.IsSet() && me.id == user.id;
        // Set after SetTexts, which leaves the state at Filled and would otherwise undo OwnEntry.
        state = own ? OwnEntry : Filled;
        showIf(backgroundOn, own);
        showIf(backgroundOff, !own);
    }
    SetHighlight(selected);
}

// Works in two stages: a tap on a row without the highlight notifies the group with 1, and a tap
// on the highlighted row notifies it with 0 and opens the player's card. Claiming the event stops
// other rows from acting on it too.
void cOnlineLBDataRow::OnDrag(const GUI::sGUIDragEvent& e)
{
    if (state == Cleared || (e.flags & GUI::sGUIDragEvent::Claimed))
        return;
    if (e.kind != GUI::sGUIDragEvent::Tap && e.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    const Qd::s32 captured = touch.capturedTouch;
    // The event must belong to the touch this row captured. With touch 2 captured, events for 2
    // and for -1 pass and one for 3 is ignored. With nothing captured, both kinds are ignored.
    if (e.touchId == -1 ? captured == -1 : e.touchId != captured)
        return;
    if (highlighted) {
        // A highlighted row without a user, such as one still loading, leaves the event unclaimed.
        if (!user.IsSet())
            return;
        e.flags |= GUI::sGUIDragEvent::Claimed;
        if (group)
            group->Notify(0, id);
        menuPlaySound(cGUISoundSet::Press);
        // The player's card; the process manager owns the process.
        PlatformLib::PPlatform::Instance()->GetProcessManager().AddProcess(new PlatformLib::SteamShowGamerCardProcess(user));
    } else {
        e.flags |= GUI::sGUIDragEvent::Claimed;
        if (group)
            group->Notify(1, id);
        menuPlaySound(cGUISoundSet::Navigate);
    }
}

bool cOnlineLBDataRow::HitTest(const GUI::sGUITouchEvent& e)
{
    // Origin and direction are used only if the event says its ray is filled in. The distance is
    // measured to backgroundOn whichever background is currently shown, so that node must be bound
    // for the row to be hit.
    if (!(e.flags & GUI::sGUITouchEvent::RayFilled) || !backgroundOn.IsBound())
        return false;
    Qd::Point3_float o(e.origin[0], e.origin[1], e.origin[2]);
    Qd::Point3_float d(e.direction[0], e.direction[1], e.direction[2]);
    return backgroundOn.RayHitDistance(o, d) < 1.5f;
}

// ---- Data.

cBasicLeaderboardData::~cBasicLeaderboardData() = default;

const Qd::Ucs2& cBasicLeaderboardData::GetEmptyText()
{
    // Static because a reference is returned and must outlive the call.
    static const Qd::Ucs2 none;
    return none;
}

// Binds the rows and forgets the highlight. BindRows alone keeps the highlighted index, clamped to
// the rows it finds.
Qd::s32 cBasicLeaderboardData::CreateRows(GUI::cGUIComponentGroup& group, GUI::cGUITouchHandlerList& handlers,
                                          cGUIQDMovieNodeOwner& node)
{
    const Qd::s32 n = BindRows(group, handlers, node);
    highlightedRow = -1;
    return n;
}

Qd::s32 cBasicLeaderboardData::BindRows(GUI::cGUIComponentGroup& group, GUI::cGUITouchHandlerList& handlers,
                                        cGUIQDMovieNodeOwner& node)
{
    // The list is rebuilt from rows already in the group, so binding to a new node reuses them
    // before any more are created.
    rows.clear();
    for (GUI::cGUIComponent* c : group.children)
        if (auto* r = dynamic_cast<cBasicLeaderboardDataRow*>(c))
            rows.push_back(r);
    // Taken before the loop appends rows, so it keeps separating reused rows from new ones.
    const size_t existing = rows.size();
    Qd::s32 found = 0;
    // Rows named "Row01", "Row02", ... among the list node's children; the
    // first missing name ends the list (at most 99 rows).
    for (Qd::s32 n = 1; n <= 99 && node.IsBound(); ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "Row%02d", n);
        cGUIQDMovieNode* hit = node.FindChild(Qd::qdStringFromText(name));
        if (!hit)
            break;
        cBasicLeaderboardDataRow* row = nullptr;
        if (static_cast<size_t>(n - 1) < existing) {
            row = rows[static_cast<size_t>(n - 1)];
            row->SetNode(node.movie.Get(), hit);
            row->BindNodes();
        } else {
            // The id counts from 0, so "Row01" gets id 0. OnDrag sends this id to the group.
            row = CreateRow(group, node.movie.Get(), hit, n - 1);
            row->SetNode(node.movie.Get(), hit);
            row->BindNodes();
            rows.push_back(row);
            row->CollectTouchHandlers(handlers);
        }
        row->flags |= GUI::cGUIComponent::ActivateWithGroup;
        found = n;
    }
    // Rows beyond the last node found are unbound and dropped from this list, but not removed from
    // the group or deleted. With 8 rows and 5 nodes, 3 are put aside, and a later BindRows can
    // pick them up from the group again.
    while (rows.size() > static_cast<size_t>(found)) {
        cBasicLeaderboardDataRow* r = rows.back();
        r->SetNode(nullptr, nullptr);
        r->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
        rows.pop_back();
    }
    // With no rows found this gives -1, meaning no highlight.
    if (highlightedRow >= found)
        highlightedRow = found - 1;
    // Unbound first so that the label of an earlier list node is not kept if the new node is
    // unbound. EndRefresh decides later whether to show it.
    emptyText.Unbind();
    if (node.IsBound()) {
        emptyText.Bind(node.movie.Get(), node.FindChild(Qd::qdStringFromText("EmptyText")));
        if (emptyText.IsBound()) {
            emptyText.node->flags |= 0x08;
            emptyText.Hide();
        }
    }
    return found;
}

void cBasicLeaderboardData::EndRefresh()
{
    // Finds the widest rank among the rows and hands that one width to each of them. Mirrored
    // layouts skip this step.
    if (!mirrored() && !rows.empty()) {
        float x = rows[0]->GetMinRankWidth();
        for (cBasicLeaderboardDataRow* r : rows)
            x = std::max(x, r->GetRankWidth());
        for (cBasicLeaderboardDataRow* r : rows)
            r->AlignColumns(x);
    }
    if (emptyText.IsBound()) {
        // The online data reports at least the visible rows while it is busy and has a list box,
        // so the empty text does not flash up during a fetch.
        if (GetItemCount() > 0) {
            emptyText.Hide();
        } else {
            emptyText.Show();
            setOwnAligned(emptyText, GetEmptyText());
        }
    }
}

void cBasicLeaderboardData::OnScroll(GUI::cGUIComponentGroup&, Qd::s32 row, Qd::s32 data)
{
    // The old highlight goes first. Its index is checked again because the number of rows may have
    // changed since it was stored.
    if (highlightedRow >= 0 && highlightedRow < static_cast<Qd::s32>(rows.size()))
        rows[static_cast<size_t>(highlightedRow)]->SetHighlight(false);
    highlightedRow = row;
    // The row is remembered above even if it has no data, but it is highlighted only if the data
    // index is a real item.
    if (row >= 0 && row < static_cast<Qd::s32>(rows.size()) && data >= 0 && data < GetItemCount())
        rows[static_cast<size_t>(row)]->SetHighlight(true);
}

void cBasicLeaderboardData::OnFocusGained(GUI::cGUIComponentGroup& g, Qd::s32 row, Qd::s32 data)
{
    OnScroll(g, row, data);
}

// Clears both the remembered row and the given one, since they can differ. The remembered index
// itself is left as it was.
void cBasicLeaderboardData::OnFocusLost(GUI::cGUIComponentGroup&, Qd::s32 row, Qd::s32)
{
    const Qd::s32 n = static_cast<Qd::s32>(rows.size());
    if (highlightedRow >= 0 && highlightedRow < n)
        rows[static_cast<size_t>(highlightedRow)]->SetHighlight(false);
    if (row >= 0 && row < n)
        rows[static_cast<size_t>(row)]->SetHighlight(false);
}

void cBasicLeaderboardData::ApplyClip()
{
    if (!clipNode.IsBound())
        return;
    for (cBasicLeaderboardDataRow* r : rows)
        r->ApplyClip(clipNode);
    if (emptyText.IsBound())
        emptyText.ApplyClipAreaFrom(clipNode.node);
}

// Uses the viewer passed in, or creates one if it is null, so the other methods use it without a
// check.
cOnlineHighscoreData::cOnlineHighscoreData(cLeaderboardViewer* v) : viewer(v ? v : menuCreateLeaderboardViewer()) {}

cOnlineHighscoreData::~cOnlineHighscoreData() = default;

cBasicLeaderboardDataRow* cOnlineHighscoreData::CreateRow(GUI::cGUIComponentGroup& group, cGUIQDMovie* movie,
                                                          cGUIQDMovieNode* node, Qd::s32 id)
{
    return new cOnlineLBDataRow(&group, movie, node, id);
}

Qd::s32 cOnlineHighscoreData::GetItemCount()
{
    Qd::s32 n = viewer->GetEntryCount();
    // During a fetch the visible rows count as items, so FillRow shows them as loading instead of
    // clearing them. With 3 entries and 10 visible rows the count is 10.
    if (viewer->IsBusy() && listBox)
        n = std::max(n, listBox->settings.visibleRows);
    return n;
}

void cOnlineHighscoreData::FillRow(GUI::cGUIComponentGroup&, Qd::s32 row, Qd::s32 data, bool selected)
{
    if (row < 0 || row >= static_cast<Qd::s32>(rows.size()))
        return;
    cBasicLeaderboardDataRow* r = rows[static_cast<size_t>(row)];
    if (data < 0 || data >= GetItemCount()) {
        r->Clear();
    } else {
        sLeaderboardEntry e;
        // List index 0 is viewer position 1. The entry lives on the stack, so Fill must take what
        // it needs before returning.
        const bool have = viewer->GetEntry(data + 1, e);
        r->Fill(have ? &e : nullptr, data, board, selected, viewer->IsBusy());
    }
    if (selected)
        highlightedRow = row;
}

void cOnlineHighscoreData::OnScreenEnter(Qd::s32 parameter)
{
    // Entering with 255 keeps the current selection and data; other values go back to the top and
    // fetch again.
    if (parameter == 255)
        return;
    if (listBox)
        listBox->SelectItem(0);
    viewer->Refresh();
}

void cOnlineHighscoreData::Changed()
{
    // Set before Update runs, so that Update can already move to the player's entry if the data is
    // ready.
    jumpPending = 1;
    if (listBox)
        listBox->SelectItem(0);
    Update();
}

void cOnlineHighscoreData::Activate()
{
    if (active)
        return;
    active = 1;
    // Applies choices stored while inactive. A negative board or filter means none has been chosen
    // yet, and a viewer already on the right board and filter is left alone, which keeps the
    // selection.
    if (board >= 0 && filter >= 0 && (board != viewer->GetBoard() || filter != viewer->GetFilter())) {
        // The filter first: the board's fetch then runs under it.
        viewer->SetFilter(filter);
        viewer->SetBoard(board);
        Changed();
    }
}

void cOnlineHighscoreData::Deactivate()
{
    if (emptyText.IsBound())
        emptyText.Hide();
    active = 0;
}

void cOnlineHighscoreData::SetFilter(Qd::s32 f)
{
    filter = f;
    // While inactive the choice is only stored, and the viewer is not touched until Activate.
    // SetBoard works the same way.
    if (active && viewer->SetFilter(f))
        Changed();
}

void cOnlineHighscoreData::SetBoard(Qd::s32 b)
{
    board = b;
    if (active && viewer->SetBoard(b))
        Changed();
}

const Qd::Ucs2& cOnlineHighscoreData::GetEmptyText()
{
    return guiLookUpText(Qd::qdStringFromText(filter == Friends ? "LBNOFRIENDS" : "LBNOTRANKEDYET"));
}

// Does its work once for each viewer version, so repeated calls are cheap. Without a list box the
// version is not recorded and stays open for a later call.
void cOnlineHighscoreData::Update()
{
    if (!listBox)
        return;
    const Qd::s32 v = viewer->GetVersion();
    if (v == dataVersion)
        return;
    dataVersion = v;
    // The version is already recorded here, so a jump held back by a busy viewer is tried again
    // only when the version next changes.
    if (!jumpPending || viewer->IsBusy() || (filter != AroundPlayer && filter != Friends))
        return;
    const Qd::s32 p = viewer->GetOwnPosition();
    const bool inRange = p > 0 && p - 1 < GetItemCount();
    // The friends filter gets one attempt. Around the player, the jump also ends if there is no
    // own entry, but waits if the position lies beyond the items: position 12 with 10 items stays
    // pending, and with 20 items selects index 11.
    if (filter == Friends || p == 0 || inRange)
        jumpPending = 0;
    if (inRange) {
        listBox->SelectItem(p - 1);
        if (listBox->IsActive())
            listBox->Refresh();
    }
}

void menuRegisterLeaderboardClasses()
{
    (void)cBasicLeaderboardDataRow::GetStaticClassRTI();
    (void)cOnlineLBDataRow::GetStaticClassRTI();
}
