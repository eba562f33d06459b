/*
 * Builds the sound, visual and graphics settings panels and carries their values between the menu
 * components and the user profile. Entering the screen fills the components from the profile;
 * sound and most visual changes are written back as they happen, while dot-matrix layout and
 * graphics choices wait until the screen is left. Going back with another resolution or
 * antialiasing mode first starts a mode change process, which the per-frame update polls before it
 * really leaves. The display mode list must be filled before the graphics choosers are loaded,
 * since the resolution chooser's values are indices into it.
 */
#include "game/menus/settings_screen.h"

#include "game/menus/controls_screen.h"
#include "game/menus/sound_set.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/components/menu_button.h"
#include "gui/components/progress_text_format.h"
#include "gui/components/slider.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"
#include "table/sound/sound_player.h"

#include <algorithm>
#include <string>

using Qd::PureString;
using Qd::s32;

namespace {

using GUI::text;

void registerSettings(tClassRTI& rti)
{
    rti.AddParent(cMETROMultiPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    // The properties of two base classes are registered again on this class's own RTI object, next
    // to its own.
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROMultiPanelScreen::RegisterProperties(rti);
    cSettingsScreen::RegisterProperties(rti);
}
tClassRTI g_settingsRti("cSettingsScreen", registerSettings, rtiCreate<cSettingsScreen>, rtiDestroy<cSettingsScreen>);

const s32 kPopupScores[] = {1, 10000, 20000, 50000, 100000, 500000, 1000000};
// The two score lists overlap from 50000 to 1000000, so the step callbacks must keep the minor
// threshold from passing the major one.
const s32 kPopupScoresMajor[] = {50000, 100000, 250000, 500000, 1000000, 5000000, 10000000};
// The largest s32 stands for "off" in the major chooser. It compares above every score in the
// lists, so a major threshold that is off puts no upper limit on the minor one.
constexpr s32 kMajorOff = 2147483647;

// Widened ASCII.
void widen(const std::string& s, std::vector<Qd::u16>& out)
{
    out.assign(s.begin(), s.end());
}

// A NaN fails both comparisons of the range test and the one after it, so it ends up as 0 and not
// as a NaN in the slider.
float clamp01(float v) { return v >= 0.0f && v <= 1.0f ? v : (v > 1.0f ? 1.0f : 0.0f); }

// The context comes back to the step callbacks as a void pointer and is cast straight to
// cSettingsScreen, so it must be passed as a cSettingsScreen pointer, not as one of its base
// classes. A null step leaves the chooser without a filter from this screen.
sGUIChooserSettings chooserSettings(void* context, sGUIChooserSettings::StepCallback step)
{
    sGUIChooserSettings s;
    s.nextKey = GUI::kGUIKeyRight;
    s.previousKey = GUI::kGUIKeyLeft;
    s.callbackContext = context;
    s.callback = step;
    return s;
}

// Enable and Disable are reached through cGUIDefaultChooser, so a chooser of another kind is left
// alone. A null chooser is accepted too, because the cast then gives null.
void enableChooser(cGUIChooserBase* c, bool on)
{
    if (auto* d = dynamic_cast<cGUIDefaultChooser*>(c))
        on ? d->Enable() : d->Disable();
}

} // namespace

cClassRTIBase* cSettingsScreen::GetStaticClassRTI() { return &g_settingsRti; }
cClassRTIBase* cSettingsScreen::GetClassRTI() const { return &g_settingsRti; }

// A mode change still running is aborted here, so it does not go on without the screen that polls
// it.
cSettingsScreen::~cSettingsScreen() { DropModeChange(); }

void cSettingsScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cSettingsScreen;
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("PanelAudioID", &S::PanelAudioID));
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("PanelVisualID", &S::PanelVisualID));
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("PanelGraphicsID", &S::PanelGraphicsID));
}

// With no collection, or one that is not a cTEVScreenLayer, the cast gives null and the answer is
// no.
bool cSettingsScreen::InPauseMenu() const
{
    auto* layer = dynamic_cast<cTEVScreenLayer*>(collection);
    return layer && layer->PauseMenu;
}

