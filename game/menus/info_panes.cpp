/*
 * Fills the info panes with the focused table's icon and texts, the next score to beat on its
 * friends' leaderboard, and the friends' king. The challenge and king panes run a step machine in
 * UpdateForTable: Start looks for data, the result becomes a kind, and SetKind stores it and has
 * OnOpened rewrite the texts while the content is visible. Avatars may become ready later, so
 * avatarPending marks work that UpdateAvatar finishes on a following call. Newer data, a sign-out
 * or coming back online calls Reset, which puts the machine back at Start.
 */
#include "game/menus/info_panes.h"

#include "engine/material/effect_material.h"
#include "game/meta/avatar_textures.h"
#include "game/meta/friends_king.h"
#include "gui/components/chooser.h"
#include "gui/components/label.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "table/catalogue/table_catalogue.h"
#include "table/util/text_format.h"

#include <algorithm>
#include <cstring>

using Qd::PureString;
using Qd::s32;
using Qd::s64;

namespace {

using GUI::text;

// Borrows the string's storage without copying it, so the string must outlive every use of the
// view.
Qd::PureUcs2 view(const std::u16string& s)
{
    return Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(s.data()), static_cast<s32>(s.size()));
}

// Makes a copy that stays valid after the source is gone; a null or empty view gives an empty
// string.
std::u16string own(Qd::PureUcs2 s)
{
    return s.data && s.length > 0 ? std::u16string(reinterpret_cast<const char16_t*>(s.data), static_cast<size_t>(s.length))
                                  : std::u16string();
}

// A score with digit groups, without the switch to millions.
std::u16string scoreText(s64 score)
{
    // The largest s64 as the limit is what keeps every score in full digits. The length comes from
    // out.count, so no terminator is needed in the buffer.
    Qd::u16 buffer[Qd::kScoreTextCapacity];
    Qd::StaticArrayBase<Qd::u16> out(buffer, Qd::kScoreTextCapacity);
    Qd::textFormatScore(score, out, 0x7FFFFFFFFFFFFFFFLL);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(out.count));
}

// The length is capped at kNameUnits, the size of a stored name, so a larger reported length
// cannot make the copy read past that many units.
std::u16string nameOf(const Qd::u16* units, Qd::u32 length)
{
    const Qd::u32 n = std::min<Qd::u32>(length, FriendsLBInfoHolder::FriendLBEntry::kNameUnits);
    return std::u16string(reinterpret_cast<const char16_t*>(units), n);
}

// Null for an unbound node and for a node that is not a plane, so callers can test one pointer
// before the cast result is used.
cGUIQDPlaneNode* planeOf(const cGUIQDMovieNodeOwner& o)
{
    return o.IsBound() && o.node->kind == cGUIQDMovieNode::kPlaneKind ? static_cast<cGUIQDPlaneNode*>(o.node) : nullptr;
}

// Does nothing when the owner has no plane, which lets teardown paths call it whether or not the
// nodes were found.
void revert(const cGUIQDMovieNodeOwner& o)
{
    if (cGUIQDPlaneNode* p = planeOf(o))
        p->ResetTexture(false);
}

// The icon of a catalogue entry: an installed table's record icon, else
// the entry's own.
Qd::Texture* entryIcon(cTableInfoBase* entry)
{
    if (!entry)
        return nullptr;
    // An installed table that is missing from the installed list gets no icon at all; it does not
    // fall back to the entry's own. The result is a borrowed pointer, so the caller must take its
    // hold on the texture before it releases the entry.
    if (entry->IsInstalled()) {
        const s32 listed = tableListIndexOf(entry->tableId);
        return listed >= 0 ? installedTables[static_cast<size_t>(listed)].iconTexture : nullptr;
    }
    return entry->icon.engineTexture;
}

void registerDescription(tClassRTI& rti) { cMETROInfoPane::RegisterPaneRTI(rti); }
tClassRTI g_descriptionRti("cDescriptionPane", registerDescription, rtiCreate<cDescriptionPane>,
                           rtiDestroy<cDescriptionPane>);

void registerAvatar(tClassRTI& rti)
{
    cMETROInfoPane::RegisterPaneRTI(rti);
    cAvatarBasePane::RegisterProperties(rti);
}
tClassRTI g_avatarRti("cAvatarBasePane", registerAvatar, rtiCreate<cAvatarBasePane>, rtiDestroy<cAvatarBasePane>);

