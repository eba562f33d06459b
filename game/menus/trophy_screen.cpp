/*
 * Shows the achievements of the table chosen on a carousel as a ring of icons, with the name and
 * description of the focused one. Load builds the components, OnEnter takes the table, and
 * FillTrophies points the icons at it, at once on activation and after a countdown when the
 * carousel moves. An icon that gains focus notifies the group; that reaches OnEvent, which stores
 * it in selected and sets textsState to 0, and the next UpdateTexts writes the texts.
 */
#include "game/menus/trophy_screen.h"

#include "game/menus/screen_clips.h"
#include "game/menus/skin.h"
#include "game/menus/table_screen.h"
#include "game/menus/sound_set.h"
#include "game/meta/achievements.h"
#include "gui/components/carousel.h"
#include "gui/components/chooser.h"
#include "gui/components/label.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti.h"
#include "table/catalogue/member_read.h"
#include "table/catalogue/table_catalogue.h"
#include "engine/io/file_system.h"
#include "engine/render/texture_cache.h"

#include <cctype>
#include <cstdio>
#include <string>

using Qd::qdStringFromText;

namespace {

void registerTrophy(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_trophyRti("cTrophyScreen", registerTrophy, rtiCreate<cTrophyScreen>, rtiDestroy<cTrophyScreen>);

cDevezezAchievementHandler& achievements() { return *cDevezezAchievementHandler::Instance(); }

// The id template with the upper-cased short name and the number.
std::string textId(const char* suffix, const std::string& shortName, Qd::s32 number)
{
    // textId("DONE", "abc", 1) gives TRP_ABC_01_DONE. snprintf cuts an id longer than 95
    // characters; the cast to unsigned char is needed because toupper is undefined for negative
    // values.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "TRP_%s_0%d_%s", shortName.c_str(), number, suffix);
    std::string id(buffer);
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

} // namespace

// ---- Icon.

cTrophyIconComponent::cTrophyIconComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                           Qd::s32 id, Qd::s32 slot)
    : cGUIButtonComponent(group, movie, path, id), slot(slot)
{
    // FillTrophies decides which icons come on, since a table may have fewer trophies than there
    // are icons.
    flags &= ~ActivateWithGroup;
}

cTrophyIconComponent::~cTrophyIconComponent() { trophyTexture.Release(); }

void cTrophyIconComponent::BindNodes()
{
    cGUIQDMovie* m = Movie();
    const bool bound = owner.IsBound();
    area.Bind(m, bound ? owner.FindChild(qdStringFromText("Area")) : nullptr);
    anim.Bind(m, bound ? owner.FindChild(qdStringFromText("Anim")) : nullptr);
    picture.Bind(m, bound ? owner.FindChild(qdStringFromText("Icon")) : nullptr);
    if (bound) {
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
        owner.Hide();
    }
}

// A missing player or clip leaves the icon as it is. toEnd goes through FinishClip, which Activate
// uses to begin in the rest pose; focus changes go through SetClip instead.
void cTrophyIconComponent::PlayAnim(const char* clip, bool toEnd)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    const Qd::s32 c = qdFindAnimationClip(*p->animation, qdStringFromText(clip));
    if (c < 0)
        return;
    toEnd ? p->FinishClip(c) : p->SetClip(c);
}

void cTrophyIconComponent::ShowDefaultPicture()
{
    if (auto* plane = dynamic_cast<cGUIQDPlaneNode*>(picture.node))
        plane->ResetTexture(true);
}

void cTrophyIconComponent::ShowTrophyPicture()
{
    if (auto* plane = dynamic_cast<cGUIQDPlaneNode*>(picture.node))
        plane->SetTexture(&trophyTexture);
}

void cTrophyIconComponent::Activate()
{
    // FillTrophies calls this on each refill; an icon already on returns here, so a focused one
    // keeps its clip instead of falling back to "default".
    if (flags & Active)
        return;
    flags |= Active;
    if (owner.IsBound())
        owner.Show();
    PlayAnim("default", true);
    touch.enabled = 1;
}