// Picks the panel from the id alone, which relies on the order of the ids: sound ids up to
// SoundDefault, then visual ids up to VisualDefault, then graphics ids. A new id must be placed
// inside its panel's range. The result is null when the panel has no group or the component is not
// a chooser, so callers test it.
cGUIChooserBase* cSettingsScreen::Chooser(s32 id)
{
    const s32 panel = id <= SoundDefault ? PanelAudioID : id <= VisualDefault ? PanelVisualID : PanelGraphicsID;
    GUI::cGUIComponentGroup* g = PanelGroup(panel);
    return g ? dynamic_cast<cGUIChooserBase*>(g->FindComponent(id)) : nullptr;
}

cGUISliderBase* cSettingsScreen::Slider(s32 id)
{
    GUI::cGUIComponentGroup* g = PanelGroup(PanelAudioID);
    return g ? dynamic_cast<cGUISliderBase*>(g->FindComponent(id)) : nullptr;
}

void cSettingsScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cMETROMultiPanelScreen::Load(loadEvents);
    AddKeyHint(0, text("GUI_SELECT"), 0);
    AddKeyHint(4, text("GUI_NAVIGATE"), 0);
    AddKeyHint(1, text("GUI_BACK"), 1);
}

// Creates the rows of each panel that exists. Each component takes its id from the screen's enum,
// and the event handlers and Chooser or Slider find it again by that id.
void cSettingsScreen::BuildPanels()
{
    cGUIQDMovie* m = CurrentMovie();
    // Panel numbers in the movie start at 1 and have two digits: panel index 0 with node "SFXVol"
    // gives "Root.MainMenu.Panels.Panel01.Settings.SFXVol".
    auto path = [](s32 panel, const char* node) {
        char p[16];
        std::snprintf(p, sizeof p, "%02d", static_cast<int>(panel + 1));
        return std::string("Root.MainMenu.Panels.Panel") + p + ".Settings." + node;
    };
    auto view = [](const std::string& s) { return PureString(s.data(), static_cast<s32>(s.size())); };

    if (Panel* p = PanelAt(PanelAudioID)) {
        p->titleKey.Set(text("SOUND_MENU"));
        sGUISliderSettings settings;
        settings.nextKey = GUI::kGUIKeyRight;
        settings.previousKey = GUI::kGUIKeyLeft;
        settings.step = 0.01f;
        std::vector<GUI::cGUIComponent*> ring;
        const char* nodes[3] = {"SFXVol", "PhysicsVol", "MusicVol"};
        const char* captions[3] = {"SFX_VOLUME", "PHYSICS_VOLUME", "MUSIC_VOLUME"};
        for (s32 i = 0; i < 3; ++i) {
            // The three volume ids must stay consecutive from SFXVol, in the order sound effects,
            // physics, music. The loading loop and the event handler use the same offset.
            auto* slider = new cGUISlider(p->group.get(), m, view(path(PanelAudioID, nodes[i])), settings, SFXVol + i);
            // The row names its volume; the thumb on its track shows the value.
            slider->SetCaption(text(captions[i]));
            ring.push_back(slider);
        }
        ring.push_back(new cMenuButtonComponent(p->group.get(), m, view(path(PanelAudioID, "Default")), SoundDefault));
        LinkRing(PanelAudioID, ring);
        SetPanelHandler<cSettingsScreen, &cSettingsScreen::OnSoundEvent>(PanelAudioID);
    }

    if (Panel* p = PanelAt(PanelVisualID)) {
        p->titleKey.Set(text("VISUAL_MENU"));
        std::vector<GUI::cGUIComponent*> ring;
        // Makes one visual row and adds it to the ring, so the order of these calls is the order
        // handed to LinkRing.
        auto chooser = [&](const char* node, s32 id, sGUIChooserSettings::StepCallback step) {
            auto* c = new cGUIChooser(p->group.get(), m, view(path(PanelVisualID, node)), chooserSettings(this, step), id,
                                      -1.0f);
            ring.push_back(c);
            return c;
        };
        auto addScore = [](cGUIChooserBase* c, s32 value) {
            tScoreText t;
            guiFormatScore(value, t);
            c->NewOption(t.view(), value);
        };
        cGUIChooserBase* c = chooser("PopupScore", PopupScore, &StepPopupScore);
        c->AddOption(text("OFF"), 0);
        for (s32 v : kPopupScores)
            addScore(c, v);
        c = chooser("PopupScoreMajor", PopupScoreMajor, &StepPopupScoreMajor);
        c->AddOption(text("OFF"), kMajorOff);
        for (s32 v : kPopupScoresMajor)
            addScore(c, v);
        c = chooser("BallTrails", BallTrails, nullptr);
        c->AddOption(text("OFF"), 0);
        c->AddOption(text("ON"), 1);
        c = chooser("DMSize", DMSize, nullptr);
        // Count is read before the option is added, so the values run 0, 1, 2, 3 and fit the
        // two-bit size field of the stored layout. Reordering the texts would change what saved
        // layouts mean.
        for (const char* id : {"OFF", "DOTMATRIXSIZE_SMALL", "DOTMATRIXSIZE_MIDDLE", "DOTMATRIXSIZE_LARGE"})
            c->AddOption(text(id), c->Count());
        c = chooser("DMPos", DMPos, nullptr);
        // The values run from 0 to 4 in this order and are stored as the three-bit position field.
        for (const char* id : {"DOTMATRIXPOS_TOPLEFT", "DOTMATRIXPOS_TOPCENTER", "DOTMATRIXPOS_TOPRIGHT",
                               "DOTMATRIXPOS_BOTTOMLEFT", "DOTMATRIXPOS_BOTTOMRIGHT"})
            c->AddOption(text(id), c->Count());
        c = chooser("InGameChallenge", InGameChallenge, nullptr);
        c->AddOption(text("OFF"), 0);
        c->AddOption(text("ON"), 1);
        c = chooser("TouchControl", TouchControl, nullptr);
        c->AddOption(text("OFF"), 0);
        c->AddOption(text("ON"), 1);
        c->AddOption(text("GUI_AUTO"), 2);
        c = chooser("Orientation", Orientation, nullptr);
        const Qd::Ucs2& degree = guiLookUpText(text("GUI_DEGREE"));
        // The option value is the quarter turn, not the angle: value 2 is shown as 180.
        for (s32 i = 0; i < 4; ++i) {
            // "%n" of the text takes the angle.
            std::vector<Qd::u16> units;
            const std::string angle = std::to_string(i * 90);
            for (s32 k = 0; k < degree.length; ++k) {
                // The test on k + 1 keeps a '%' at the very end of the text from reading past it;
                // such a '%' is copied as it is.
                if (degree.data[k] == '%' && k + 1 < degree.length && degree.data[k + 1] == 'n') {
                    units.insert(units.end(), angle.begin(), angle.end());
                    // Steps over the 'n' as well, so that only the angle remains of the
                    // placeholder.
                    ++k;
                } else {
                    units.push_back(degree.data[k]);
                }
            }
            c->NewOption(Qd::PureUcs2(units.data(), static_cast<s32>(units.size())), i);
        }
        ring.push_back(new cMenuButtonComponent(p->group.get(), m, view(path(PanelVisualID, "Default")), VisualDefault));
        LinkRing(PanelVisualID, ring);
        SetPanelHandler<cSettingsScreen, &cSettingsScreen::OnVisualEvent>(PanelVisualID);
    }

    if (Panel* p = PanelAt(PanelGraphicsID)) {
        // In the pause menu the graphics panel is hidden and gets no components. The rest of the
        // screen therefore has to check for the pause menu or for a missing chooser before it uses
        // a graphics row.
        if (InPauseMenu()) {
            p->hidden = true;
        } else {
            p->titleKey.Set(text("GRAPHICS_MENU"));
            std::vector<GUI::cGUIComponent*> ring;
            for (auto [node, id] : {std::pair<const char*, s32>{"Reflection", Reflection}, {"Resolution", Resolution},
                                    {"AA", AA}})
                ring.push_back(new cGUIChooser(p->group.get(), m, view(path(PanelGraphicsID, node)),
                                               chooserSettings(this, nullptr), id, -1.0f));
            Chooser(Reflection)->AddOption(text("OFF"), 0);
            Chooser(Reflection)->AddOption(text("ON"), 1);
            if (cDisplayModeTarget* t = menuDisplayTarget())
                t->MultisampleModes(antialiasingModes);
            else
                antialiasingModes.assign(1, 0);
            for (s32 mode : antialiasingModes) {
                const std::string id = "AA_MODE_" + std::to_string(mode);
                Chooser(AA)->AddOption(view(id), mode);
            }
            ring.push_back(
                new cMenuButtonComponent(p->group.get(), m, view(path(PanelGraphicsID, "Default")), GraphicsDefault));
            LinkRing(PanelGraphicsID, ring);
            SetPanelHandler<cSettingsScreen, &cSettingsScreen::OnGraphicsEvent>(PanelGraphicsID);
        }
    }
}