// Besides naming the avatar class as parent, this runs its whole registration again on the
// challenge class's own RTI, so AvatarType and the pane interfaces are entered there directly. The
// king pane does the same.
void registerChallenge(tClassRTI& rti)
{
    rti.AddParent(&g_avatarRti);
    registerAvatar(rti);
}
tClassRTI g_challengeRti("cChallengePane", registerChallenge, rtiCreate<cChallengePane>, rtiDestroy<cChallengePane>);

void registerKing(tClassRTI& rti)
{
    rti.AddParent(&g_avatarRti);
    registerAvatar(rti);
}
tClassRTI g_kingRti("cDevezezKingPane", registerKing, rtiCreate<cDevezezKingPane>, rtiDestroy<cDevezezKingPane>);

} // namespace

// ---- Description pane.

cClassRTIBase* cDescriptionPane::GetStaticClassRTI() { return &g_descriptionRti; }
cClassRTIBase* cDescriptionPane::GetClassRTI() const { return &g_descriptionRti; }

cDescriptionPane::cDescriptionPane()
{
    // Removing before adding keeps one registration per object address, so a change calls the
    // handler once. The catalogue holds a raw pointer to the pane, which is why the destructor has
    // to remove it again.
    tableCatalog().changed.RemoveHandler(this);
    tableCatalog().changed.PushHandler(this, &cDescriptionPane::OnCatalogueChanged);
}

cDescriptionPane::~cDescriptionPane()
{
    tableCatalog().changed.RemoveHandler(this);
    tableIcon.Release();
    for (cGUIQDMovieNodeOwner* o : {&iconContent, &tableName, &description, &icon, &alterIcon})
        o->Unbind();
}

// Static because the event passes the pane back as an untyped pointer. An inactive pane can skip
// the change: OnEntered rebuilds the icon, and OnOpened reads the texts again when the content
// opens.
void cDescriptionPane::OnCatalogueChanged(void* self)
{
    auto* p = static_cast<cDescriptionPane*>(self);
    if (!p->IsScreenActive())
        return;
    p->UpdateIcon();
    if (p->IsOpen())
        p->OnOpened();
}

void cDescriptionPane::BindNodes()
{
    cMETROInfoPane::BindNodes();
    cGUIQDMovie* m = CurrentMovie();
    // The icon nodes hang under IconContent and the two texts under the content node bound by the
    // base class, so the base must bind first. If a parent is not bound, null is passed for its
    // children and the later plane and text lookups skip them.
    iconContent.BindPath(m, text("Root.IconContent"));
    tableName.Bind(m, content.IsBound() ? content.FindChild(text("TableName")) : nullptr);
    description.Bind(m, content.IsBound() ? content.FindChild(text("Description")) : nullptr);
    icon.Bind(m, iconContent.IsBound() ? iconContent.FindChild(text("Icon")) : nullptr);
    alterIcon.Bind(m, iconContent.IsBound() ? iconContent.FindChild(text("AlterIcon")) : nullptr);
}

void cDescriptionPane::OnEntered()
{
    cMETROInfoPane::OnEntered();
    UpdateIcon();
}

void cDescriptionPane::OnLeft()
{
    // The plane was given the address of tableIcon, so it goes back to its own texture before
    // tableIcon is released below.
    if (IsMovieActive() && iconContent.IsBound() && iconContent.node->IsShown())
        revert(icon);
    tableIcon.Release();
    cMETROInfoPane::OnLeft();
}

void cDescriptionPane::UpdateForTable(bool, s32 id, s32)
{
    // The layer calls this every step, so the catalogue lookup and text work run only when the
    // table id changes.
    if (id == tableId)
        return;
    tableId = id;
    UpdateIcon();
    if (IsOpen())
        OnOpened();
}

