/*
 * Shows the table catalogue as a grid of square icon cells and handles focus, selection and clicks
 * on them. The grid copies the visible catalogue entries into its item list, lets a layout creator
 * choose columns and rows, then places one icon movie per cell and hands it a table id, or -1 for
 * an empty cell. Icons report clicks and focus changes as numbered events to the grid, which turns
 * a focused cell into a selection of one cell or of a whole preview group and sends its own events
 * outward. Select and return animations run as a small state machine stepped by the icon's Update.
 * Badges come from one replaceable source. Icons must be built before Init, and Init must come
 * before Activate.
 */
#include "gui/components/collection_grid.h"

#include "engine/scene/transformable.h"
#include "gui/components/nav_sounds.h"
#include "gui/components/progress_text_format.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_literal.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"
#include "table/catalogue/table_news.h"

#include <algorithm>
#include <cmath>

// -1 means no table has been chosen yet; FocusCurrentTable then fills in the first installed one.
Qd::s32 guiCurrentTableId = -1;

namespace {

// Without an installed source: nothing unlocked, no tournament, no board.
class cNoCollectionBadges final : public cCollectionBadgeSource {
public:
    bool IsUnlocked(Qd::s32) override { return false; }
    Qd::u32 AchievementChangeCount() override { return 0; }
    bool HasTournament(Qd::s32) override { return false; }
    FirstPlace FirstPlaceOn(Qd::s32, float&) override { return NoData; }
    bool WasFirst(Qd::s32) override { return false; }
    void KeepFirst(Qd::s32, bool) override {}
};

// Not owned. It stays null until a source is installed, so readers go through
// guiCollectionBadgeSource, which puts a default in its place.
cCollectionBadgeSource* g_badges = nullptr;

// The interface is a member of C, not a base class, so the object pointer has to become a C* first
// and then the address of that member. The void pointer must therefore really point to a C.
template <class C> cRTIObjectRef castToAutoNav(void* object, cClassRTIBase*)
{
    return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<C*>(object)->autoNav),
                         cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
}

template <class C> void registerCollectionClass(tClassRTI& rti)
{
    cBasicNavComponent::RegisterNavRTI<C>(rti);
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), &castToAutoNav<C>});
}

tClassRTI g_gridRti("cTableCollectionComponent", &registerCollectionClass<cTableCollectionComponent>,
                    &rtiCreate<cTableCollectionComponent>, &rtiDestroy<cTableCollectionComponent>);
tClassRTI g_iconRti("cCollectionIconComponent", &registerCollectionClass<cCollectionIconComponent>,
                    &rtiCreate<cCollectionIconComponent>, &rtiDestroy<cCollectionIconComponent>);

using GUI::text;

// The node kind is tested before the static cast, so an unbound owner or a node of another kind
// gives null instead of a bad pointer.
cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& owner)
{
    return owner.node && owner.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(owner.node)
                                                                          : nullptr;
}

// Cut toward zero to a multiple of 0.01. A value a float rounding below a
// hundredth (3.0299999 for 3.03) keeps its hundredth.
float hundredths(float v) { return std::trunc(v * 100.0f + (v < 0 ? -1e-3f : 1e-3f)) / 100.0f; }

Qd::Fp::Transformable_MaxRectangle* rectangleOf(const cGUIQDMovieNodeOwner& owner)
{
    if (!owner.node || owner.node->kind != cGUIQDMovieNode::kRectangleAreaKind)
        return nullptr;
    return static_cast<cGUIQDRectangleAreaNode*>(owner.node)->rectangle;
}

// A negative result covers an absent player, a player without an animation and an unknown clip
// name, so callers need a single test.
Qd::s32 clipIndex(cGUIAnimClipPlayer* p, const char* clip)
{
    return p && p->animation ? qdFindAnimationClip(*p->animation, text(clip)) : -1;
}

// From the clip's start; a missing clip plays nothing.
void playClip(const cGUIQDMovieNodeOwner& owner, const char* clip, bool loop)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    const Qd::s32 c = clipIndex(p, clip);
    if (c < 0)
        return;
    p->SetClip(c);
    p->SetLoop(loop);
    p->Play();
}

void playFirstClip(const cGUIQDMovieNodeOwner& owner, bool loop)
{
    if (cGUIAnimClipPlayer* p = owner.GetClipPlayer()) {
        p->SetClip(0);
        p->SetLoop(loop);
        p->Play();
    }
}

// Unlike playClip this never starts playback: the clip is finished and the player stopped in one
// go, so a reset shows no transition.
void jumpToEnd(const cGUIQDMovieNodeOwner& owner, const char* clip)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    const Qd::s32 c = clipIndex(p, clip);
    if (c >= 0) {
        p->FinishClip(c);
        p->Stop();
    }
}

// Many nodes are optional in a movie; an owner that found none is skipped here, so callers need no
// check.
void show(cGUIQDMovieNodeOwner& owner, bool on)
{
    if (!owner.node)
        return;
    if (on)
        owner.Show();
    else
        owner.Hide();
}

// A negative id marks an empty cell and gives null. A non-null entry is held for the caller, who
// must hand it back with tableInfoRelease on each path.
cTableInfoBase* findTable(Qd::s32 id) { return id < 0 ? nullptr : tableCatalogFindById(id); }

// The catalogue entry's achievement ids: up to 15 ended by -1; none without the end.
Qd::s32 achievementIds(const cTableInfoBase& t, const Qd::s32*& ids)
{
    // The pointer leads into the entry itself, so the caller must be done with the ids before
    // releasing the entry. For 7, 9, -1 the count is 2.
    ids = t.record.achievements.data();
    for (Qd::s32 i = 0; i < TableRecord::kAchievements; ++i)
        if (ids[i] == -1)
            return i;
    return 0;
}

// Subscribe passes the grid as the context pointer, so the cast back is valid as long as the grid
// unsubscribes before it dies.
void catalogueChanged(void* grid) { static_cast<cTableCollectionComponent*>(grid)->OnCatalogueChanged(); }

void iconEvent(void* grid, Qd::s32 kind, Qd::s32 id) { static_cast<cTableCollectionComponent*>(grid)->OnIconEvent(kind, id); }

} // namespace