void cTrophyIconComponent::Deactivate()
{
    flags &= ~Active;
    touch.enabled = 0;
}

// Beyond what Deactivate does, this forgets the achievement and hides the icon; with achievement
// at -1, Update then does nothing.
void cTrophyIconComponent::Stop()
{
    flags &= ~Active;
    achievement = -1;
    if (owner.IsBound() && owner.IsActive())
        ShowDefaultPicture();
    touch.enabled = 0;
    if (owner.IsBound())
        owner.Hide();
}

// The old trophy is wiped first, so the early exit leaves no former name or state behind. The
// table reference from tableCatalogGetAt is released on both ways out.
void cTrophyIconComponent::SetTrophy(Qd::s32 tableIndex)
{
    unlocked = 0;
    achievement = -1;
    nameId.Set(Qd::PureString());
    doneId.Set(Qd::PureString());
    descId.Set(Qd::PureString());
    cTableInfoBase* table = tableIndex >= 0 ? tableCatalogGetAt(tableIndex) : nullptr;
    if (table && table->IsInstalled() && slot >= 0 && slot < TableRecord::kAchievements)
        achievement = table->record.achievements[static_cast<size_t>(slot)];
    if (achievement < 0) {
        trophyTexture.Release();
        ShowDefaultPicture();
        if (table)
            tableInfoRelease(table);
        return;
    }
    ShowDefaultPicture();
    // File numbers count from 0 and text ids from 1: slot 0 uses achievement_00.qdt and the ids
    // with 01.
    textureName = table->GetRootPath() + "meta/achievement_0" + std::to_string(slot) + ".qdt";
    trophyTexture.Release();
    // Loaded now (the screen picks its table at run time, after the load
    // pass that fills pending cache entries), read whole from the table's
    // package as the catalogue reads its icons, and kept in the cache.
    const Qd::PureString path(textureName.data(), static_cast<Qd::s32>(textureName.size()));
    Qd::TextureCache& cache = Qd::qdTextureCache();
    Qd::Texture* cached = nullptr;
    {
        // Finding the index and fetching its texture share one lock, so the index cannot go stale
        // between them. The local slot is a cache index and hides the icon's own slot inside this
        // block.
        Qd::OsLockGuard hold(cache.lock);
        const Qd::s32 slot = cache.find(path);
        cached = slot >= 0 ? cache.textureAt(slot) : nullptr;
    }
    if (cached) {
        trophyTexture.SetEngineTexture(cached);
    } else if (Qd::Texture* loaded = catalogueLoadTexture(*Qd::qdDefaultFileSystem, textureName)) {
        Qd::qdTextureCache().insert(loaded, true);
        trophyTexture.SetEngineTexture(loaded);
        loaded->release();
    }
    // Taken before the unlock state is read: a change arriving in between leaves the counts
    // unequal, so Update checks again.
    seenChangeCount = achievements().changeCount;
    unlocked = achievements().IsUnlocked(achievement) ? 1 : 0;
    if (unlocked)
        ShowTrophyPicture();
    const std::string shortName = table->GetShortName();
    const std::string done = textId("DONE", shortName, slot + 1);
    const std::string desc = textId("DESC", shortName, slot + 1);
    const std::string name = textId("NAME", shortName, slot + 1);
    doneId.Set(qdStringFromText(done.c_str()));
    descId.Set(qdStringFromText(desc.c_str()));
    nameId.Set(qdStringFromText(name.c_str()));
    tableInfoRelease(table);
}

void cTrophyIconComponent::Update(float)
{
    if (achievement < 0)
        return;
    cDevezezAchievementHandler& h = achievements();
    if (h.changeCount == seenChangeCount)
        return;
    seenChangeCount = h.changeCount;
    const Qd::u8 now = h.IsUnlocked(achievement) ? 1 : 0;
    if (now != unlocked) {
        unlocked = now;
        unlocked ? ShowTrophyPicture() : ShowDefaultPicture();
    }
    // Sent even when this trophy's own state is unchanged; on an unlock it swaps the shown
    // description from descId to doneId.
    if (IsFocused() && group)
        group->Notify(kEventShowTexts, id);
}