void cDescriptionPane::UpdateIcon()
{
    paneShowIf(iconContent, true);
    // The order matters: the plane lets go of tableIcon first, then tableIcon is emptied, and only
    // then is the new icon looked up. With no table or no icon the plane simply stays on its own
    // texture.
    revert(icon);
    tableIcon.Release();
    cTableInfoBase* entry = tableId >= 0 ? tableCatalogFindById(tableId) : nullptr;
    if (Qd::Texture* t = entryIcon(entry)) {
        // The texture pointer may belong to the catalogue entry, so it is acquired here, before
        // the entry is released further down.
        tableIcon.SetEngineTexture(t);
        tableIcon.Acquire();
        if (cGUIQDPlaneNode* p = planeOf(icon))
            p->SetTexture(&tableIcon);
    }
    if (entry)
        tableInfoRelease(entry);
    if (alterIcon.IsBound() && alterIcon.IsActive())
        alterIcon.Hide();
}

// Also serves as a refresh while the pane is already open, after a table or catalogue change.
void cDescriptionPane::OnOpened()
{
    cMETROInfoPane::OnOpened();
    cTableInfoBase* entry = tableId >= 0 ? tableCatalogFindById(tableId) : nullptr;
    cGUIQDTextNode* n = guiNodeTextNode(tableName);
    const s32 v = entry && n ? n->VAlign : 1;
    const s32 h = entry && n ? n->HAlign : 4;
    // The two local strings own the characters that the views below point to, so they must live
    // until both SetText calls are done. Without an entry they are empty, which clears the
    // previous table's texts.
    const Qd::Ucs2 name = entry ? entry->GetName() : Qd::Ucs2();
    const Qd::Ucs2 desc = entry ? entry->GetDescription() : Qd::Ucs2();
    if (cRenderableTextObject* t = guiNodeTextObject(tableName))
        t->SetText(name.view(), v, h);
    if (cRenderableTextObject* t = guiNodeTextObject(description))
        t->SetText(desc.view(), v, h);
    if (entry)
        tableInfoRelease(entry);
}

void cDescriptionPane::SetContentAlpha(float a)
{
    guiSetTextAlpha(tableName, a);
    guiSetTextAlpha(description, a);
}

// ---- The avatar panes' base.

cClassRTIBase* cAvatarBasePane::GetStaticClassRTI() { return &g_avatarRti; }
cClassRTIBase* cAvatarBasePane::GetClassRTI() const { return &g_avatarRti; }

void cAvatarBasePane::RegisterProperties(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cAvatarBasePane, short>("AvatarType", &cAvatarBasePane::AvatarType));
}

cAvatarBasePane::cAvatarBasePane() = default;

cAvatarBasePane::~cAvatarBasePane()
{
    avatar.Release();
    for (cGUIQDMovieNodeOwner* o : {&icon, &iconText, &iconName, &avatarBG, &avatarIcon, &avatarBlack})
        o->Unbind();
}

void cAvatarBasePane::CheckSignOut()
{
    // Polled every update: the panes hold no subscription that could outlive
    // the player manager.
    const bool signedIn = friendsCurrentPlayer().signedIn;
    // Only the change from signed in to signed out is reported, as the value 2 that the subclasses
    // answer with Reset. Signing in is picked up through the online flag instead, in their Offline
    // step.
    if (wasSignedIn && !signedIn)
        OnLoginStateChanged(2);
    wasSignedIn = signedIn ? 1 : 0;
}

void cAvatarBasePane::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* m = CurrentMovie();
    // Without a group or a movie no labels are made, which is why each use of the label pointers
    // tests them first.
    if (!group || !m)
        return;
    topText = new cSimpleLabelComponent(group, m, text("Root.Content.TopText"), 0, false);
    bottomText = new cSimpleLabelComponent(group, m, text("Root.Content.BottomText"), 1, false);
    centerText = new cSimpleLabelComponent(group, m, text("Root.Content.CenterText"), 2, false);
}

void cAvatarBasePane::BindNodes()
{
    cMETROInfoPane::BindNodes();
    cGUIQDMovie* m = CurrentMovie();
    icon.BindPath(m, text("Root.IconContent.Icon"));
    iconText.BindPath(m, text("Root.IconContent.Text"));
    iconName.BindPath(m, text("Root.IconContent.Name"));
    avatarBG.Bind(m, content.IsBound() ? content.FindChild(text("AvatarBG")) : nullptr);
    avatarIcon.Bind(m, content.IsBound() ? content.FindChild(text("AvatarIcon")) : nullptr);
    avatarBlack.Bind(m, content.IsBound() ? content.FindChild(text("AvatarBlack")) : nullptr);
}