// The pointer is only stored, so the source must outlive its use here. Passing null brings back
// the default answers.
void guiSetCollectionBadgeSource(cCollectionBadgeSource* source) { g_badges = source; }
cCollectionBadgeSource* guiCollectionBadgeSource()
{
    // Callers get a usable object even when nothing is installed, because a static default stands
    // in.
    static cNoCollectionBadges none;
    return g_badges ? g_badges : &none;
}

// Maps achievement k of c to one of n trophy nodes so that short lists sit centred. With n = 5, a
// single achievement takes node 2, two take nodes 1 and 3, and three or more keep their own index.
// For a small n the result can lie outside the nodes, so the caller has to check the range.
Qd::s32 guiCollectionTrophyNode(Qd::s32 k, Qd::s32 c, Qd::s32 n)
{
    if (c >= n)
        return k;
    if (c == 1)
        return 2;
    if (c == 2)
        return k == 0 ? 1 : 3;
    return k;
}

// ---- The icon.

cClassRTIBase* cCollectionIconComponent::GetStaticClassRTI() { return &g_iconRti; }
cClassRTIBase* cCollectionIconComponent::GetClassRTI() const { return &g_iconRti; }

// The grid activates the icons of its cells itself.
cCollectionIconComponent::cCollectionIconComponent() { flags &= ~ActivateWithGroup; }

cCollectionIconComponent::cCollectionIconComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::s32 iconId)
    : cBasicNavComponent(group, movie, movie ? movie->Root() : nullptr, iconId), ownMovie(movie)
{
    flags &= ~ActivateWithGroup;
    // The icon holds its own reference, given back in the destructor. An icon may also be built
    // without a movie, hence the null checks on ownMovie.
    if (ownMovie)
        ownMovie->AddReference();
}

// The picture plane may still point at iconTexture, which is a member and dies with the icon, so
// that link is cut first.
cCollectionIconComponent::~cCollectionIconComponent()
{
    // The node owners hold the movie too; they go first.
    if (auto* p = planeOf(icon); p && p->givenTexture == &iconTexture)
        p->givenTexture = nullptr;
    for (cGUIQDMovieNodeOwner* o : {&anim, &icon, &selection, &packSelection, &particle, &flashAnim, &area, &darken,
                                    &newBadge, &updateIcon, &updateAnim, &tournamentIcon, &firstPlaceIcon, &status,
                                    &label, &name})
        o->Unbind();
    iconTexture.Release();
    for (cGUIQDMovieNodeOwner& t : trophies)
        t.Unbind();
    owner.Unbind();
    if (ownMovie)
        ownMovie->ReleaseReference();
}

// Prepare runs once per icon however often the group starts, while the nodes are bound again on
// each start. Binding follows Prepare.
void cCollectionIconComponent::OnGroupStart()
{
    if (ownMovie && ownMovie->Root() && !prepared) {
        ownMovie->Root()->Prepare();
        prepared = true;
    }
    BindNodes();
}

// A name that is not found binds a null node, which the show and clip helpers accept, so a movie
// may leave out parts it does not need.
void cCollectionIconComponent::BindNodes()
{
    cGUIQDMovie* movie = Movie();
    cGUIQDMovieNode* root = movie ? movie->Root() : nullptr;
    auto bindRoot = [&](cGUIQDMovieNodeOwner& o, const char* path) {
        o.Bind(movie, root ? root->FindNode(text(path)) : nullptr);
    };
    // The other names are paths below "Root": tried on each child in turn.
    auto bindBelow = [&](cGUIQDMovieNodeOwner& o, const char* path) {
        // The first child that has the path wins; later children are not searched.
        cGUIQDMovieNode* found = nullptr;
        if (root)
            for (cGUIQDMovieNode* c : root->children)
                if ((found = c->FindNode(text(path))) != nullptr)
                    break;
        o.Bind(movie, found);
    };
    bindRoot(icon, "Root.Icon");
    bindRoot(anim, "Root.Anim");
    bindRoot(area, "Root.Area");
    bindBelow(flashAnim, "FlashAnim");
    bindBelow(selection, "Selection");
    bindBelow(packSelection, "PackSelection");
    bindBelow(particle, "Particle");
    bindBelow(darken, "DarkenPlane");
    bindBelow(newBadge, "New");
    bindBelow(updateIcon, "UpdateIcon");
    bindBelow(updateAnim, "UpdateAnim");
    bindBelow(tournamentIcon, "TournamentIcon");
    bindBelow(firstPlaceIcon, "FirstPlaceIcon");
    bindBelow(status, "Status");
    bindBelow(label, "Label");
    bindBelow(name, "Label.Name");
    trophyCount = 0;
    // Node names count from 1 and the array from 0. The loop ends at the first gap, so with
    // Trophy01, Trophy02 and Trophy04 trophyCount is 2 and the last is ignored.
    for (Qd::s32 i = 0; i < kMaxTrophies; ++i) {
        const std::string name = "Trophy0" + std::to_string(i + 1);
        bindBelow(trophies[size_t(i)], name.c_str());
        if (!trophies[size_t(i)].node)
            break;
        ++trophyCount;
    }
}

Qd::Fp::Transformable_MaxRectangle* cCollectionIconComponent::AutoNavRectangle() { return rectangleOf(area); }

// Does nothing on an active icon, so a running animation is not reset. The movie is activated
// before the reset touches its clips and nodes.
void cCollectionIconComponent::Activate()
{
    if (IsActive())
        return;
    if (ownMovie && !ownMovie->active)
        ownMovie->Activate();
    ResetToDefault();
    state = Idle;
    touch.Enable();
    flags |= Active;
    // The status stays hidden until ShowTable gives the cell a real table.
    show(status, false);
}

// The movie is left active; Stop is what shuts it down. A focused icon still reports the loss to
// the grid through OnFocusLost.
void cCollectionIconComponent::Deactivate()
{
    flags &= ~Active;
    touch.Disable();
    OnFocusLost();
}

// Clears Focused directly, so the grid gets no focus-lost event, unlike in Deactivate. The reset
// comes before the movie is deactivated, and only if the movie was running.
void cCollectionIconComponent::Stop()
{
    flags &= ~(Active | Busy | Focused);
    if (ownMovie && ownMovie->active) {
        ResetToDefault();
        ownMovie->Deactivate();
    }
    touch.Disable();
    // The corners belong to the grid. Dropping the pointer also ends the clipping in Update.
    gridCorners = nullptr;
}