// Rebuilds the list of resolutions and the chooser's options together. Option i has the value i
// and names displayModes[i], and that match must hold wherever either of them is changed.
void cSettingsScreen::ListDisplayModes()
{
    displayModes.clear();
    if (cDisplayModeTarget* t = menuDisplayTarget())
        t->DisplayModes(displayModes);
    std::vector<std::pair<s32, s32>> kept;
    for (const auto& m : displayModes) {
        // The limit is on the number of pixels, not on each side: 1280x600 has 768000, below
        // 786432, and is dropped, while 1280x720 has 921600 and stays. The product is taken in 64
        // bits so that large sizes cannot overflow.
        if (static_cast<Qd::s64>(m.first) * m.second < static_cast<Qd::s64>(1024) * 768)
            continue;
        // A size listed more than once is kept only at its first place, so the order of the
        // target's list survives.
        if (std::find(kept.begin(), kept.end(), m) == kept.end())
            kept.push_back(m);
    }
    displayModes = kept;
    cGUIChooserBase* c = Chooser(Resolution);
    if (!c)
        return;
    // The old options and the selection go together, because the old indices mean nothing in the
    // new list.
    c->options.clear();
    c->current = -1;
    for (size_t i = 0; i < displayModes.size(); ++i) {
        std::vector<Qd::u16> units;
        widen(std::to_string(displayModes[i].first) + "x" + std::to_string(displayModes[i].second), units);
        c->NewOption(Qd::PureUcs2(units.data(), static_cast<s32>(units.size())), static_cast<s32>(i));
    }
}