// Clearing contentVisible stops a later SetKind from rewriting the content of a pane that has
// left. The avatar itself is kept, so OnEntered can show it again without a new request.
void cAvatarBasePane::OnLeft()
{
    revert(icon);
    contentVisible = 0;
    cMETROInfoPane::OnLeft();
}

void cAvatarBasePane::OnClosed()
{
    HideAvatar(true);
    cMETROInfoPane::OnClosed();
    contentVisible = 0;
}

void cAvatarBasePane::SetContentAlpha(float a)
{
    // Callers may pass the same value repeatedly; the last one is remembered so that the labels
    // and planes are touched only on a real change.
    if (a == alpha)
        return;
    alpha = a;
    for (cSimpleLabelComponent* l : {topText, bottomText, centerText})
        if (l)
            guiSetTextAlpha(l->owner, a);
    for (cGUIQDMovieNodeOwner* o : {&avatarBG, &avatarIcon, &avatarBlack})
        paneSetPlaneAlpha(*o, a);
}

// Drops the previous avatar and starts on the new one. The pending flag is set even when no
// texture data was found, so UpdateAvatar keeps the planes on their own textures until an avatar
// is ready.
void cAvatarBasePane::RequestAvatar(const PlatformLib::OnlineID& id)
{
    avatar.Release();
    if (TextureManager* t = TextureManager::Instance()) {
        if (cGUIQDTextureData* d = t->GetAvatarTexture(id, AvatarType)) {
            avatar.SetData(d);
            // Gives back the reference that GetAvatarTexture returned, now that avatar has been
            // handed the data.
            d->Release();
        }
    }
    avatarPending = 1;
}

void cAvatarBasePane::ReleaseAvatar() { avatar.Release(); }

void cAvatarBasePane::ShowAvatar()
{
    paneShowIf(avatarIcon, true);
    paneShowIf(avatarBlack, false);
    paneShowIf(avatarBG, true);
    // An avatar that is not ready leaves the node visible with its current texture; the flag makes
    // UpdateAvatar put the picture in later.
    if (!avatar.IsReady()) {
        avatarPending = 1;
        return;
    }
    if (cGUIQDPlaneNode* p = planeOf(avatarIcon))
        p->SetTexture(&avatar);
}

// With rev set, the avatar plane also returns to its own texture, so it no longer refers to avatar
// when it is next shown.
void cAvatarBasePane::HideAvatar(bool rev)
{
    if (rev)
        revert(avatarIcon);
    for (cGUIQDMovieNodeOwner* o : {&avatarIcon, &avatarBlack, &avatarBG})
        if (o->IsBound() && o->IsActive())
            o->Hide();
}

// Polls until the avatar is ready, then sets it once and clears the flag. If the content is closed
// at that moment only the collapsed icon gets the texture; the content plane gets it from
// ShowAvatar when the pane opens.
void cAvatarBasePane::UpdateAvatar()
{
    if (!avatarPending)
        return;
    if (!avatar.IsReady()) {
        if (contentVisible)
            revert(avatarIcon);
        revert(icon);
        return;
    }
    if (contentVisible)
        if (cGUIQDPlaneNode* p = planeOf(avatarIcon))
            p->SetTexture(&avatar);
    if (cGUIQDPlaneNode* p = planeOf(icon))
        p->SetTexture(&avatar);
    avatarPending = 0;
}

// The centre text and the top and bottom pair exclude each other: setting one blanks the other, so
// a change of kind leaves no old message behind. SetTopBottomTexts does the reverse.
void cAvatarBasePane::SetCenterText(const char* id)
{
    if (centerText)
        centerText->SetTextId(text(id));
    if (topText)
        topText->SetText(Qd::PureUcs2());
    if (bottomText)
        bottomText->SetText(Qd::PureUcs2());
}

void cAvatarBasePane::SetTopBottomTexts(const std::u16string& top, const std::u16string& bottom)
{
    if (topText)
        topText->SetText(view(top));
    if (bottomText)
        bottomText->SetText(view(bottom));
    if (centerText)
        centerText->SetText(Qd::PureUcs2());
}