void cTrophyIconComponent::OnFocusGained()
{
    flags |= Focused;
    PlayAnim("select", false);
    // The first event makes this icon the selected one, the second makes the screen ask for
    // keyboard focus; in this order selected is already right when the focus is requested.
    if (group) {
        group->Notify(kEventShowTexts, id);
        group->Notify(1, id);
    }
}

void cTrophyIconComponent::OnFocusLost()
{
    flags &= ~Focused;
    PlayAnim("default", false);
}

void cTrophyIconComponent::OnTouchBegin(Qd::s32)
{
    if (IsFocused() || !navigation.controller)
        return;
    menuPlaySound(cGUISoundSet::Navigate);
    navigation.controller->SetFocus(&navigation);
}

Qd::Ucs2 cTrophyIconComponent::GetNameText() const
{
    return nameId.Empty() ? Qd::Ucs2() : Qd::Ucs2(guiLookUpText(nameId.View()));
}

Qd::Ucs2 cTrophyIconComponent::GetDescriptionText() const
{
    const tFixedText<kMaxTextId>& id = unlocked ? doneId : descId;
    return id.Empty() ? Qd::Ucs2() : Qd::Ucs2(guiLookUpText(id.View()));
}

// ---- Screen.

cTrophyScreen::cTrophyScreen()
{
    // Both are off here; the links between icons come from FillTrophies and the keys are routed by
    // HandleKey.
    UseAutoNav = false;
    UseDefaultKeyboardBehaviour = false;
}

cTrophyScreen::~cTrophyScreen() = default;
cClassRTIBase* cTrophyScreen::GetStaticClassRTI() { return &g_trophyRti; }
cClassRTIBase* cTrophyScreen::GetClassRTI() const { return &g_trophyRti; }

namespace {
void forwardEvent(void* target, Qd::s32 kind, Qd::s32 id) { static_cast<cTrophyScreen*>(target)->OnEvent(kind, id); }
} // namespace

void cTrophyScreen::Load(Qd::TextureLoadEvents*)
{
    cGUIQDMovie* movie = screen ? screen->movie.Get() : nullptr;
    if (!movie || !group)
        return;
    for (Qd::s32 i = 0; i < kIcons; ++i) {
        const std::string path = "Root.MainMenu.TrophyPanel.Trophy0" + std::to_string(i + 1);
        // Id, slot and array index are the same number, so OnEvent can index icons with an event's
        // id; the node names count from 1, giving Trophy01 for i = 0.
        icons[i] = new cTrophyIconComponent(group, movie, qdStringFromText(path.c_str()), i, i);
        icons[i]->navigation.controller = &navigation;
    }
    carousel = new cTableSwitchComponent(group, movie, qdStringFromText("Root.MainMenu.TableSwitch"), kCarousel,
                                         cDialSwitchBaseComponent::Vertical, cTableSwitchComponent::InstalledOnly,
                                         nullptr, nullptr);
    carousel->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
    carousel->navigation.controller = &navigation;
    nameText = new cDynamicTextComponent(group, movie, qdStringFromText("Root.MainMenu.TrophyPanel.TrophyName"),
                                         kNameText);
    descText = new cDynamicTextComponent(group, movie, qdStringFromText("Root.MainMenu.TrophyPanel.TrophyDesc"),
                                         kDescText);
    navigation.focusedNode = &icons[0]->navigation;
    group->SetEventTarget(this, &forwardEvent);
}

void cTrophyScreen::Start()
{
    cDelayedActivationScreen::Start();
    // The icons and the carousel take the layer's touches and clicks.
    menuCollectTouchHandlers(this);
    BindNodes();
}