void cCollectionIconComponent::ResetToDefault()
{
    show(particle, false);
    show(selection, false);
    show(packSelection, true);
    // Empty cells have their own return clip; PlayDefault makes the same choice.
    jumpToEnd(anim, tableId >= 0 ? "default" : "empty_select_to_default");
    flags |= Focusable;
    if (Node())
        owner.ResetRenderPriority();
}

// Shared texture data takes precedence. The engine texture is passed on only when there is no
// shared data, so ShowTable never gets both from here.
void cCollectionIconComponent::SetTable(Qd::s32 id, const cGUIQDTexture* texture, const float (*corners)[3])
{
    ShowTable(id, texture ? texture->sharedData : nullptr, texture && !texture->sharedData ? texture->engineTexture : nullptr,
              corners);
}

// Gives the cell a table, or empties it with id -1. The corners are kept as a pointer, not copied,
// so they must stay valid until Stop or the next call; changes the grid makes to them later take
// effect in Update.
void cCollectionIconComponent::ShowTable(Qd::s32 id, cGUIQDTextureData* data, Qd::Texture* texture,
                                         const float (*corners)[3])
{
    // Set first, because RefreshFirstPlace and RefreshTrophies below look up the table through
    // this field.
    tableId = id;
    // The icon keeps its own reference: a catalogue rescan may drop the entry's.
    iconTexture.Release();
    iconTexture.SetData(data);
    if (!data)
        iconTexture.SetEngineTexture(texture);
    if (cGUIQDPlaneNode* p = planeOf(icon)) {
        // The plane is pointed at iconTexture only when that holds a picture; otherwise the
        // plane's texture is reset so the former table's picture does not stay.
        if (iconTexture.engineTexture || iconTexture.sharedData) {
            iconTexture.Acquire();
            p->SetTexture(&iconTexture);
        } else {
            p->ResetTexture(false);
        }
    }
    cCollectionBadgeSource* badges = guiCollectionBadgeSource();
    tournament = id >= 0 && badges && badges->HasTournament(id);
    show(tournamentIcon, tournament);
    cTableInfoBase* t = findTable(id);
    RefreshFirstPlace();
    gridCorners = corners;
    RefreshTrophies();
    // An empty cell has no entry, so both this flag and the update flag come out false and their
    // badges are hidden.
    isNew = t && tableInfoIsNewOn(*t, ptsServerToday());
    show(newBadge, isNew);
    hasUpdate = t && tableInfoHasUpdate(*t);
    show(updateIcon, hasUpdate);
    // The cell may have shown another table before, so the looping animation has to be stopped
    // when the new one has no update.
    if (hasUpdate)
        playFirstClip(updateAnim, true);
    else if (cGUIAnimClipPlayer* p = updateAnim.GetClipPlayer())
        p->Stop();
    show(status, id >= 0);
    // An installed table's name under its picture; an announced table's
    // picture carries its own name and state.
    const Qd::Ucs2 shown = t && t->IsInstalled() ? t->GetName() : Qd::Ucs2();
    show(label, shown.length > 0);
    if (auto* n = dynamic_cast<cGUIQDTextNode*>(name.node); n && n->textObject) {
        // A text node without a usable font size falls back to 12.
        const float size = n->FontSize > 0.0f ? n->FontSize : 12.0f;
        n->textObject->SetTextSingleLine(Qd::PureUcs2(shown.data, shown.length), n->VAlign, n->HAlign, size, 8.0f,
                                         true, false);
    }
    // Released last, since the name and the badge tests above still read the entry.
    if (t)
        tableInfoRelease(t);
}

// The badge is hidden first and shown again only for an installed table, so empty cells and tables
// that are merely announced never carry it.
void cCollectionIconComponent::RefreshFirstPlace()
{
    firstPlace = false;
    show(firstPlaceIcon, false);
    cCollectionBadgeSource* badges = guiCollectionBadgeSource();
    cTableInfoBase* t = findTable(tableId);
    if (t && t->IsInstalled()) {
        // boardTime is passed by reference so that the source can write the time along with its
        // answer.
        const cCollectionBadgeSource::FirstPlace answer = badges->FirstPlaceOn(t->allTimeLeaderboardId, boardTime);
        if (answer == cCollectionBadgeSource::NoData) {
            // No friends' data yet: the last known answer.
            firstPlace = badges->WasFirst(tableId);
            badges->KeepFirst(tableId, firstPlace);
        } else {
            // A definite answer, yes or no, replaces the stored one and becomes the fallback for a
            // later call that gets no data.
            firstPlace = answer == cCollectionBadgeSource::First;
            badges->KeepFirst(tableId, firstPlace);
        }
        show(firstPlaceIcon, firstPlace);
    }
    if (t)
        tableInfoRelease(t);
}

// Recomputes the marks from scratch. The change count is remembered here, so Update calls this
// again only after the source reports a different count.
void cCollectionIconComponent::RefreshTrophies()
{
    cCollectionBadgeSource* badges = guiCollectionBadgeSource();
    achievementsSeen = badges ? badges->AchievementChangeCount() : 0;
    for (Qd::s32 i = 0; i < kMaxTrophies; ++i) {
        shownTrophies[i] = false;
        show(trophies[size_t(i)], false);
    }
    cTableInfoBase* t = findTable(tableId);
    if (t && t->IsInstalled() && badges) {
        const Qd::s32* ids = nullptr;
        const Qd::s32 c = achievementIds(*t, ids);
        // Without bound nodes the marks still count up to five.
        const Qd::s32 n = trophyCount > 0 ? trophyCount : kMaxTrophies;
        for (Qd::s32 k = 0; k < c; ++k) {
            if (!badges->IsUnlocked(ids[k]))
                continue;
            // The node depends on how many achievements the table has, not on how many are
            // unlocked. With two achievements, five nodes and only the second unlocked, k = 1
            // lights node 3 and node 1 stays dark.
            const Qd::s32 d = guiCollectionTrophyNode(k, c, n);
            if (d < 0 || d >= n)
                continue;
            shownTrophies[d] = true;
            show(trophies[size_t(d)], true);
        }
    }
    if (t)
        tableInfoRelease(t);
}