void cAvatarBasePane::SetNameText(const std::u16string& name)
{
    cGUIQDTextNode* n = guiNodeTextNode(iconName);
    if (cRenderableTextObject* t = guiNodeTextObject(iconName)) {
        // The node's authored size wins when it is positive, else the text object's current size
        // is used. The second size passed is capped at 10 but never exceeds the first: 18 gives 18
        // and 10, while 8 gives 8 and 8.
        const float size = n && n->FontSize > 0.0f ? n->FontSize : t->fontSize;
        t->SetTextSingleLine(view(name), n ? n->VAlign : 2, n ? n->HAlign : 2, size, std::min(size, 10.0f), true, false);
    }
}

void cAvatarBasePane::RevertIcons()
{
    revert(icon);
    revert(avatarIcon);
    if (IsMovieActive())
        for (cGUIQDMovieNodeOwner* o : {&avatarIcon, &avatarBlack, &avatarBG})
            if (o->IsBound() && o->IsActive())
                o->Hide();
    // Released last, after both planes have been put back on their own textures.
    avatar.Release();
}

// ---- The challenge pane.

cClassRTIBase* cChallengePane::GetStaticClassRTI() { return &g_challengeRti; }
cClassRTIBase* cChallengePane::GetClassRTI() const { return &g_challengeRti; }

void cChallengePane::OnSetup()
{
    cMETROInfoPane::OnSetup();
    avatarPending = 0;
    Reset();
    // Takes the present sign-in state as the starting point, so that the first CheckSignOut does
    // not report a sign-out left over from an earlier setup.
    wasSignedIn = friendsCurrentPlayer().signedIn ? 1 : 0;
}

void cChallengePane::OnLoginStateChanged(s32 k)
{
    if (k == 2)
        Reset();
}

// Setting tableId to -1 makes the next UpdateForTable treat the focused table as new and read its
// leaderboard id again. The kind is left alone, so the message on screen stays until the next
// SetKind.
void cChallengePane::Reset()
{
    step = Start;
    tableId = -1;
    leaderboardId = -1;
    node = FriendsLBInfoHolder::NodeRef();
    dataTime = 0.0f;
    avatarPending = 0;
    RevertIcons();
}

// The kind is stored even while no movie is active; OnEntered then applies it with force. Force is
// also needed when the kind stays the same but the name, score or avatar behind it has changed.
void cChallengePane::SetKind(Qd::u8 k, bool force)
{
    if (k == kind && !force)
        return;
    kind = k;
    if (IsMovieActive()) {
        if (kind == FriendToBeat) {
            SetNameText(challengerName);
            avatarPending = 1;
        } else if (kind == PlayerLeads) {
            SetNameText(friendsCurrentPlayer().name);
            avatarPending = 1;
        } else {
            SetNameText(std::u16string());
        }
    }
    if (contentVisible)
        OnOpened();
}

void cChallengePane::OnEntered()
{
    cMETROInfoPane::OnEntered();
    // Asks for the board again with the kOpenAge limit. If the node's time has moved past
    // dataTime, the Shown step starts over with the new data.
    if (step == Shown && node)
        if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance())
            node = h->GetBoard(node->boardId, kOpenAge);
    SetKind(kind, true);
    UpdateAvatar();
}

// Picks the record just above the player's and returns the matching kind, filling the challenger
// fields on the way. It relies on the records being ordered from the highest score down.
Qd::u8 cChallengePane::ChooseChallenger(const FriendsLBInfoHolder::FriendLBData& d)
{
    const s32 count = std::clamp(d.count, 0, FriendsLBInfoHolder::kMaxRecords);
    // An own index outside the records, or an own score of 0, counts as having no rank.
    s32 self = d.ownIndex >= 0 && d.ownIndex < count ? d.ownIndex : -1;
    if (self >= 0 && d.records[self].score == 0)
        self = -1;
    s32 challenger = -1;
    s64 playerScore = 0;
    // An unranked player is set against the lowest positive score. With scores 900, 500 and 0 the
    // loop stops at n = 2, so the challenger is record 1 and 500 points are needed.
    if (self < 0) {
        s32 n = 0;
        while (n < count && d.records[n].score > 0)
            ++n;
        if (n == 0)
            return NotRanked;
        challenger = n - 1;
    } else if (self > 0) {
        // A ranked player faces the record directly above: at index 1 with 500 points below a 900,
        // the difference is 400.
        challenger = self - 1;
        playerScore = d.records[self].score;
    } else {
        if (count < 2)
            return NoFriends;
        // The player is first, so the challenger fields take the player's own record; the leading
        // message and avatar are then built from it.
        const FriendsLBInfoHolder::FriendLBEntry& me = d.records[0];
        challengerId = me.id;
        challengerName = nameOf(me.name, me.nameLength);
        challengerScore = me.score;
        pointsNeeded = 0;
        return PlayerLeads;
    }
    const FriendsLBInfoHolder::FriendLBEntry& c = d.records[challenger];
    challengerId = c.id;
    challengerName = nameOf(c.name, c.nameLength);
    challengerScore = c.score;
    pointsNeeded = c.score - playerScore;
    // A tie would give 0, but it still takes one more point to pass the friend.
    if (pointsNeeded <= 0)
        pointsNeeded = 1;
    return FriendToBeat;
}