void cTrophyScreen::BindNodes()
{
    cGUIQDMovie* movie = CurrentMovie();
    headerAnim.BindPath(movie, qdStringFromText("Root.AnimHeader"));
    carouselAnim.BindPath(movie, qdStringFromText("Root.MainMenu.AnimTableSwitch"));
    noTrophyText.BindPath(movie, qdStringFromText("Root.MainMenu.TrophyPanel.NoTrophyText"));
}

void cTrophyScreen::OnEnter(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnEnter(parameter);
    // A resume keeps the table and the selected icon; the texts are marked for rewriting in both
    // cases.
    if (parameter != kResumeParameter) {
        shownTable = guiCurrentTableId;
        tableIndex = tableInfoListIndexOf(tableCatalog().entries, shownTable);
        selected = nullptr;
    }
    textsState = 0;
}

void cTrophyScreen::OnActivated()
{
    if (carousel) {
        carousel->SetWantedTable(shownTable);
        if (!carousel->IsActive())
            carousel->Activate();
    }
    // With -1 here, the carousel's next report differs from shownTable even for the same table, so
    // OnEvent schedules a refill. tableIndex is kept, so the fill below already has its table.
    shownTable = -1;
    focusedIcon = 0;
    menuPlayClip(headerAnim, 0);
    menuPlayClip(carouselAnim, 0);
    applyCountdown = 0;
    // The keyboard starts on the trophies: the first one is focused and its
    // name and description show.
    if (keyboard.dispatcher)
        keyboard.RequestFocus();
    // The focus request comes first because FillTrophies moves the focus to an icon just while
    // keyboard.IsFocused() holds.
    FillTrophies();
    UpdateTexts();
}

bool cTrophyScreen::UpdateEnter(float)
{
    if (menuClipPlaying(headerAnim) || menuClipPlaying(carouselAnim))
        return false;
    if (carousel) {
        carousel->SetWantedTable(carousel->GetSelectedTable());
        carousel->SelectWantedTable();
    }
    return true;
}

void cTrophyScreen::UpdateActive(float)
{
    // OnEvent restarts the countdown when the table changes, so a fast spin fills the icons once
    // it rests. Started at 3, it would go 3, 2, 1, and the third update fills and reaches 0.
    if (applyCountdown != 0) {
        if (applyCountdown == 1)
            FillTrophies();
        --applyCountdown;
    }
    UpdateTexts();
}

void cTrophyScreen::OnLeave(Qd::s32 parameter)
{
    cDelayedActivationScreen::OnLeave(parameter);
    if (parameter != kResumeParameter)
        guiSetSkinTable(guiCurrentTableId);
    menuPlayClip(headerAnim, 1);
    menuPlayClip(carouselAnim, 1);
}

bool cTrophyScreen::UpdateLeave(float dt)
{
    // The base class is asked once both clips have ended, as && stops at the first false.
    return !menuClipPlaying(headerAnim) && !menuClipPlaying(carouselAnim) && GUI::cGUIScreenHandler::UpdateLeave(dt);
}