// Selects the graphics rows from the profile. The resolution comes from the profile when
// profileSize is set, otherwise from the back buffer, which is the size really in use; without a
// display target the profile's size serves for both.
void cSettingsScreen::LoadGraphicsChoosers(bool profileSize)
{
    const GraphicsValues& g = userProfileSections().graphics.values();
    if (cGUIChooserBase* c = Chooser(Reflection))
        c->SelectValue(g.reflections);
    if (cGUIChooserBase* c = Chooser(AA)) {
        // The stored mode may not be among those offered on this display; the choice then falls
        // back to 0.
        if (c->FindValue(g.antialiasing) >= 0)
            c->SelectValue(g.antialiasing);
        else
            c->SelectValue(0);
    }
    s32 w = g.width, h = g.height;
    if (!profileSize)
        if (cDisplayModeTarget* t = menuDisplayTarget())
            t->BackBufferSize(w, h);
    auto it = std::find(displayModes.begin(), displayModes.end(), std::pair<s32, s32>(w, h));
    s32 index = static_cast<s32>(it - displayModes.begin());
    cGUIChooserBase* c = Chooser(Resolution);
    if (it == displayModes.end()) {
        // A size that is not in the list, such as one below the pixel limit, is appended to both
        // the list and the chooser. With 8 modes listed it becomes index 8 in each, so value and
        // index still agree.
        displayModes.emplace_back(w, h);
        if (c) {
            std::vector<Qd::u16> units;
            widen(std::to_string(w) + "x" + std::to_string(h), units);
            c->NewOption(Qd::PureUcs2(units.data(), static_cast<s32>(units.size())), index);
        }
    }
    if (c)
        c->SelectValue(index);
}

void cSettingsScreen::LoadSoundSliders()
{
    const SFXValues& s = userProfileSections().sfx.values();
    const float v[3] = {s.sfxVolume, s.physicsVolume, s.musicVolume};
    for (s32 i = 0; i < 3; ++i)
        if (cGUISliderBase* sl = Slider(SFXVol + i))
            sl->SetValue(clamp01(v[i]));
}