// Advances the step machine. Several cases fall through on purpose, so data that is already there
// goes from Start to Shown in a single call.
void cChallengePane::UpdateForTable(bool online, s32 id, s32 index)
{
    CheckSignOut();
    // An index of -1 means the table is not in the catalogue; the pane then keeps the table it
    // had.
    if (id != tableId && index != -1) {
        Reset();
        tableId = id;
        if (cTableInfoBase* entry = tableCatalogGetAt(index)) {
            leaderboardId = entry->allTimeLeaderboardId;
            // Entries below tableKindPreview get the unranked message and a step the switch
            // ignores, so nothing is requested until the table changes or the online state does.
            if (entry->kind < tableKindPreview) {
                SetKind(NotRanked, false);
                step = NotPlayable;
            }
            tableInfoRelease(entry);
        }
    }
    // Overrides whatever step was reached, including NotPlayable. Coming back online therefore
    // runs Reset and works the table out afresh.
    if (!online)
        step = Offline;
    switch (step) {
    case Start: {
        // Without a leaderboard id nothing is requested and the step stays at Start.
        if (leaderboardId < 0)
            return;
        FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance();
        node = h ? h->GetBoard(leaderboardId, kFirstAge) : FriendsLBInfoHolder::NodeRef();
        if ((!node || !node->data) && kind != Loading)
            SetKind(Loading, false);
        step = WaitData;
        [[fallthrough]];
    }
    case WaitData: {
        // The node can exist before its data does; the same node is checked again on each call
        // until the data arrives.
        if (!node || !node->data)
            return;
        // Remembers the age of the data the choice is based on; a later node time means the choice
        // is out of date.
        dataTime = node->time;
        const Qd::u8 chosen = ChooseChallenger(*node->data);
        if (IsScreenActive())
            SetKind(chosen, true);
        else
            kind = chosen;
        [[fallthrough]];
    }
    case Chosen:
        if (node && node->time > dataTime) {
            Reset();
            return;
        }
        // The avatar is requested before the forced SetKind below, because that call may run
        // OnOpened and ShowAvatar, which have to work with the new avatar and not the one Reset
        // released.
        if (kind == FriendToBeat || kind == PlayerLeads)
            RequestAvatar(challengerId);
        step = Shown;
        SetKind(kind, true);
        UpdateAvatar();
        break;
    case Offline:
        if (online) {
            Reset();
            SetKind(Loading, false);
        } else {
            // Not forced, so the repeated calls while offline change nothing unless the sign-in
            // state does.
            SetKind(friendsCurrentPlayer().signedIn ? Restricted : SignedOut, false);
        }
        break;
    case Shown:
        UpdateAvatar();
        if (node && node->time > dataTime) {
            Reset();
            // Reset has cleared the table, so this call takes the new-table path and shows the new
            // data in the same step. It does not recurse further, since dataTime is then set from
            // the node's present time.
            UpdateForTable(online, id, index);
        } else if (contentVisible && node) {
            if (FriendsLBInfoHolder* h = FriendsLBInfoHolder::Instance())
                node = h->GetBoard(node->boardId, kOpenAge);
        }
        break;
    default:
        break;
    }
}