void cTrophyScreen::FillTrophies()
{
    shownTrophies = 0;
    for (cTrophyIconComponent* icon : icons) {
        if (!icon)
            continue;
        icon->SetTrophy(tableIndex);
        if (icon->HasAchievement()) {
            icon->Activate();
            ++shownTrophies;
        } else {
            icon->Stop();
        }
    }
    // A ring over the shown icons by id.
    const Qd::s32 n = shownTrophies;
    // Old links are cleared first; going from five trophies to three would otherwise leave links
    // to hidden icons.
    for (Qd::s32 k = 0; k < kIcons; ++k)
        if (icons[k])
            icons[k]->navigation.left = icons[k]->navigation.right = nullptr;
    // Links icons[0] to icons[n - 1], so the shown icons must hold the lowest ids without a gap.
    // For n = 3, right runs 0, 1, 2, 0 and left the other way; a single icon gets no links.
    for (Qd::s32 k = 0; k + 1 < n; ++k) {
        icons[k]->navigation.right = &icons[k + 1]->navigation;
        icons[k + 1]->navigation.left = &icons[k]->navigation;
    }
    if (n > 1) {
        icons[n - 1]->navigation.right = &icons[0]->navigation;
        icons[0]->navigation.left = &icons[n - 1]->navigation;
    }
    if (n == 0) {
        if (noTrophyText.IsBound())
            noTrophyText.Show();
        navigation.SetFocus(nullptr);
        selected = nullptr;
        // UpdateTexts returns early without a selected icon, so the old texts are blanked here.
        if (nameText)
            nameText->SetText(Qd::PureUcs2());
        if (descText)
            descText->SetText(Qd::PureUcs2());
    } else {
        if (noTrophyText.IsBound())
            noTrophyText.Hide();
        if (keyboard.IsFocused()) {
            navigation.active = 1;
            // Dropping the focus lets the same icon gain it afresh, and OnFocusGained then
            // requests the new table's texts. ValidateFocus is given the first icon for when the
            // former one is no longer shown.
            navigation.SetFocus(nullptr);
            if (selected && selected->IsActive())
                navigation.SetFocus(&selected->navigation);
            navigation.ValidateFocus(&icons[0]->navigation);
        } else if (selected) {
            // This path moves no focus, so the rewrite of the texts is requested directly.
            textsState = 0;
        }
    }
    focusedIcon = 0;
    cTableInfoBase* t = tableIndex >= 0 ? tableCatalogGetAt(tableIndex) : nullptr;
    guiSetSkinTable(t ? t->tableId : -1);
    if (t)
        tableInfoRelease(t);
}

void cTrophyScreen::UpdateTexts()
{
    // 0 means the texts are due and 2 that they are written, so the lookup runs once per request
    // instead of on each update.
    if (!selected || textsState != 0)
        return;
    if (nameText)
        nameText->SetText(selected->GetNameText());
    if (descText)
        descText->SetText(selected->GetDescriptionText());
    textsState = 2;
}

void cTrophyScreen::OnEvent(Qd::s32 kind, Qd::s32 id)
{
    if (kind == 0 && id >= 0 && id < kIcons) {
        focusedIcon = id;
        navigation.SetFocus(&icons[id]->navigation);
    } else if (kind == 1 && (id == kCarousel || (id >= 0 && id < kIcons))) {
        keyboard.RequestFocus();
    } else if (kind == 4 && id == kCarousel && carousel) {
        const Qd::s32 t = carousel->GetSelectedTable();
        if (t != -1 && t != shownTable) {
            shownTable = t;
            tableIndex = tableInfoListIndexOf(tableCatalog().entries, t);
            applyCountdown = kApplyDelay;
        }
    } else if (kind == cTrophyIconComponent::kEventShowTexts && id >= 0 && id < kIcons) {
        selected = icons[id];
        focusedIcon = id;
        textsState = 0;
    }
}

bool cTrophyScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    // Held repeats and events from kKeyboardSource are refused before the focus is touched.
    if (event.kind == GUI::sGUIKeyEvent::Held || event.source == GUI::sGUIKeyEvent::kKeyboardSource)
        return false;
    if (keyboard.dispatcher)
        keyboard.RequestFocus();
    // The four arrows go to the carousel, so 28 and 29 are rewritten as Left and Right to walk the
    // ring of icons. event is const, hence the copies.
    switch (event.key) {
    case GUI::kGUIKeyDown:
    case GUI::kGUIKeyUp:
    case GUI::kGUIKeyLeft:
    case GUI::kGUIKeyRight:
        menuStepCarouselForKey(*this, carousel, event.key);
        return true;
    case 28: {
        GUI::sGUIKeyEvent e = event;
        e.key = GUI::kGUIKeyLeft;
        return navigation.HandleKey(e);
    }
    case 29: {
        GUI::sGUIKeyEvent e = event;
        e.key = GUI::kGUIKeyRight;
        return navigation.HandleKey(e);
    }
    default:
        return navigation.HandleKey(event);
    }
}