void cSettingsScreen::LoadVisualChoosers()
{
    const UserProfileSections& p = userProfileSections();
    const ArcadeFXValues& a = p.arcadeFX.values();
    const TableHUDValues& h = p.tableHUD.values();
    const std::pair<s32, s32> values[] = {
        {PopupScore, a.popupScore},
        {PopupScoreMajor, a.popupScoreMajor},
        {BallTrails, a.ballTrails ? 1 : 0},
        {DMSize, (h.dmdLayout >> 3) & 3},
        {DMPos, h.dmdLayout & 7},
        {InGameChallenge, a.inGameChallenge ? 1 : 0},
        {TouchControl, h.touchControl},
        {Orientation, p.steam.values().orientation & 3},
    };
    for (const auto& [id, v] : values)
        if (cGUIChooserBase* c = Chooser(id))
            c->SelectValue(v);
    // The major threshold can be changed only while the minor one is on, the same rule the change
    // event applies.
    enableChooser(Chooser(PopupScoreMajor), a.popupScore != 0);
}

// Aborts the change only when it is still under way, then gives up the reference. Calling it with
// no change pending does nothing harmful, as the state is asked only of an existing process.
void cSettingsScreen::DropModeChange()
{
    if (modeChange && modeChange->GetState() != PlatformLib::Process::StateFinished)
        modeChange->Abort();
    modeChange.Release();
}

void cSettingsScreen::OnEntered()
{
    // On a resume the pending mode change is kept, so that UpdateActive can still pick up its
    // result.
    if (enterParameter != kResumeParameter)
        DropModeChange();
    if (!InPauseMenu())
        ListDisplayModes();
    LoadSoundSliders();
    LoadVisualChoosers();
    // Runs after ListDisplayModes because it looks the size up in that list. On a resume it uses
    // the profile's size, since OnLeft has put the player's choice there.
    if (!InPauseMenu())
        LoadGraphicsChoosers(enterParameter == kResumeParameter);
    // Set last: OnLeft copies the components' values into the profile only after they have been
    // filled here.
    entered = true;
}

void cSettingsScreen::OnSoundEvent(s32 kind, s32 id)
{
    if (kind == kGUIEventValueChanged && id >= SFXVol && id <= MusicVol) {
        cGUISliderBase* s = Slider(id);
        if (!s)
            return;
        SFXValues& v = userProfileSections().sfx.values();
        float* slot[3] = {&v.sfxVolume, &v.physicsVolume, &v.musicVolume};
        *slot[id - SFXVol] = s->value;
        // The sound category is the same offset from SFXVol as the slider, 0 to 2. It is set only
        // when the level differs, so repeated events with one value cost nothing.
        if (sndCategoryVolume(id - SFXVol) != s->value)
            sndSetCategoryVolume(id - SFXVol, s->value);
    } else if (kind == kGUIEventValueChangeEnded) {
        // The sample is played once the adjustment ends, not at each step of the slider. The music
        // slider has no sample here.
        if (id == SFXVol)
            menuPlaySound(cGUISoundSet::Press);
        else if (id == PhysicsVol)
            // The slingshot sample of the game's sounds, at the new level.
            sndPlayCategory1(guiSoundSet().SampleId(17), 1.0f);
    } else if (kind == 0 && id == SoundDefault) {
        userProfileSections().sfx.SetDefaults();
        LoadSoundSliders();
    }
}