void cChallengePane::OnOpened()
{
    // Set before the texts are filled, so that UpdateAvatar and SetKind treat the content as
    // visible from here on. SetKind also calls this method to refresh a pane that is already open.
    contentVisible = 1;
    cMETROInfoPane::OnOpened();
    std::u16string tableTitle;
    if (cTableInfoBase* entry = tableId >= 0 ? tableCatalogFindById(tableId) : nullptr) {
        // The title is copied because the entry is released on the next line, while the formatting
        // below still needs it.
        tableTitle = own(entry->GetName().view());
        tableInfoRelease(entry);
    }
    switch (kind) {
    case NoFriends:
        SetCenterText("LBNOFRIENDS");
        HideAvatar(true);
        break;
    case FriendToBeat: {
        const std::u16string top[] = {challengerName, scoreText(challengerScore), tableTitle};
        const std::u16string bottom[] = {challengerName, scoreText(pointsNeeded)};
        SetTopBottomTexts(infoPaneFormat("CHALLENGER_NEED_SCORE_01", top, 3),
                          infoPaneFormat("CHALLENGER_NEED_SCORE", bottom, 2));
        ShowAvatar();
        break;
    }
    case PlayerLeads: {
        const std::u16string top[] = {scoreText(challengerScore), tableTitle};
        SetTopBottomTexts(infoPaneFormat("CHALLENGER_NEED_SCORE_02", top, 2), std::u16string());
        ShowAvatar();
        break;
    }
    case NotRanked:
        SetCenterText("CHALLENGER_NOT_RANKED_YET");
        SetNameText(std::u16string());
        HideAvatar(true);
        break;
    case SignedOut:
        SetCenterText("MSGBOX_SIGNIN");
        HideAvatar(true);
        break;
    case Restricted:
        SetCenterText("SYS_ONLINE_PARENT");
        HideAvatar(true);
        break;
    default:
        SetCenterText("LOADING");
        HideAvatar(true);
        break;
    }
}

// ---- The king pane.

cClassRTIBase* cDevezezKingPane::GetStaticClassRTI() { return &g_kingRti; }
cClassRTIBase* cDevezezKingPane::GetClassRTI() const { return &g_kingRti; }

void cDevezezKingPane::OnSetup()
{
    cMETROInfoPane::OnSetup();
    avatarPending = 0;
    Reset();
    wasSignedIn = friendsCurrentPlayer().signedIn ? 1 : 0;
}

void cDevezezKingPane::OnLoginStateChanged(s32 k)
{
    if (k == 2)
        Reset();
}

// Keeps the kind and the king's data, so the old message stays up until Start finds a new result.
void cDevezezKingPane::Reset()
{
    step = Start;
    avatarPending = 0;
    RevertIcons();
}

void cDevezezKingPane::SetKind(Qd::u8 k, bool force)
{
    if (k == kind && !force)
        return;
    kind = k;
    if (IsMovieActive()) {
        // Both kinds read kingName, so UpdateForTable has to fill it before it calls SetKind.
        if (kind == FriendToBeat || kind == PlayerLeads) {
            SetNameText(kingName);
            avatarPending = 1;
        } else {
            SetNameText(std::u16string());
        }
    }
    if (contentVisible)
        OnOpened();
}

void cDevezezKingPane::OnEntered()
{
    cMETROInfoPane::OnEntered();
    SetKind(kind, true);
    UpdateAvatar();
}

