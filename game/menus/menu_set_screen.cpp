/*
 * Runs a screen whose entries come from a configured menu set, and offers the profile's sound and
 * play settings to that set's options by name. Reading "Menus" hands the set to SetMenus, Load
 * builds the component pool from the movie, and each activation lets the set lay one of its menus
 * on that pool. Component events then go to the set, whose option handlers can reach the settings
 * object through the interface registered for the screen's class. The setters write straight into
 * the live profile sections, and leaving the screen saves them. Load has to come before ShowMenu,
 * because the pool is empty until then.
 */
#include "game/menus/menu_set_screen.h"

#include "game/menus/sound_set.h"
#include "game/menus/table_screen.h"
#include "game/meta/user_profile.h"
#include "gui/components/auto_nav.h"
#include "gui/components/chooser.h"
#include "gui/components/menu_button.h"
#include "gui/components/slider.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "table/sound/sound_player.h"

#include <cstdio>

using Qd::PureString;
using Qd::s32;

namespace {

// A value the class computes: read and written through its accessors, not
// a configuration member.
template <class C, class T> class tMenuProfileAccessorProperty : public tRTIPropertyBase<T> {
public:
    using Getter = T (C::*)() const;
    using Setter = void (C::*)(T);
    tMenuProfileAccessorProperty(const char* name, Getter get, Setter set) : tRTIPropertyBase<T>(name, 1), m_get(get), m_set(set) {}
    void Read(void*, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        reader.Refuse("a computed value is not a configuration member", member.name.view());
    }
    // The cast from void* is unchecked: object must point to a C itself, not to one of its bases
    // or to the screen that holds it.
    void Set(void* object, cClassRTIBase*, T value) override { (static_cast<C*>(object)->*m_set)(value); }
    T Get(void* object, cClassRTIBase*) override { return (static_cast<C*>(object)->*m_get)(); }

private:
    Getter m_get;
    Setter m_set;
};

// The quoted names are what menu data refers to, so renaming one breaks the options that use it.
// Volumes are float properties and switches are int, matching the accessors' types.
void registerProfileSettings(tClassRTI& rti)
{
    using P = cMenuProfileSettings;
    rti.AddProperty(new tMenuProfileAccessorProperty<P, float>("SFXVolume", &P::SFXVolume, &P::SetSFXVolume));
    rti.AddProperty(new tMenuProfileAccessorProperty<P, float>("PhysicsVolume", &P::PhysicsVolume, &P::SetPhysicsVolume));
    rti.AddProperty(new tMenuProfileAccessorProperty<P, float>("MusicVolume", &P::MusicVolume, &P::SetMusicVolume));
    rti.AddProperty(new tMenuProfileAccessorProperty<P, int>("BallTrails", &P::BallTrails, &P::SetBallTrails));
    rti.AddProperty(new tMenuProfileAccessorProperty<P, int>("InGameChallenge", &P::InGameChallenge, &P::SetInGameChallenge));
    // The member function's signature picks the tGUIMenuFunction constructor and with it the one
    // call form that works. SoundDefaults takes an s32, so only CallInt reaches it; VolumeTried
    // takes a float, so only CallFloat does.
    rti.AddProperty(new tGUIMenuFunction<P>("SoundDefaults", &P::SoundDefaults));
    rti.AddProperty(new tGUIMenuFunction<P>("VolumeTried", &P::VolumeTried));
}
// Options reach it through the screen's interface; configuration that
// names the class makes a free-standing one (no screen to refresh).
tClassRTI g_profileSettingsRti("cMenuProfileSettings", registerProfileSettings, rtiCreate<cMenuProfileSettings>,
                               rtiDestroy<cMenuProfileSettings>);

// "Menus": an inline set belongs to the screen; a named one to its file.
class cMenuSetMenusProperty : public cObjPtrBaseRTIProperty {
public:
    cMenuSetMenusProperty() : cObjPtrBaseRTIProperty("Menus", 1) {}
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        // Only a structure describes an inline set. Any other value is left to the base class, and
        // SetObject below stores a set without taking ownership.
        if (!member.value.isStruct()) {
            cObjPtrBaseRTIProperty::Read(object, rti, member, reader);
            return;
        }
        cRTIObjectRef created = reader.CreateNamedObject(member);
        // When nothing could be created, the screen keeps the set it had.
        if (!created.object)
            return;
        // The class has to be checked before the cast below, since the object arrives as a bare
        // void*. A refused object is handed to the reader for destruction, as the screen never
        // takes it.
        if (!created.IsA(cGUIMenuSet::GetStaticClassRTI())) {
            reader.Refuse("a screen's Menus is a cGUIMenuSet", member.name.view());
            reader.DestroyAfterRead(created);
            return;
        }
        static_cast<cMenuSetScreen*>(object)->SetMenus(static_cast<cGUIMenuSet*>(created.object), true);
    }
    void SetObject(void* object, cClassRTIBase*, void* value, cClassRTIBase* valueRti) override
    {
        // Passing false leaves the set with its owner, unless the screen already owns this very
        // set; SetMenus does not give ownership up for the same pointer.
        auto* set = static_cast<cGUIMenuSet*>(rti::OfClass<cGUIMenuSet>(*this, value, valueRti));
        static_cast<cMenuSetScreen*>(object)->SetMenus(set, false);
    }
};