// Writes a changed row to the profile at once. The dot-matrix rows fall to the default case on
// purpose of their storage: both share one packed field that OnLeft writes.
void cSettingsScreen::OnVisualEvent(s32 kind, s32 id)
{
    UserProfileSections& p = userProfileSections();
    ArcadeFXValues& a = p.arcadeFX.values();
    if (kind == kGUIEventValueChanged) {
        cGUIChooserBase* c = Chooser(id);
        if (!c)
            return;
        const s32 v = c->CurrentValue();
        switch (id) {
        case PopupScore:
            a.popupScore = v;
            if (v == 0) {
                if (cGUIChooserBase* major = Chooser(PopupScoreMajor))
                    major->SelectValue(kMajorOff);
                a.popupScoreMajor = 0;
            }
            enableChooser(Chooser(PopupScoreMajor), v != 0);
            break;
        case PopupScoreMajor:
            a.popupScoreMajor = v;
            break;
        case BallTrails:
            a.ballTrails = v == 1;
            break;
        case InGameChallenge:
            a.inGameChallenge = v == 1;
            break;
        case TouchControl:
            p.tableHUD.values().touchControl = static_cast<Qd::u8>(v);
            // The hooks are optional, so each is tested before the call.
            if (menuSettingsServices().controlsChanged)
                menuSettingsServices().controlsChanged();
            break;
        case Orientation:
            p.steam.values().orientation = static_cast<Qd::u8>(v & 3);
            if (menuSettingsServices().orientationChanged)
                menuSettingsServices().orientationChanged(v & 3);
            break;
        default:
            break;
        }
    } else if (kind == 0 && id == VisualDefault) {
        a.popupScore = 1;
        a.popupScoreMajor = 1000000;
        a.ballTrails = true;
        a.inGameChallenge = true;
        p.tableHUD.values().touchControl = 2;
        p.steam.values().orientation = 0;
        if (menuSettingsServices().orientationChanged)
            menuSettingsServices().orientationChanged(0);
        LoadVisualChoosers();
        // These two selections must follow LoadVisualChoosers, which sets both rows from the
        // stored layout and would undo them. They reach the profile when the screen is left.
        if (cGUIChooserBase* c = Chooser(DMSize))
            c->SelectValue(2);
        if (cGUIChooserBase* c = Chooser(DMPos))
            c->SelectValue(0);
    }
}

void cSettingsScreen::OnGraphicsEvent(s32 kind, s32 id)
{
    if (kind == 0 && id == GraphicsDefault) {
        userProfileSections().graphics.SetDefaults();
        LoadGraphicsChoosers(true);
    }
}

// Moves to the next option whose score is not above the major threshold, wrapping at both ends.
// With the major at 50000, a step right from 50000 passes over 100000, 500000 and 1000000 and
// lands on OFF.
s32 cSettingsScreen::StepPopupScore(void* screen, s32 current, s32 step, cGUIChooserBase* chooser)
{
    auto* self = static_cast<cSettingsScreen*>(screen);
    cGUIChooserBase* major = self->Chooser(PopupScoreMajor);
    const s32 limit = major ? major->CurrentValue() : kMajorOff;
    const s32 n = chooser->Count();
    if (n == 0)
        return current;
    s32 i = current;
    do {
        // Adding n before the second remainder keeps the index from going negative: from 0 with
        // step -1 and 8 options, -1 becomes 7.
        i = ((i + step) % n + n) % n;
        if (chooser->options[static_cast<size_t>(i)].value <= limit)
            return i;
    } while (i != current);
    return current;
}

// The counterpart for the major threshold: it passes over scores below the minor one. With the
// minor at 100000, a step left from 100000 skips 50000 and lands on OFF, whose value is above
// every score.
s32 cSettingsScreen::StepPopupScoreMajor(void* screen, s32 current, s32 step, cGUIChooserBase* chooser)
{
    auto* self = static_cast<cSettingsScreen*>(screen);
    cGUIChooserBase* minor = self->Chooser(PopupScore);
    const s32 floor = minor ? minor->CurrentValue() : 0;
    // While the minor threshold is off the major one stays at index 0, its OFF option.
    if (floor == 0)
        return 0;
    const s32 n = chooser->Count();
    if (n == 0)
        return current;
    s32 i = current;
    do {
        i = ((i + step) % n + n) % n;
        if (chooser->options[static_cast<size_t>(i)].value >= floor)
            return i;
    } while (i != current);
    return current;
}

void cSettingsScreen::GoBackNow()
{
    // At a history depth of 1 or less there is no screen to return to, so neither the step back
    // nor its sound happens.
    if (!collection || collection->HistoryDepth() <= 1)
        return;
    collection->Back(1, 0);
    menuPlaySound(cGUISoundSet::Failed);
}