// The king does not depend on the focused table: the id and index are only handed on to the
// repeated call below.
void cDevezezKingPane::UpdateForTable(bool online, s32 id, s32 index)
{
    CheckSignOut();
    if (!online)
        step = Offline;
    switch (step) {
    case Start: {
        DevezezKingInfoHolder* h = DevezezKingInfoHolder::Instance();
        // The step stays at Start while the holder is missing or loading, so each call asks again.
        if (!h || h->kind == DevezezKingInfoHolder::Loading) {
            SetKind(Loading, false);
            return;
        }
        Qd::u8 chosen = Loading;
        switch (h->kind) {
        case DevezezKingInfoHolder::Off:
            chosen = Restricted;
            break;
        case DevezezKingInfoHolder::OnlineRestrictedKind:
            chosen = SignedOut;
            break;
        case DevezezKingInfoHolder::NoKing:
            chosen = NotRanked;
            break;
        case DevezezKingInfoHolder::PlayerAlone:
            chosen = NoFriends;
            break;
        case DevezezKingInfoHolder::FriendKing: {
            const FriendsLBInfoHolder::FriendLBData* d = h->node ? h->node->data.Get() : nullptr;
            // The king is known but the board data is not; leaving the step at Start retries on
            // the next call.
            if (!d)
                return;
            kingId = h->kingId;
            kingName = nameOf(h->kingName, h->kingNameLength);
            // Scores are cut to whole units of kMillion before they are subtracted. A king at 7.9
            // units and a player at 7.2 both become 7, so the difference is 0 and is raised to 1
            // below.
            kingScore = h->kingScore / kMillion;
            const s32 self = d->ownIndex;
            const s64 mine = self >= 0 && self < std::min(d->count, FriendsLBInfoHolder::kMaxRecords)
                                 ? d->records[self].score / kMillion
                                 : 0;
            pointsNeeded = kingScore - mine;
            if (pointsNeeded <= 0)
                pointsNeeded = 1;
            RequestAvatar(kingId);
            chosen = FriendToBeat;
            break;
        }
        case DevezezKingInfoHolder::PlayerKing:
            kingId = h->kingId;
            kingName = nameOf(h->kingName, h->kingNameLength);
            kingScore = h->kingScore / kMillion;
            pointsNeeded = 0;
            RequestAvatar(kingId);
            chosen = PlayerLeads;
            break;
        default:
            return;
        }
        // Records which state of the holder is on display; the Shown step compares it with the
        // counter to notice a change.
        stamp = h->changeCounter;
        SetKind(chosen, true);
        step = Shown;
        UpdateAvatar();
        break;
    }
    // The kinds carry other messages here than in the challenge pane: SignedOut shows the
    // SYS_ONLINE_PARENT text and Restricted shows KING_OFFLINE. A signed-in player who is not
    // online therefore gets SignedOut.
    case Offline:
        if (online)
            Reset();
        else
            SetKind(friendsCurrentPlayer().signedIn ? SignedOut : Restricted, false);
        break;
    case Shown: {
        UpdateAvatar();
        DevezezKingInfoHolder* h = DevezezKingInfoHolder::Instance();
        // While the counter is unchanged the holder is only asked to refresh old data. A changed
        // counter or a missing holder restarts from Start in the same call, which ends in Shown or
        // waits in Start.
        if (h && h->changeCounter == stamp) {
            h->RefreshIfOld();
        } else {
            Reset();
            UpdateForTable(online, id, index);
        }
        break;
    }
    default:
        break;
    }
}

void cDevezezKingPane::OnOpened()
{
    contentVisible = 1;
    cMETROInfoPane::OnOpened();
    switch (kind) {
    case NoFriends:
        SetCenterText("KING_NEEDS_FRIENDS");
        HideAvatar(true);
        break;
    case FriendToBeat: {
        const std::u16string top[] = {kingName, scoreText(kingScore)};
        const std::u16string bottom[] = {scoreText(pointsNeeded)};
        SetTopBottomTexts(infoPaneFormat("KING_NEED_SCORE_01", top, 2), infoPaneFormat("KING_NEED_SCORE", bottom, 1));
        ShowAvatar();
        break;
    }
    case PlayerLeads: {
        const std::u16string top[] = {scoreText(kingScore)};
        SetTopBottomTexts(infoPaneFormat("KING_NEED_SCORE_02", top, 1), std::u16string());
        ShowAvatar();
        break;
    }
    case NotRanked:
        SetCenterText("KING_NO_KING_YET");
        HideAvatar(true);
        break;
    case SignedOut:
        SetCenterText("SYS_ONLINE_PARENT");
        HideAvatar(true);
        break;
    case Restricted:
        SetCenterText("KING_OFFLINE");
        HideAvatar(true);
        break;
    // Covers Loading and any other kind without a message of its own.
    default:
        SetCenterText("KING_LOAD");
        HideAvatar(true);
        break;
    }
}

// The returned pointers are dropped on purpose. Calling this from elsewhere makes the linker keep
// this unit when it sits in a static library, and with it the global RTI objects that describe the
// classes.
void menuRegisterInfoPaneClasses()
{
    (void)cDescriptionPane::GetStaticClassRTI();
    (void)cAvatarBasePane::GetStaticClassRTI();
    (void)cChallengePane::GetStaticClassRTI();
    (void)cDevezezKingPane::GetStaticClassRTI();
}