void registerMenuSetScreen(tClassRTI& rti)
{
    rti.AddParent(cMETROMenuOwnerScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    rti.AddParent(cGUIMenuInterface::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    rti.AddProperty(new cMenuSetMenusProperty());
    // Lets an option whose Target is cMenuProfileSettings work on the screen's own settings
    // member, so the reference is good only while the screen lives. The incoming pointer must be
    // that of the cMenuSetScreen: the class has several bases, and a pointer to its
    // cGUIMenuInterface part would be cast to the wrong address.
    cClassRTIBase::AddInterface(&rti, {cMenuProfileSettings::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           auto* screen = static_cast<cMenuSetScreen*>(o);
                                           return cRTIObjectRef{&screen->settings,
                                                                cMenuProfileSettings::GetStaticClassRTI()};
                                       }});
}
tClassRTI g_menuSetScreenRti("cMenuSetScreen", registerMenuSetScreen, rtiCreate<cMenuSetScreen>, rtiDestroy<cMenuSetScreen>);

// Limits a volume to 0..1: 1.3 gives 1, -0.2 gives 0. A NaN fails every comparison and so ends as
// 0 too.
float clampToUnit(float v) { return v >= 0.0f && v <= 1.0f ? v : (v > 1.0f ? 1.0f : 0.0f); }

} // namespace

// ---- cMenuProfileSettings

cClassRTIBase* cMenuProfileSettings::GetStaticClassRTI() { return &g_profileSettingsRti; }

float cMenuProfileSettings::SFXVolume() const { return userProfileSections().sfx.values().sfxVolume; }
float cMenuProfileSettings::PhysicsVolume() const { return userProfileSections().sfx.values().physicsVolume; }
float cMenuProfileSettings::MusicVolume() const { return userProfileSections().sfx.values().musicVolume; }
int cMenuProfileSettings::BallTrails() const { return userProfileSections().arcadeFX.values().ballTrails ? 1 : 0; }
int cMenuProfileSettings::InGameChallenge() const
{
    return userProfileSections().arcadeFX.values().inGameChallenge ? 1 : 0;
}
// Only 1 switches it on; any other number, 2 included, stores false and reads back as 0.
void cMenuProfileSettings::SetBallTrails(int v) { userProfileSections().arcadeFX.values().ballTrails = v == 1; }
void cMenuProfileSettings::SetInGameChallenge(int v) { userProfileSections().arcadeFX.values().inGameChallenge = v == 1; }

// category must be 0, 1 or 2, as it indexes the slots unchecked. It is also passed on as the sound
// category, so the slot order has to agree with the numbers in the header's setters and with the
// sound player.
void cMenuProfileSettings::SetVolume(s32 category, float v)
{
    SFXValues& s = userProfileSections().sfx.values();
    // The slots point into the profile's own values, so the write below changes the profile:
    // SetVolume(2, 1.3f) leaves musicVolume at 1.
    float* slot[3] = {&s.sfxVolume, &s.physicsVolume, &s.musicVolume};
    *slot[category] = clampToUnit(v);
    // Compared with the sound player's volume and not with the old profile value, so a category
    // that has drifted from the profile is corrected even when the stored number stays the same.
    if (sndCategoryVolume(category) != *slot[category])
        sndSetCategoryVolume(category, *slot[category]);
}