// Leaves at once when nothing about the display has to change. Otherwise it starts the mode change
// and returns, and UpdateActive leaves the screen when the process has succeeded.
void cSettingsScreen::GoBack()
{
    cDisplayModeTarget* target = menuDisplayTarget();
    if (InPauseMenu() || !target || !Chooser(Resolution) || !Chooser(AA)) {
        GoBackNow();
        return;
    }
    // A further back press while the change is running is ignored, so a second process is not
    // started on top of the first.
    if (modeChange && modeChange->GetState() != PlatformLib::Process::StateFinished)
        return;
    s32 bw = 0, bh = 0;
    target->BackBufferSize(bw, bh);
    const s32 index = Chooser(Resolution)->CurrentValue();
    s32 w = 0, h = 0;
    if (index >= 0 && index < static_cast<s32>(displayModes.size())) {
        w = displayModes[static_cast<size_t>(index)].first;
        h = displayModes[static_cast<size_t>(index)].second;
    } else if (index == static_cast<s32>(displayModes.size())) {
        w = bw;
        h = bh;
    }
    // Without a usable size from the chooser the desktop's size is taken.
    if (index > static_cast<s32>(displayModes.size()) || index < 0 || w == 0 || h == 0)
        target->DesktopSize(w, h);
    const s32 aa = Chooser(AA)->CurrentValue();
    // The size is compared with the back buffer, but antialiasing with the profile, which keeps
    // the earlier mode until OnLeft writes the new one.
    if (w == bw && h == bh && aa == userProfileSections().graphics.values().antialiasing) {
        GoBackNow();
        return;
    }
    modeChange = PlatformLib::RCOReference<cChangeGraphModeProcess>(new cChangeGraphModeProcess(w, h, aa, target));
}

void cSettingsScreen::UpdateActive(float dt)
{
    cMETROMultiPanelScreen::UpdateActive(dt);
    if (!modeChange || modeChange->GetState() != PlatformLib::Process::StateFinished)
        return;
    // The result has to be read before the reference is released.
    const bool failed = modeChange->Failed();
    modeChange.Release();
    if (failed) {
        // After a failure the player stays on this screen, and the resolution row goes back to the
        // size really in use.
        LoadGraphicsChoosers(false);
        return;
    }
    GoBackNow();
}

void cSettingsScreen::OnLeft()
{
    if (entered) {
        UserProfileSections& p = userProfileSections();
        Qd::u16& layout = p.tableHUD.values().dmdLayout;
        const cGUIChooserBase* pos = Chooser(DMPos);
        const cGUIChooserBase* size = Chooser(DMSize);
        // Position in bits 0 to 2, size in bits 3 and 4; the bits above
        // (5 to 8 included) stay as they were.
        const s32 posBits = pos ? pos->CurrentValue() & 7 : layout & 7;
        const s32 sizeBits = size ? size->CurrentValue() & 3 : (layout >> 3) & 3;
        // Clears the low five bits and puts in the new fields. A layout of 0xE5 with position 1
        // and size 2 becomes 0xE0 | 0x01 | 0x10, which is 0xF1.
        layout = static_cast<Qd::u16>((layout & ~0x1Fu) | static_cast<Qd::u32>(posBits) |
                                      (static_cast<Qd::u32>(sizeBits) << 3));
        if (!InPauseMenu() && Chooser(Resolution)) {
            GraphicsValues& g = p.graphics.values();
            if (const cGUIChooserBase* r = Chooser(Reflection))
                g.reflections = static_cast<Qd::u8>(r->CurrentValue() == 1 ? 1 : 0);
            const s32 index = Chooser(Resolution)->CurrentValue();
            // An index outside the list is stored as a size of 0 by 0.
            const bool known = index >= 0 && index < static_cast<s32>(displayModes.size());
            g.width = known ? displayModes[static_cast<size_t>(index)].first : 0;
            g.height = known ? displayModes[static_cast<size_t>(index)].second : 0;
            if (const cGUIChooserBase* c = Chooser(AA))
                g.antialiasing = static_cast<Qd::u8>(std::max(0, c->CurrentValue()));
        }
        // When the screen was entered as a resume, the values above still reach the profile in
        // memory, but the save is not called here.
        if (enterParameter != kResumeParameter)
            userProfileSave();
        entered = false;
    }
    if (enterParameter != kResumeParameter)
        DropModeChange();
}