// Marks the cell as member index of a selection of count cells and starts its entry. Focused is
// set directly, so the other members of a group count as focused without sending a focus event.
void cCollectionIconComponent::SetSelected(Qd::s32 index, Qd::s32 count)
{
    flags |= Focused;
    flashCountdown = kFlashPeriod;
    flashEnabled = true;
    selectionSize = static_cast<Qd::s8>(count);
    state = Waiting;
    // Staggers the cells of a group, counted in updates and not in seconds. Index 0 starts inside
    // the Update call below, while index 1 begins at 6 and starts on its seventh update, that one
    // included.
    stepCounter = static_cast<Qd::s8>(index * 6);
    // Earlier cells rank higher: in a group of four the ranks are 4, 3, 2, 1. Update multiplies
    // the rank by ten for the render priority offset.
    priorityRank = static_cast<Qd::s16>(count - index);
    // A single cell and a group use different frames, and the one not in use is hidden so that
    // both never show together.
    cGUIQDMovieNodeOwner& chosen = count == 1 ? selection : packSelection;
    show(count == 1 ? packSelection : selection, false);
    // Every focused cell shows its frame, an empty one too: the focus is
    // never where nothing shows it.
    show(chosen, tableId >= 0 || count == 1);
    show(darken, count == 1);
    Update(0.0f);
}

// The full select clip is for a single cell with a table; group members and empty cells use the
// other clip. The step counter starts at 0 and climbs to 5 while the clip plays.
void cCollectionIconComponent::PlaySelect()
{
    playClip(anim, tableId >= 0 && selectionSize == 1 ? "select" : "empty_select", false);
    state = Selecting;
    playFirstClip(flashAnim, false);
    show(particle, true);
    show(status, tableId >= 0);
    stepCounter = 0;
}

void cCollectionIconComponent::PlayDefault()
{
    playClip(anim, tableId >= 0 ? "default" : "empty_select_to_default", false);
    state = Returning;
    show(particle, false);
    show(selection, false);
    show(packSelection, false);
    // Counts down in Update, so the priority offset falls step by step. With rank 4 it goes 80,
    // 70, 60, 50, 40 if the clip lasts that long.
    stepCounter = 5;
}

// The grid calls this for its selected cells when it regains focus. The flash comes back only on a
// cell that is itself focused.
void cCollectionIconComponent::ResumeEffects()
{
    if (selectionSize == 1 && tableId >= 0)
        show(particle, true);
    flashEnabled = IsFocused();
}

void cCollectionIconComponent::PauseEffects()
{
    if (tableId < 0)
        show(particle, false);
    flashEnabled = false;
}

// Advances the movie, then the badges, the clipping and finally the animation state. Waiting leads
// to Selecting or Returning, and both end in Idle when their clip stops.
void cCollectionIconComponent::Update(float dt)
{
    if (ownMovie)
        ownMovie->Update(dt);
    // Changes are found by comparing a counter, so the trophies are looked up again only when it
    // has moved.
    if (guiCollectionBadgeSource()->AchievementChangeCount() != achievementsSeen)
        RefreshTrophies();
    // The corners are read again on each update, so the darkening stays clipped to the grid when
    // the grid moves.
    if (gridCorners && darken.node && darken.node->kind == cGUIQDMovieNode::kPlaneKind) {
        const Qd::Point3_float p[4] = {{gridCorners[0][0], gridCorners[0][1], gridCorners[0][2]},
                                       {gridCorners[1][0], gridCorners[1][1], gridCorners[1][2]},
                                       {gridCorners[2][0], gridCorners[2][1], gridCorners[2][2]},
                                       {gridCorners[3][0], gridCorners[3][1], gridCorners[3][2]}};
        darken.ApplyClipArea(p[0], p[1], p[2], p[3]);
    }
    cGUIAnimClipPlayer* player = anim.GetClipPlayer();
    // Sampled before the switch. A clip started in the Waiting case is therefore first judged on
    // the next update, and its state cannot end at once because of this older value.
    const bool playing = player && player->IsPlaying();
    switch (state) {
    case Waiting:
        flags |= Busy;
        // Focus decides the direction when the wait runs out. SelectGroup relies on this: it
        // clears Focused and puts the cell in Waiting to send it back.
        if (--stepCounter < 0) {
            if (IsFocused())
                PlaySelect();
            else
                PlayDefault();
        }
        break;
    case Selecting:
        if (stepCounter < 5)
            ++stepCounter;
        if (playing) {
            flags |= Busy;
            // The offset climbs with the step counter: with rank 4 it runs from 50 up to 90 and
            // then stays there until the clip ends.
            if (Node())
                owner.OffsetRenderPriority((stepCounter + priorityRank) * 10);
        } else {
            flags &= ~Busy;
            state = Idle;
        }
        break;
    case Returning:
        if (stepCounter > 0)
            --stepCounter;
        if (playing) {
            flags |= Busy;
            if (Node())
                owner.OffsetRenderPriority((priorityRank + stepCounter) * 10);
        } else {
            flags &= ~Busy;
            // The clip may end before the countdown does, so the offset is set to its final value
            // here.
            if (Node())
                owner.OffsetRenderPriority(priorityRank * 10);
            state = Idle;
        }
        break;
    default:
        flags &= ~Busy;
        // The flash repeats only on an idle, focused cell whose effects are not paused. The
        // countdown runs on dt and restarts at the full period.
        if (IsFocused() && flashAnim.node && flashEnabled) {
            flashCountdown -= dt;
            if (flashCountdown < 0) {
                playFirstClip(flashAnim, false);
                flashCountdown = kFlashPeriod;
            }
        }
        break;
    }
}

// Event 1 makes the grid select this cell. The early return stops a repeated focus from sending
// the event again.
void cCollectionIconComponent::OnFocusGained()
{
    if (IsFocused())
        return;
    flags |= Focused;
    if (group)
        group->Notify(1, id);
}

// Event 2 makes the grid clear its selection if this cell is part of it.
void cCollectionIconComponent::OnFocusLost()
{
    if (!IsFocused())
        return;
    flags &= ~Focused;
    if (group)
        group->Notify(2, id);
}

// Only the press of the accept key is consumed, as click event 0; false leaves other keys to the
// caller.
bool cCollectionIconComponent::HandleKey(const GUI::sGUIKeyEvent& event)
{
    if (event.key != GUI::kGUIKeyAccept || event.kind != GUI::sGUIKeyEvent::Press)
        return false;
    if (group)
        group->Notify(0, id);
    return true;
}