void cMenuProfileSettings::SoundDefaults(s32)
{
    // This resets only the stored values; the loop below carries them to the sound categories.
    userProfileSections().sfx.SetDefaults();
    const SFXValues& s = userProfileSections().sfx.values();
    const float v[3] = {s.sfxVolume, s.physicsVolume, s.musicVolume};
    for (s32 i = 0; i < 3; ++i)
        SetVolume(i, v[i]);
    // The shown sliders would otherwise keep their old positions. A free-standing settings object
    // has no screen and skips this.
    if (screen && screen->menus)
        screen->menus->RefreshOptions();
}

void cMenuProfileSettings::VolumeTried(float) { menuPlaySound(cGUISoundSet::Press); }

// ---- cMenuSetScreen

cMenuSetScreen::cMenuSetScreen() { settings.screen = this; }

cMenuSetScreen::~cMenuSetScreen()
{
    // The pool's choosers outlive the options that may have given them a step.
    for (GUI::cGUIComponent* c : pool)
        if (auto* chooser = dynamic_cast<cGUIChooserBase*>(c)) {
            // Cleared before the set goes, so that no chooser in the pool can still call into an
            // option that SetMenus is about to destroy.
            chooser->settings.callbackContext = nullptr;
            chooser->settings.callback = nullptr;
        }
    SetMenus(nullptr, false);
}

cClassRTIBase* cMenuSetScreen::GetStaticClassRTI() { return &g_menuSetScreenRti; }
cClassRTIBase* cMenuSetScreen::GetClassRTI() const { return &g_menuSetScreenRti; }

// Replaces the set, destroying the old one only if the screen owned it, and makes the screen the
// new set's owner in the menu sense. Null empties the screen and is never counted as owned.
void cMenuSetScreen::SetMenus(cGUIMenuSet* set, bool owned)
{
    // Setting the same set again can add ownership but not remove it. Without this early return an
    // owned set would be destroyed and then stored as a dangling pointer.
    if (set == menus) {
        ownsMenus = ownsMenus || owned;
        return;
    }
    if (menus && ownsMenus)
        cRTIObjectRef{menus, cGUIMenuSet::GetStaticClassRTI()}.Destroy();
    menus = set;
    ownsMenus = set && owned;
    if (menus)
        menus->owner = this;
}

void cMenuSetScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cMETROMenuOwnerScreen::Load(loadEvents);
    cGUIQDMovie* m = CurrentMovie();
    // Without a movie or a group there is nothing to build on; the pool stays empty and no key
    // hints are added.
    if (!m || !group)
        return;
    // Only reported: the pool is still built, and ShowMenu does nothing while the set is missing.
    if (!menus)
        guiLog("menus: a menu-set screen has no Menus; it shows nothing");
    const char* kinds[3] = {"Button", "Chooser", "Slider"};
    for (s32 kind = 0; kind < 3; ++kind) {
        // Numbering starts at 01 and must have no gaps, as the first missing node ends its kind:
        // with Button01, Button02 and Button04 the pool gets two buttons. Ids follow the number,
        // so "Root.Pool.Chooser03" becomes 80 + 3 - 1 = 82.
        for (s32 i = 1; i <= kMaxPerKind; ++i) {
            char path[48];
            std::snprintf(path, sizeof path, "Root.Pool.%s%02d", kinds[kind], static_cast<int>(i));
            const PureString p = Qd::qdStringFromText(path);
            if (!m->FindNode(p))
                break;
            GUI::cGUIComponent* c = nullptr;
            if (kind == 0)
                c = new cMenuButtonComponent(group, m, p, kFirstButtonId + i - 1);
            else if (kind == 1)
                c = new cGUIChooser(group, m, p, sGUIChooserSettings(), kFirstChooserId + i - 1, -1.0f);
            else
                c = new cGUISlider(group, m, p, sGUISliderSettings(), kFirstSliderId + i - 1);
            // Shown by the menus only.
            c->flags &= ~GUI::cGUIComponent::ActivateWithGroup;
            pool.push_back(c);
        }
    }
    AddKeyHint(0, Qd::qdStringFromText("GUI_SELECT"), 0);
    AddKeyHint(4, Qd::qdStringFromText("GUI_NAVIGATE"), 0);
    AddKeyHint(1, Qd::qdStringFromText("GUI_BACK"), 1);
}

void cMenuSetScreen::Start()
{
    cMETROMenuOwnerScreen::Start();
    // The pointer and touches reach the pool through the layer's list.
    menuCollectTouchHandlers(this);
}

void cMenuSetScreen::ShowMenu(s32 index)
{
    if (!menus)
        return;
    const GUI::cGUIOrientation o = GetOrientation();
    // Claimed again at every showing, because a set this screen does not own may have been given
    // to another screen in the meantime.
    menus->owner = this;
    // Brings the summed orientation into 0..3 even when it is negative, since the C++ remainder
    // keeps the sign: -1 gives -1, then 3, then 3; a sum of 5 gives 1.
    menus->ShowMenu(index, ((o.display + o.user) % 4 + 4) % 4, pool);
}

void cMenuSetScreen::OnActivated()
{
    cMETROMenuOwnerScreen::OnActivated();
    // A resumed screen returns to the menu it last showed, say 2; any other entry starts at menu
    // 0, as does a resume before any menu was shown.
    const bool resume = enterParameter == kResumeParameter && menus && menus->currentMenu >= 0;
    ShowMenu(resume ? menus->currentMenu : 0);
}

// Leaving with kResumeParameter skips the save, so changes stay in memory until a later leave with
// another parameter.
void cMenuSetScreen::OnLeave(s32 parameter)
{
    cMETROMenuOwnerScreen::OnLeave(parameter);
    // The options wrote straight into the profile.
    if (parameter != kResumeParameter)
        userProfileSave();
}

// The set takes the id first and the kind second, the reverse of this method. Both are s32, so the
// compiler would not notice a mix-up.
void cMenuSetScreen::OnEvent(s32 kind, s32 id)
{

    if (menus)
        menus->OnComponentEvent(id, kind);
}

// Ignores the component it is given and searches in the order of the menu's options, which need
// not be the order of the pool.
void cMenuSetScreen::OnMenuShown(GUI::cGUIComponent*)
{
    // The focus starts on the entry of the menu's first shown option.
    GUI::cGUINavigationNode* first = nullptr;
    // The index is checked against the set's size before use, so an unset or out-of-range menu
    // leaves list null and the search below does not run.
    const cGUIMenuList* list = menus && menus->currentMenu >= 0 &&
                                       menus->currentMenu < static_cast<s32>(menus->Menu.size())
                                   ? menus->Menu[static_cast<size_t>(menus->currentMenu)]
                                   : nullptr;
    // An option counts only if its bound component is active and takes part in navigation. If
    // option 0's component is inactive and option 1 is bound to active button 65, the focus goes
    // to 65. The break below ends only the pool loop; the test of first ends this one.
    for (size_t i = 0; list && !first && i < list->Options.size(); ++i) {
        const cGUIMenuOption* option = list->Options[i];
        for (GUI::cGUIComponent* c : pool)
            if (option && c->IsActive() && c->id == option->boundId)
                if (cTEVAutoNavInterfaceBase* member = autoNavMemberOf(c)) {
                    first = member->GetNavigationNode();
                    break;
                }
    }
    // Navigation is switched on even when no entry was found; the default node and the focus are
    // then null, which also drops the node of the previous menu.
    navigation.active = 1;
    navigation.defaultNode = first;
    navigation.SetFocus(first);
}

// Answers false when the service is not set, so it can be asked before one is installed; an id of
// -1 counts as no table.
bool cMenuSetScreen::CheckTable()
{
    cMenuScreenServices& s = menuScreenServices();
    return s.currentTableId && s.currentTableId() != -1;
}

// An empty name or a screen outside a collection makes this do nothing.
void cMenuSetScreen::GoToScreen(PureString screenName, s32 param)
{
    if (collection && screenName.length > 0)
        collection->ShowScreen(screenName, param, 0);
}

void cMenuSetScreen::OnCommand1(s32) { GoBack(); }

// The parameter is the menu's index in the set; the change takes the same path as activation, on
// the same pool.
void cMenuSetScreen::OnCommand2(s32 param) { ShowMenu(param); }