// Touching a cell moves the focus there at once, before the tap is complete. Mouse presses are
// left out, and a cell that already has focus makes no sound.
void cCollectionIconComponent::OnTouchBegin(Qd::s32 touchId)
{
    if (touchId == GUI::sGUITouchEvent::kMouseId || IsFocused())
        return;
    if (navigation.controller)
        navigation.controller->SetFocus(&navigation);
    GUI::guiPlayComponentSound(GUI::kSoundNavigateWord);
}

void cCollectionIconComponent::OnDrag(const GUI::sGUIDragEvent& event)
{
    if (event.kind != GUI::sGUIDragEvent::Tap && event.kind != GUI::sGUIDragEvent::DragEnded)
        return;
    // Only the touch this icon captured counts, and only if no other handler has claimed it.
    if ((event.flags & GUI::sGUIDragEvent::Claimed) || event.touchId == -1 || event.touchId != touch.capturedTouch)
        return;
    // Claiming the event keeps the same touch from being taken as a click a second time. The flags
    // can be written even through the const event.
    event.flags |= GUI::sGUIDragEvent::Claimed;
    if (group)
        group->Notify(0, id);
}

bool cCollectionIconComponent::HitTest(const GUI::sGUITouchEvent& event)
{
    // Without a filled ray the origin and direction hold nothing to test.
    if (!area.node || !(event.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    const Qd::Point3_float o(event.origin[0], event.origin[1], event.origin[2]);
    const Qd::Point3_float d(event.direction[0], event.direction[1], event.direction[2]);
    return area.RayHitDistance(o, d) < 1.5f;
}

// ---- The grid.

cClassRTIBase* cTableCollectionComponent::GetStaticClassRTI() { return &g_gridRti; }
cClassRTIBase* cTableCollectionComponent::GetClassRTI() const { return &g_gridRti; }

cTableCollectionComponent::cTableCollectionComponent()
{
    inner.active = 1;
    Subscribe();
}

cTableCollectionComponent::cTableCollectionComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                     Qd::PureString path, cCollectionLayoutCreator* layout)
    : cBasicNavComponent(group, movie, path, -1), creator(layout)
{
    inner.active = 1;
    Subscribe();
}

cTableCollectionComponent::~cTableCollectionComponent()
{
    // The catalogue holds a plain pointer to the grid, so the subscription has to end here or a
    // later change would call into a dead object.
    tableCatalog().changed.Unsubscribe(this);
    iconArea.Unbind();
}

void cTableCollectionComponent::Subscribe()
{
    tableCatalog().changed.Subscribe(this, &catalogueChanged);
    m_subscribed = true;
}

// Expects a grid without icons: ids start at 0, and Icon uses the id as the position among the
// children. The count is clamped to 1 through kMaxItems, so there is at least one icon.
void cTableCollectionComponent::BuildIcons(cGUIQDMovie* iconMovie, Qd::s32 count)
{
    if (count < 1)
        count = 1;
    if (count > kMaxItems)
        count = kMaxItems;
    for (Qd::s32 i = 0; i < count; ++i) {
        // The first icon takes the given movie and the others take clones, since each needs its
        // own clip state and world transform.
        cGUIQDMovie* m = !iconMovie ? nullptr : (i == 0 ? iconMovie : iconMovie->Clone());
        new cCollectionIconComponent(this, m, i);
    }
}

// Null for an id out of range, including -1. The cast relies on the grid having only icons as
// children.
cCollectionIconComponent* cTableCollectionComponent::Icon(Qd::s32 iconId)
{
    if (iconId < 0 || iconId >= IconCount())
        return nullptr;
    return static_cast<cCollectionIconComponent*>(children[size_t(iconId)]);
}

void cTableCollectionComponent::Init()
{
    BindNodes();
    SetEventTarget(this, &iconEvent);
    cGUIComponentGroup::Start();
    currentIconId = -1;
    // Icons move focus through the grid's inner controller. The grid's own navigation node belongs
    // to the outer one, so the two levels of focus stay apart.
    for (Qd::s32 i = 0; i < IconCount(); ++i)
        Icon(i)->navigation.controller = &inner;
}

void cTableCollectionComponent::BindNodes()
{
    cGUIQDMovieNode* found = nullptr;
    if (cGUIQDMovieNode* n = Node())
        for (cGUIQDMovieNode* c : n->children)
            if ((found = c->FindNode(text("IconArea"))) != nullptr)
                break;
    iconArea.Bind(Movie(), found);
}

Qd::Fp::Transformable_MaxRectangle* cTableCollectionComponent::AutoNavRectangle() { return rectangleOf(iconArea); }

// Leaves size untouched when there is no rectangle, which is why callers set it to zero first.
bool cTableCollectionComponent::AreaSize(float size[2])
{
    Qd::Fp::Transformable_MaxRectangle* r = rectangleOf(iconArea);
    if (!r)
        return false;
    autoNavRectangleGeometry(r, nullptr, size);
    return true;
}

// -1 stands both for no active current icon and for an active but empty cell.
Qd::s32 cTableCollectionComponent::GetIconTableId()
{
    cCollectionIconComponent* icon = Icon(currentIconId);
    return icon && icon->IsActive() ? icon->tableId : -1;
}

// An installed table gets its name set into a format text. A preview gets the text stored under
// its package name, or its plain name when it has no package. Anything else falls back to the
// component's own tooltip.
const Qd::Ucs2& cTableCollectionComponent::GetTooltipText()
{
    cCollectionIconComponent* icon = Icon(currentIconId);
    cTableInfoBase* t = icon && icon->IsActive() ? findTable(icon->tableId) : nullptr;
    if (!t || (!t->IsInstalled() && !t->IsPreviewKind())) {
        if (t)
            tableInfoRelease(t);
        return cBasicGUIComponent::GetTooltipText();
    }
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    Qd::u16 units[kTooltipCapacity];
    Qd::s32 count = 0;
    const Qd::Ucs2 name = t->GetName();
    const Qd::PureUcs2 nameView(name.data, name.length);
    const Qd::String pack = t->GetPackageName();
    if (t->IsInstalled() && holder) {
        const Qd::Ucs2& format = holder->GetText(Qd::qdStringFromText("TOOLTIP_SELECTED_TABLE"));
        const Qd::FormatArg16 args[1] = {Qd::qdArg16(nameView)};
        guiFormatUcs2Into(count, units, kTooltipCapacity, Qd::PureUcs2(format.data, format.length), args, 1);
    } else {
        const Qd::Ucs2* text = &name;
        if (!t->IsInstalled() && pack.view().length > 0 && holder)
            text = &holder->GetText(pack.view());
        // Longer texts are cut to the buffer's capacity.
        count = std::min(text->length, kTooltipCapacity);
        for (Qd::s32 i = 0; i < count; ++i)
            units[i] = text->data[i];
    }
    tableInfoRelease(t);
    // Kept in a member because the method returns a reference; the next call overwrites it.
    tooltip = Qd::Ucs2(Qd::PureUcs2(units, count));
    return tooltip;
}

// The grid is both a component and a group, each with its own flags. Busy on the component side
// covers the time after Deactivate in which icons still animate back.
bool cTableCollectionComponent::IsBusyOrActive()
{
    return (cBasicNavComponent::flags & GUI::cGUIComponent::Busy) || cGUIComponentGroup::IsActive();
}

// Collects the visible entries, up to kMaxItems, asks the creator for a layout and trims the
// result to the icons available.
void cTableCollectionComponent::RebuildLayout()
{
    itemCount = 0;
    const Qd::s32 n = tableCatalogCount();
    for (Qd::s32 i = 0; i < n && itemCount < kMaxItems; ++i) {
        cTableInfoBase* t = tableCatalogGetAt(i);
        if (!t)
            continue;
        if (t->kind != tableKindHidden && t->kind != tableKindUnset) {
            cCollectionItem& item = items[itemCount++];
            item.tableId = t->tableId;
            // Group 255, which OnIconEvent treats as no group, becomes -1 in the signed byte.
            item.group = static_cast<Qd::s8>(t->groupId);
            item.iconTexture = &t->icon;
        }
        tableInfoRelease(t);
    }
    float size[2] = {0, 0};
    AreaSize(size);
    // An area without height counts as square, which avoids a division by zero.
    const float aspect = size[1] != 0 ? size[0] / size[1] : 1.0f;
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    const GUI::cGUIOrientation o = holder ? holder->GetOrientation() : GUI::cGUIOrientation{};
    // Without a creator both stay zero, and the grid then shows no cells.
    columns = rows = 0;
    if (creator) {
        creator->ComputeLayout(items, itemCount, aspect, o.display, o.user);
        columns = creator->GetColumns();
        rows = creator->GetRows();
    }
    // Never more cells than icons, and never more than the matrices kept.
    while (columns * rows > std::min(IconCount(), kMaxItems) && rows > 0)
        --rows;
    // Tables that no longer fit are dropped from the end. With 16 icons, a layout of 5 by 4
    // shrinks to 5 by 3, so of 20 tables 15 remain.
    if (columns * rows < itemCount)
        itemCount = columns * rows;
    PlaceCells();
}

// Stops all icons, including those about to be reused, and activates only the ones that have a
// cell. It then works out the geometry and finally fills the cells.
void cTableCollectionComponent::PlaceCells()
{
    for (Qd::s32 i = 0; i < IconCount(); ++i)
        Icon(i)->Stop();
    cGUIComponentGroup::flags |= cGUIComponentGroup::Active;
    const Qd::s32 C = columns, R = rows;
    visibleCount = C * R;
    for (Qd::s32 i = 0; i < visibleCount; ++i)
        Icon(i)->Activate();
    cellCount = 0;
    if (C <= 0 || R <= 0)
        return;
    float size[2] = {0, 0};
    AreaSize(size);
    const float W = size[0], H = size[1];
    // Cells are square, so the tighter direction decides. Four columns have three gaps between
    // them, which gives a side of (W - 3 * kGap) / 4 across.
    float s = std::min((W - kGap * float(C - 1)) / float(C), (H - kGap * float(R - 1)) / float(R));
    s = hundredths(s);
    cellSide = s;
    const float p = s + kGap;
    float iconWidth = 0;
    if (Qd::Fp::Transformable_MaxRectangle* r = Icon(0) ? Icon(0)->AutoNavRectangle() : nullptr) {
        float is[2];
        autoNavRectangleGeometry(r, nullptr, is);
        iconWidth = is[0];
    }
    // Icon 0 is measured for all cells, since the icons share one movie design. Without a usable
    // width the scale stays 1.
    const float k = iconWidth > 0 ? s / iconWidth : 1.0f;
    // Centre of the first cell, measured from the middle of the area. With three columns this is
    // -(s + kGap), one pitch to the left, before it is cut to hundredths. Rows start at the top
    // and go down, so y0 has the opposite sign.
    const float x0 = hundredths(s / 2 - (float(C) * s + kGap * float(C - 1)) / 2);
    const float y0 = hundredths((float(R) * s + kGap * float(R - 1)) / 2 - s / 2);
    for (Qd::s32 r = 0; r < R; ++r)
        for (Qd::s32 c = 0; c < C; ++c) {
            Qd::Matrix_float m;
            m.m[0][0] = m.m[1][1] = m.m[2][2] = k;
            m.m[3][0] = x0 + float(c) * p;
            m.m[3][1] = y0 - float(r) * p;
            m.m[3][2] = 0.0f;
            cells[cellCount] = m;
            cellCentre[cellCount][0] = m.m[3][0];
            cellCentre[cellCount][1] = m.m[3][1];
            ++cellCount;
        }
    // Half a pitch reaches half a gap past the outer cells, so the clip region is slightly larger
    // than the cells themselves.
    const float h = p / 2;
    const float fx = cellCentre[0][0], fy = cellCentre[0][1];
    const float lx = cellCentre[cellCount - 1][0], ly = cellCentre[cellCount - 1][1];
    const float corners[4][3] = {
        {fx - h - 0.01f, fy + h + 0.01f, 0}, {fx - h, fy + h, 0}, {lx + h, ly - h, 0}, {lx + h + 0.01f, ly - h - 0.01f, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            localCorners[i][j] = worldCorners[i][j] = corners[i][j];
    // Replaces the provisional world corners with real ones before the icons receive them.
    UpdateIconTransforms();
    for (Qd::s32 r = 0; r < R; ++r)
        for (Qd::s32 c = 0; c < C; ++c) {
            cCollectionIconComponent* icon = Icon(r * C + c);
            // The creator answers with an index into items. A negative index, or one past the
            // trimmed count, makes the cell empty.
            const Qd::s32 item = creator ? creator->GetCell(r, c) : -1;
            if (item >= 0 && item < itemCount) {
                const auto* shown = static_cast<const cCatalogueIcon*>(items[item].iconTexture);
                icon->ShowTable(items[item].tableId, nullptr, shown ? shown->engineTexture : nullptr, worldCorners);
            } else {
                icon->SetTable(-1, emptyTexture, worldCorners);
            }
        }
}

// Runs on each update while there are cells, so icons and clip corners follow the area when it
// moves. It starts from localCorners each time, so nothing accumulates.
void cTableCollectionComponent::UpdateIconTransforms()
{
    // The icons' movies stand alone: their root takes the cell in the area's world.
    Qd::Matrix_float areaWorld;
    autoNavRectangleGeometry(rectangleOf(iconArea), &areaWorld, nullptr);
    for (int i = 0; i < 4; ++i) {
        const Qd::Point3_float q =
            areaWorld.transformPoint(Qd::Point3_float(localCorners[i][0], localCorners[i][1], localCorners[i][2]));
        worldCorners[i][0] = q.x;
        worldCorners[i][1] = q.y;
        worldCorners[i][2] = q.z;
    }
    for (Qd::s32 i = 0; i < cellCount && i < IconCount(); ++i) {
        cCollectionIconComponent* icon = Icon(i);
        if (!icon->Node())
            continue;
        Qd::Matrix_float world;
        // The cell matrix comes first and the area's world second, so cell offsets are measured in
        // the area's own space.
        Qd::qdMatrixMultiply(world, cells[i], areaWorld);
        icon->owner.SetWorldTransform(world);
    }
}

// An inactive grid can ignore the change, because Activate rebuilds the layout anyway.
void cTableCollectionComponent::OnCatalogueChanged()
{
    if (!GUI::cGUIComponent::IsActive())
        return;
    RebuildLayout();
    // The rebuild stopped all icons and may have moved tables, so the old cell indices mean
    // nothing now.
    selectionCount = 0;
    FocusCurrentTable();
    if (group)
        group->Notify(Rebuilt, id);
}

void cTableCollectionComponent::FocusCurrentTable()
{
    if (!IsFocused())
        return;
    // This default is applied only when the grid has focus and no table has been chosen yet.
    if (guiCurrentTableId == -1 && !installedTables.empty())
        guiCurrentTableId = installedTables.front().tableId;
    for (Qd::s32 i = 0; i < visibleCount; ++i)
        if (Icon(i)->tableId == guiCurrentTableId && guiCurrentTableId != -1) {
            // Clearing first makes the next call a real change of focus even if the inner
            // controller still holds this node.
            inner.SetFocus(nullptr);
            inner.SetFocus(&Icon(i)->navigation);
            return;
        }
}

// The gentler variant: it keeps an existing focus and does not choose a table when none is
// current.
void cTableCollectionComponent::FocusCurrentTableIfNone()
{
    if (inner.focusedNode || !IsFocused())
        return;
    for (Qd::s32 i = 0; i < visibleCount; ++i)
        if (Icon(i)->tableId == guiCurrentTableId && guiCurrentTableId != -1) {
            inner.SetFocus(&Icon(i)->navigation);
            return;
        }
}

// Replaces the selection. g is a preview group or -1 for a single cell, and b is the focused cell
// or -1 to clear. If b is already selected nothing happens, so moving inside a group does not
// restart its animation.
void cTableCollectionComponent::SelectGroup(Qd::s32 g, Qd::s32 b)
{
    for (Qd::s32 i = 0; i < selectionCount; ++i)
        if (selection[i] == b)
            return;
    const Qd::s32 n = selectionCount;
    for (Qd::s32 i = 0; i < n; ++i) {
        cCollectionIconComponent* icon = Icon(selection[i]);
        if (!icon)
            continue;
        icon->flags |= Focusable;
        // Cleared directly rather than through OnFocusLost, whose event would lead back into this
        // method.
        icon->flags &= ~Focused;
        // The cells return in reverse order: four of them wait 9, 6, 3 and 0 steps, so the last
        // one selected goes first.
        icon->stepCounter = static_cast<Qd::s8>((n - i - 1) * 3);
        icon->priorityRank = static_cast<Qd::s16>(n - i);
        icon->state = cCollectionIconComponent::Waiting;
        icon->Update(0.0f);
    }
    selectionCount = 0;
    // The Cleared event goes out even if nothing was selected, so listeners must accept repeats.
    if (b == -1) {
        if (group)
            group->Notify(Cleared, id);
        return;
    }
    if (g == -1) {
        selection[selectionCount++] = b;
    } else {
        // A group spread over more cells keeps its first four.
        for (Qd::s32 cell = 0; cell < visibleCount && selectionCount < kMaxSelection; ++cell) {
            cTableInfoBase* t = findTable(Icon(cell)->tableId);
            if (t && t->IsPreviewKind() && Qd::s32(t->groupId) == g)
                selection[selectionCount++] = cell;
            if (t)
                tableInfoRelease(t);
        }
    }
    // A second pass, because each cell needs the final size of the selection for its frame and
    // rank.
    for (Qd::s32 i = 0; i < selectionCount; ++i)
        Icon(selection[i])->SetSelected(i, selectionCount);
    if (selectionCount > 0 && group)
        group->Notify(Selected, id);
}

void cTableCollectionComponent::OnIconEvent(Qd::s32 kind, Qd::s32 iconId)
{
    cCollectionIconComponent* icon = Icon(iconId);
    if (!icon)
        return;
    if (kind == 0) {
        // A group member can carry Focused without being the inner controller's node; the click
        // moves the real focus to it.
        if (icon->IsFocused())
            inner.SetFocus(&icon->navigation);
        // Clicks pass on the icon's id, while the grid's other events carry the grid's own id.
        if (group)
            group->Notify(IconClicked, iconId);
        return;
    }
    if (kind == 1) {
        Qd::s32 g = -1;
        if (cTableInfoBase* t = findTable(icon->tableId)) {
            // Only previews with a real group select together; otherwise g stays -1 and the cell
            // is selected alone.
            if (t->IsPreviewKind() && t->groupId != 255)
                g = t->groupId;
            tableInfoRelease(t);
        }
        // Set before SelectGroup, so a listener to the Selected event can already ask for the new
        // table.
        currentIconId = iconId;
        SelectGroup(g, iconId);
        // Focusing an icon also brings the grid itself into focus in the outer controller.
        if (!navigation.IsFocused() && navigation.controller)
            navigation.controller->SetFocus(&navigation);
        if (group)
            group->Notify(FocusChanged, id);
        return;
    }
    // What remains is a lost focus. It clears the selection only if the icon belongs to it, so a
    // late event from another cell does no harm.
    for (Qd::s32 i = 0; i < selectionCount; ++i)
        if (selection[i] == iconId) {
            SelectGroup(-1, -1);
            return;
        }
}

void cTableCollectionComponent::Activate()
{
    cGUIComponentGroup::Activate();
    currentIconId = -1;
    selectionCount = 0;
    // The old focus is dropped before the rebuild stops and reassigns the icons.
    inner.SetFocus(nullptr);
    RebuildLayout();
    FocusCurrentTableIfNone();
    inner.active = 1;
    touch.Enable();
    FocusCurrentTable();
    // Set last: until then OnCatalogueChanged returns at once, so a catalogue change cannot start
    // a second rebuild in the middle of this one.
    cBasicNavComponent::flags |= GUI::cGUIComponent::Active;
}

void cTableCollectionComponent::Update(float dt)
{
    // Done before the group's update, so the icons clip against this frame's corners.
    if (cellCount > 0)
        UpdateIconTransforms();
    cGUIComponentGroup::Update(dt);
    // Ends the closing phase that Deactivate began, once the group is no longer busy.
    if (!(cGUIComponentGroup::flags & cGUIComponentGroup::Busy) && !GUI::cGUIComponent::IsActive())
        cBasicNavComponent::flags &= ~GUI::cGUIComponent::Busy;
}

void cTableCollectionComponent::Deactivate()
{
    // Busy replaces Active in one step, so the grid does not look finished while its icons still
    // animate back.
    cBasicNavComponent::flags = (cBasicNavComponent::flags & ~GUI::cGUIComponent::Active) | GUI::cGUIComponent::Busy;
    cGUIComponentGroup::Deactivate();
    touch.Disable();
    OnFocusLost();
    SelectGroup(-1, -1);
}

// The immediate counterpart of Deactivate: focus and selection are released while the icons are
// still running, then everything stops and Busy is cleared without waiting.
void cTableCollectionComponent::Stop()
{
    OnFocusLost();
    SelectGroup(-1, -1);
    cGUIComponentGroup::Stop();
    touch.Disable();
    selectionCount = 0;
    cBasicNavComponent::flags &= ~(GUI::cGUIComponent::Active | GUI::cGUIComponent::Busy);
}

bool cTableCollectionComponent::HandleKey(const GUI::sGUIKeyEvent& event) { return inner.HandleKey(event); }

void cTableCollectionComponent::OnFocusGained()
{
    cBasicNavComponent::flags |= Focused;
    // A selection that is still there only gets its effects back; otherwise the current table's
    // cell takes the focus.
    if (selectionCount > 0) {
        for (Qd::s32 i = 0; i < selectionCount; ++i)
            Icon(selection[i])->ResumeEffects();
    } else {
        FocusCurrentTableIfNone();
    }
}

void cTableCollectionComponent::OnFocusLost()
{
    cBasicNavComponent::flags &= ~Focused;
    // The focused icon answers with a focus-lost event, which clears the selection through
    // OnIconEvent.
    inner.SetFocus(nullptr);
}

bool cTableCollectionComponent::HitTest(const GUI::sGUITouchEvent& event)
{
    if (!iconArea.node || !(event.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    const Qd::Point3_float o(event.origin[0], event.origin[1], event.origin[2]);
    const Qd::Point3_float d(event.direction[0], event.direction[1], event.direction[2]);
    return iconArea.RayHitDistance(o, d) < 1.5f;
}

void cTableCollectionComponent::CollectTouchHandlers(GUI::cGUITouchHandlerList& list)
{
    // Icons without a cell are passed on too; Stop has already disabled their touch handling.
    for (Qd::s32 i = 0; i < IconCount(); ++i)
        Icon(i)->CollectTouchHandlers(list);
}

void cTableCollectionComponent::CollectIconMembers(sTEVAutoNavList& list, bool includeFocused)
{
    for (Qd::s32 i = 0; i < visibleCount && i < IconCount(); ++i) {
        cCollectionIconComponent* icon = Icon(i);
        // Both bits must be set, so an icon that is active but not focusable is left out as well.
        if ((icon->flags & (Focusable | GUI::cGUIComponent::Active)) != (Focusable | GUI::cGUIComponent::Active))
            continue;
        // The members of a selected group all carry Focused, so leaving focused icons out lets
        // navigation step out of the group as a whole.
        if (!includeFocused && icon->IsFocused())
            continue;
        list.Add(&icon->autoNav);
    }
}

void cTableCollectionComponent::SetFocusedIcon(GUI::cGUINavigationNode* node)
{
    // Tested before the focus moves, since afterwards the node would always match. Entering the
    // grid makes the sound even if the node is the same.
    if (!IsFocused() || inner.focusedNode != node)
        GUI::guiPlayComponentSound(GUI::kSoundNavigateWord);
    inner.SetFocus(node);
}

// Finds the icon from which navigation leaves the selection. Vertical moves start at the current
// icon; sideways, a selection of cells 4, 5, 6 gives 4 for dx = -1 and 6 for dx = 1. The result is
// null if that icon is not focused.
cTEVAutoNavInterfaceBase* cTableCollectionComponent::GetEdgeIconMember(float dx, float dy)
{
    cCollectionIconComponent* icon = nullptr;
    if (dy > 0.5f || dy < -0.5f)
        icon = Icon(currentIconId);
    else if (selectionCount > 0)
        icon = Icon(dx < -0.5f ? selection[0] : selection[selectionCount - 1]);
    return icon && icon->IsFocused() ? &icon->autoNav : nullptr;
}
