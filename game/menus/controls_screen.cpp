/*
 * Lets the player choose keyboard and controller bindings, and shows the keys of the chosen row on
 * a picture. Two static row tables drive everything: they give the choosers their options, and map
 * each row to its place in the profile. A chooser's step callback skips inputs used by other rows;
 * its change event then stores the value, tells the game and relights the picture. Leaving saves
 * the profile, after a warning if slow motion has a button. The second screen is a fixed keyboard
 * sheet whose choosers have one option each.
 */
#include "game/menus/controls_screen.h"

#include "engine/scene/model/model.h"
#include "engine/scene/transformable.h"
#include "game/menus/sound_set.h"
#include "game/meta/user_profile.h"
#include "gui/components/chooser.h"
#include "gui/components/menu_button.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/message_box.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_literal.h"

using Qd::PureString;
using Qd::s32;

namespace {

using GUI::text;

// One choice of a chooser: the text shown and the code kept in the profile. Code 15 stands for OFF
// in the binding rows, while the Rumble row uses plain 0 and 1.
struct Option {
    const char* textId;
    s32 value;
};
// A row's position in its table is also its chooser's component id. The binding is a separate
// number, the index into the stored array, so screen order and storage order may differ; -1 marks
// the vibration switch, which is not in that array.
struct Row {
    const char* node;
    s32 binding;
    std::vector<Option> options;
};

// Both paths end in a dot because a row's node name, or "Default", is appended directly.
const char* const kKeyboardPath = "Root.MainMenu.Panels.Panel01.Controls.";
const char* const kControllerPath = "Root.MainMenu.Panels.Panel02.Controls.";

// Row and binding must not be mixed up: ViewMode is row 3 but is stored at 6, and NudgeUp is row 4
// but is stored at 3. Several rows offer the same key, for example Space under Launch and NudgeUp;
// the step callback keeps them from being chosen twice. GoBack refers to SlowMotion as row 7, so
// moving that row means changing it there too.
const std::vector<Row>& keyboardRows()
{
    static const std::vector<Row> rows = {
        {"LeftFlipper", 0, {{"KEYBOARD_LEFT_SHIFT", 16}, {"KEYBOARD_LEFT_CONTROL", 21}, {"KEYBOARD_ARROW_LEFT", 24}, {"KEYBOARD_NUM_4", 29}}},
        {"RightFlipper", 1, {{"KEYBOARD_RIGHT_SHIFT", 18}, {"KEYBOARD_RIGHT_CONTROL", 22}, {"KEYBOARD_ARROW_RIGHT", 25}, {"KEYBOARD_NUM_6", 31}}},
        {"Launch", 2, {{"KEYBOARD_ARROW_DOWN", 26}, {"KEYBOARD_ENTER", 45}, {"KEYBOARD_SPACE", 46}, {"KEYBOARD_NUM_0", 27}, {"KEYBOARD_NUM_2", 28}, {"KEYBOARD_RIGHT_CONTROL", 22}}},
        {"ViewMode", 6, {{"KEYBOARD_TAB", 47}, {"KEYBOARD_PAGE_DOWN", 53}, {"KEYBOARD_NUM_5", 30}, {"KEYBOARD_F1", 49}, {"KEYBOARD_NUM_0", 27}, {"KEYBOARD_C", 38}}},
        {"NudgeUp", 3, {{"KEYBOARD_SPACE", 46}, {"KEYBOARD_ENTER", 45}, {"KEYBOARD_ARROW_UP", 23}, {"KEYBOARD_DEL", 48}, {"KEYBOARD_NUM_0", 27}, {"KEYBOARD_NUM_8", 33}}},
        {"NudgeLeft", 4, {{"KEYBOARD_LEFT_CONTROL", 21}, {"KEYBOARD_LEFT_SHIFT", 16}, {"KEYBOARD_ARROW_LEFT", 24}, {"KEYBOARD_NUM_7", 32}, {"KEYBOARD_NUM_4", 29}}},
        {"NudgeRight", 5, {{"KEYBOARD_RIGHT_CONTROL", 22}, {"KEYBOARD_RIGHT_SHIFT", 18}, {"KEYBOARD_ARROW_RIGHT", 25}, {"KEYBOARD_NUM_9", 34}, {"KEYBOARD_NUM_6", 31}}},
        {"SlowMotion", 7, {{"OFF", 15}, {"KEYBOARD_ARROW_DOWN", 26}, {"KEYBOARD_LEFT_SHIFT", 16}, {"KEYBOARD_NUM_5", 30}, {"KEYBOARD_NUM_2", 28}}},
    };
    return rows;
}

const std::vector<Row>& controllerRows()
{
    // Shared by ViewMode and SlowMotion, and copied into both rows. It has to be initialised
    // before the row table that uses it.
    static const std::vector<Option> eight = {{"A", 0}, {"B", 1}, {"X", 2}, {"Y", 3}, {"LT", 4}, {"RT", 5}, {"LB", 6}, {"RB", 7}};
    static const std::vector<Row> rows = [] {
        std::vector<Row> r = {
            {"Flippers", 0, {{"LT - RT", 8}, {"LB - RB", 9}, {"LT - RT - LB - RB", 10}}},
            {"Launch", 2, {{"LT", 4}, {"RT", 5}, {"LS", 11}, {"RS", 12}}},
            {"DLaunch", 3, {{"A", 0}, {"B", 1}, {"X", 2}, {"Y", 3}, {"LB", 6}, {"RB", 7}}},
            {"ViewMode", 4, eight},
            {"Nudge", 1, {{"LT - RT", 8}, {"LB - RB", 9}, {"LS", 11}, {"RS", 12}, {"DP", 13}}},
            {"SlowMotion", 5, eight},
            {"Rumble", -1, {{"OFF", 0}, {"ON", 1}}},
        };
        // Row 5 is SlowMotion. Only its own copy of the list gets OFF, so ViewMode always offers
        // buttons alone.
        r[5].options.push_back({"OFF", 15});
        return r;
    }();
    return rows;
}

// The order is fixed by controllerHighlights, which returns indexes into this list: the eight
// single buttons sit at their own codes 0 to 7, followed by the sticks and the pad at 8 to 10.
const char* const kControllerHighlightNames[11] = {"controller_A",  "controller_B",  "controller_X",  "controller_Y",
                                                   "controller_LT", "controller_RT", "controller_LB", "controller_RB",
                                                   "controller_LS", "controller_RS", "controller_DP"};
// The order is fixed by keyboardHighlights, whose results index this list. Code 24 gives index 7,
// the left arrow, and code 45 gives index 18, Enter. A name inserted in the middle would shift the
// highlights of the keys after it.
const char* const kKeyHighlightNames[31] = {
    "gui_button_LEFT_SHIFT", "gui_button_LEFT_ALT", "gui_button_RIGHT_SHIFT", "gui_button_RIGHT_ALT",
    "gui_button_LEFT_CTRL", "gui_button_RIGHT_CTRL", "gui_button_ARROW_UP", "gui_button_ARROW_LEFT",
    "gui_button_ARROW_RIGHT", "gui_button_ARROW_DOWN", "gui_button_NUM_0", "gui_button_NUM_2",
    "gui_button_NUM_4", "gui_button_NUM_5", "gui_button_NUM_6", "gui_button_NUM_7",
    "gui_button_NUM_8", "gui_button_NUM_9", "gui_button_ENTER", "gui_button_SPACE",
    "gui_button_TAB", "gui_button_DEL", "gui_button_F1", "gui_button_ESC",
    "gui_button_BACKSPACE", "gui_button_PAUSE", "gui_button_PAGE_DOWN", "gui_button_PAGE_UP",
    "gui_button_NUM_1", "gui_button_NUM_3", "gui_button_C"};

void registerControls(tClassRTI& rti)
{
    rti.AddParent(cMETROMultiPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROMultiPanelScreen::RegisterProperties(rti);
    cControlsScreen::RegisterProperties(rti);
}
tClassRTI g_controlsRti("cControlsScreen", registerControls, rtiCreate<cControlsScreen>, rtiDestroy<cControlsScreen>);

void registerKeyboardControls(tClassRTI& rti)
{
    rti.AddParent(cMETROMenuOwnerScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_keyboardControlsRti("cKeyboardControlsScreen", registerKeyboardControls,
                                rtiCreate<cKeyboardControlsScreen>, rtiDestroy<cKeyboardControlsScreen>);

// The hook is optional; when nobody has set it, a change is still stored and only the notification
// is left out.
void controlsChanged()
{
    if (menuSettingsServices().controlsChanged)
        menuSettingsServices().controlsChanged();
}

// Expects a valid row, which the panel event checks first. The row is turned into its binding
// index, and the code is narrowed to a byte.
void storeKeyboard(s32 row, s32 value)
{
    const s32 b = keyboardRows()[static_cast<size_t>(row)].binding;
    userProfileSections().kbControl.values().keys[static_cast<size_t>(b)] = static_cast<Qd::u8>(value);
}

// A negative binding goes to the vibration flag, where only the value 1 means on; the other rows
// go to the bindings array as bytes.
void storeController(s32 row, s32 value)
{
    ControlValues& c = userProfileSections().control.values();
    const s32 b = controllerRows()[static_cast<size_t>(row)].binding;
    if (b < 0)
        c.vibration = value == 1;
    else
        c.bindings[static_cast<size_t>(b)] = static_cast<Qd::u8>(value);
}

// Scene nodes of a picture's model, in the order of the names; a missing
// name is logged and left null (its highlight never shows).
void findHighlights(const cGUIQDMovieNodeOwner& picture, const char* const* names, s32 count,
                    std::vector<Qd::Fp::Transformable*>& out)
{
    // The list gets its full size before the search, so index and name still agree when the model
    // or some of its nodes are absent.
    out.assign(static_cast<size_t>(count), nullptr);
    Qd::Fp::Model* model = picture.GetModel();
    for (s32 i = 0; i < count; ++i) {
        Qd::Fp::Space* node = model ? model->findNode(text(names[i])) : nullptr;
        // The cast also gives null for a node that cannot be shown or hidden, so such a node is
        // logged like a missing one.
        out[static_cast<size_t>(i)] = dynamic_cast<Qd::Fp::Transformable*>(node);
        if (!out[static_cast<size_t>(i)])
            guiLog(std::string("menus: the controls picture has no highlight ") + names[i]);
    }
}

// Hides every highlight before showing the wanted ones, so nothing of the previous row stays lit.
// An empty list therefore turns all off, and indexes out of range or without a node are passed
// over.
void light(std::vector<Qd::Fp::Transformable*>& nodes, const std::vector<s32>& on)
{
    for (Qd::Fp::Transformable* t : nodes)
        if (t)
            t->hide();
    for (s32 i : on)
        if (i >= 0 && i < static_cast<s32>(nodes.size()) && nodes[static_cast<size_t>(i)])
            nodes[static_cast<size_t>(i)]->show();
}

} // namespace

// One shared object, made on first use, through which the rest of the program can set the hook
// that controlsChanged calls.
cMenuSettingsServices& menuSettingsServices()
{
    static cMenuSettingsServices s;
    return s;
}

// Turns a code into the set of inputs it occupies, one bit each, so that overlaps show up with a
// simple AND. Combined codes take the bits of their parts: 8 (LT - RT) gives 0x30, bits 4 and 5,
// and so collides with LT alone, which is code 4 or 0x10. OFF gives no bits and can be used by
// many rows at once. Codes outside 0 to 63 give 0, which also avoids an invalid shift.
Qd::u64 controlUsageMask(s32 value)
{
    switch (value) {
    case 8:
        return 0x30;
    case 9:
        return 0xC0;
    case 10:
        return 0xF0;
    case 15:
        return 0;
    case 58:
        return 0x2002;
    default:
        return value >= 0 && value < 64 ? Qd::u64(1) << value : 0;
    }
}

// Works on option indexes, not codes. Walks from the current option in the direction of step,
// wrapping at both ends, and returns the first option that shares no bit with used. If the walk
// comes back to the start, the choice stays as it was. A current index out of range counts as 0,
// and an empty chooser returns it unchanged.
s32 controlStepSkipping(const cGUIChooserBase& chooser, s32 current, s32 step, Qd::u64 used)
{
    const s32 n = chooser.Count();
    if (n == 0)
        return current;
    const s32 start = current >= 0 && current < n ? current : 0;
    s32 i = start;
    for (s32 tries = 0; tries < n; ++tries) {
        // The second modulo is needed because C++ keeps the sign of a negative remainder: with
        // four options, stepping -1 from 0 gives -1, then 3 after adding 4.
        i = ((i + step) % n + n) % n;
        if (i == start)
            break;
        if ((controlUsageMask(chooser.options[static_cast<size_t>(i)].value) & used) == 0)
            return i;
    }
    return start;
}

// Combinations light each of their buttons, so code 10 lights 4, 5, 6 and 7. Codes 11 to 13 move
// down by 3 because the names have no entries for the combined codes 8 to 10. OFF and unknown
// codes light nothing.
std::vector<s32> controllerHighlights(s32 v)
{
    if (v >= 0 && v <= 7)
        return {v};
    switch (v) {
    case 8:
        return {4, 5};
    case 9:
        return {6, 7};
    case 10:
        return {4, 5, 6, 7};
    case 11:
    case 12:
    case 13:
        return {v - 3};
    default:
        return {};
    }
}

// The key codes have gaps and the name list does not, so each run of codes has its own offset: 16
// becomes 0, 21 becomes 4, 45 becomes 18. Code 38, the C key, was given the last place, 30. A code
// in none of the runs lights nothing.
std::vector<s32> keyboardHighlights(s32 v)
{
    if (v >= 16 && v <= 19)
        return {v - 16};
    if (v >= 21 && v <= 34)
        return {v - 17};
    if (v >= 45 && v <= 54)
        return {v - 27};
    if (v == 38)
        return {30};
    return {};
}

// ---- cControlsScreen.

cControlsScreen::cControlsScreen() = default;

cControlsScreen::~cControlsScreen()
{
    touchNudge.Unbind();
    touchPanel.Unbind();
    keyboardPicture.Unbind();
    controllerPicture.Unbind();
}

cClassRTIBase* cControlsScreen::GetStaticClassRTI() { return &g_controlsRti; }
cClassRTIBase* cControlsScreen::GetClassRTI() const { return &g_controlsRti; }

void cControlsScreen::RegisterProperties(tClassRTI& rti)
{
    using S = cControlsScreen;
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("KeyboardID", &S::KeyboardID));
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("ControllerID", &S::ControllerID));
    rti.AddProperty(new tSimpleRTIProperty<S, s32>("TouchID", &S::TouchID));
}

void cControlsScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cMETROMultiPanelScreen::Load(loadEvents);
    AddKeyHint(0, text("GUI_SELECT"), 0);
    AddKeyHint(4, text("GUI_NAVIGATE"), 0);
    AddKeyHint(1, text("GUI_BACK"), 1);
}

// Builds the keyboard and controller panels with the same steps, differing only in the data of the
// table below. Each panel gets one chooser per row and a button for the defaults, linked into a
// ring in that order.
void cControlsScreen::BuildPanels()
{
    cGUIQDMovie* m = CurrentMovie();
    struct Side {
        s32 panel;
        const char* name;
        const char* path;
        const std::vector<Row>& rows;
        sGUIChooserSettings::StepCallback step;
        s32 defaultId;
    };
    const Side sides[2] = {
        {KeyboardID, "CONTROL_KEYBOARD", kKeyboardPath, keyboardRows(), &StepKeyboardOption, kKeyboardDefault},
        {ControllerID, "CONTROL_CONTROLLER", kControllerPath, controllerRows(), &StepControllerOption,
         kControllerDefault},
    };
    for (const Side& side : sides) {
        Panel* p = PanelAt(side.panel);
        // A panel id that configuration does not provide costs only that side; the loop still
        // builds the other one.
        if (!p) {
            guiLog(std::string("menus: the controls screen has no panel for ") + side.name);
            continue;
        }
        p->name.Set(text(side.name));
        std::vector<GUI::cGUIComponent*> ring;
        for (size_t r = 0; r < side.rows.size(); ++r) {
            sGUIChooserSettings settings;
            // Left and right change the value of a chooser, and the step callback lets this screen
            // decide which option comes next.
            settings.nextKey = GUI::kGUIKeyRight;
            settings.previousKey = GUI::kGUIKeyLeft;
            settings.callbackContext = this;
            settings.callback = side.step;
            const std::string path = std::string(side.path) + side.rows[r].node;
            // The row index becomes the component id; KeyboardChooser, ControllerChooser and the
            // event handlers all rely on this.
            auto* c = new cGUIChooser(p->group.get(), m, PureString(path.data(), static_cast<s32>(path.size())),
                                      settings, static_cast<s32>(r), -1.0f);
            for (const Option& o : side.rows[r].options)
                c->AddOption(text(o.textId), o.value);
            ring.push_back(c);
        }
        const std::string path = std::string(side.path) + "Default";
        ring.push_back(new cMETROMenuButtonComponent(p->group.get(), m,
                                                     PureString(path.data(), static_cast<s32>(path.size())),
                                                     side.defaultId, true, 0.0f));
        LinkRing(side.panel, ring);
    }
    // Each panel needs its own handler because the row ids of both start at 0 and would otherwise
    // be ambiguous.
    SetPanelHandler<cControlsScreen, &cControlsScreen::OnKeyboardPanelEvent>(KeyboardID);
    SetPanelHandler<cControlsScreen, &cControlsScreen::OnControllerPanelEvent>(ControllerID);
}

void cControlsScreen::BindNodes()
{
    cMETROMultiPanelScreen::BindNodes();
    cGUIQDMovie* m = CurrentMovie();
    // Without a movie the earlier bindings are left as they are. OnEntered searches the two
    // pictures bound below for their highlight nodes.
    if (!m)
        return;
    controllerPicture.BindPath(m, text("Root.MainMenu.Panels.Panel02.Controller"));
    keyboardPicture.BindPath(m, text("Root.MainMenu.Panels.Panel01.Keyboard"));
    touchPanel.BindPath(m, text("Root.MainMenu.Panels.Panel03.TouchControl"));
    touchNudge.BindPath(m, text("Root.MainMenu.Panels.Panel03.TouchControl.Nudge"));
}

// Finds the chooser by its row, which is its id. The result is null when the panel is missing or
// the component is not a chooser, so callers test it.
cGUIChooserBase* cControlsScreen::KeyboardChooser(s32 row)
{
    GUI::cGUIComponentGroup* g = PanelGroup(KeyboardID);
    return g ? dynamic_cast<cGUIChooserBase*>(g->FindComponent(row)) : nullptr;
}

cGUIChooserBase* cControlsScreen::ControllerChooser(s32 row)
{
    GUI::cGUIComponentGroup* g = PanelGroup(ControllerID);
    return g ? dynamic_cast<cGUIChooserBase*>(g->FindComponent(row)) : nullptr;
}

// Reads the stored code of a row, going through its binding index. A row out of range answers 15,
// which occupies no input and lights no key.
s32 cControlsScreen::KeyboardBinding(s32 row)
{
    if (row < 0 || row >= kKeyboardRows)
        return 15;
    return userProfileSections().kbControl.values().keys[static_cast<size_t>(keyboardRows()[static_cast<size_t>(row)].binding)];
}

// Works like KeyboardBinding, except that the vibration row answers 0 or 1, matching the values of
// its two options.
s32 cControlsScreen::ControllerBinding(s32 row)
{
    if (row < 0 || row >= kControllerRows)
        return 15;
    const ControlValues& c = userProfileSections().control.values();
    const s32 b = controllerRows()[static_cast<size_t>(row)].binding;
    return b < 0 ? (c.vibration ? 1 : 0) : c.bindings[static_cast<size_t>(b)];
}

// Collects the inputs of the other rows and leaves out the chooser's own, which must not block
// itself. If Launch holds the right Control key (22), RightFlipper stepping on from right Shift
// passes over it and lands on the right arrow, provided that is free.
s32 cControlsScreen::StepKeyboardOption(void*, s32 current, s32 step, cGUIChooserBase* chooser)
{
    Qd::u64 used = 0;
    for (s32 r = 0; r < kKeyboardRows; ++r)
        if (r != chooser->id)
            used |= controlUsageMask(KeyboardBinding(r));
    return controlStepSkipping(*chooser, current, step, used);
}

s32 cControlsScreen::StepControllerOption(void*, s32 current, s32 step, cGUIChooserBase* chooser)
{
    Qd::u64 used = 0;
    // The vibration row takes no part in either direction: its values 0 and 1 would otherwise be
    // taken for the A and B buttons. With nothing marked as used, it simply switches between its
    // two options.
    if (chooser->id != kRumbleRow)
        for (s32 r = 0; r < kControllerRows; ++r)
            if (r != chooser->id && r != kRumbleRow)
                used |= controlUsageMask(ControllerBinding(r));
    return controlStepSkipping(*chooser, current, step, used);
}

void cControlsScreen::SelectStoredValues()
{
    for (s32 r = 0; r < kKeyboardRows; ++r)
        if (cGUIChooserBase* c = KeyboardChooser(r))
            c->SelectValue(KeyboardBinding(r));
    for (s32 r = 0; r < kControllerRows; ++r)
        if (cGUIChooserBase* c = ControllerChooser(r))
            c->SelectValue(ControllerBinding(r));
}

// Reads the binding from the profile and not from the chooser, so a new value has to be stored
// before this is called. A row out of range clears the picture.
void cControlsScreen::UpdateKeyboardHighlights(s32 row)
{
    light(keyHighlightNodes, row >= 0 && row < kKeyboardRows ? keyboardHighlights(KeyboardBinding(row)) : std::vector<s32>());
}

void cControlsScreen::UpdateControllerHighlights(s32 row)
{
    // The vibration row lights nothing, since its 0 or 1 would show up as button A or B.
    light(controllerHighlightNodes, row >= 0 && row < kControllerRows && row != kRumbleRow
                                        ? controllerHighlights(ControllerBinding(row))
                                        : std::vector<s32>());
}

// Brings the choosers in line with the profile, then looks up the highlight nodes and hides them
// all until a row reports an event. The counts 11 and 31 must match the two name lists.
void cControlsScreen::OnEntered()
{
    SelectStoredValues();
    findHighlights(controllerPicture, kControllerHighlightNames, 11, controllerHighlightNodes);
    findHighlights(keyboardPicture, kKeyHighlightNames, 31, keyHighlightNodes);
    light(controllerHighlightNodes, {});
    light(keyHighlightNodes, {});
}

// Handles three cases: the defaults button resets the section and reselects every row, a changed
// value is stored, and kind 1 only relights the row's keys. For a change the order is store,
// notify, light, because the lighting reads the stored value. Nothing is saved to disk here;
// OnLeft does that.
void cControlsScreen::OnKeyboardPanelEvent(s32 kind, s32 id)
{
    if (kind == 0 && id == kKeyboardDefault) {
        userProfileSections().kbControl.SetDefaults();
        for (s32 r = 0; r < kKeyboardRows; ++r)
            if (cGUIChooserBase* c = KeyboardChooser(r))
                c->SelectValue(KeyboardBinding(r));
        controlsChanged();
    } else if (kind == kGUIEventValueChanged && id >= 0 && id < kKeyboardRows) {
        if (cGUIChooserBase* c = KeyboardChooser(id))
            storeKeyboard(id, c->CurrentValue());
        controlsChanged();
        UpdateKeyboardHighlights(id);
    } else if (kind == 1 && id >= 0 && id < kKeyboardRows) {
        UpdateKeyboardHighlights(id);
    }
}

// The controller counterpart of OnKeyboardPanelEvent, with the same order of steps. Its defaults
// cover the vibration row as well, because every row is read back from the reset section.
void cControlsScreen::OnControllerPanelEvent(s32 kind, s32 id)
{
    if (kind == 0 && id == kControllerDefault) {
        userProfileSections().control.SetDefaults();
        for (s32 r = 0; r < kControllerRows; ++r)
            if (cGUIChooserBase* c = ControllerChooser(r))
                c->SelectValue(ControllerBinding(r));
        controlsChanged();
    } else if (kind == kGUIEventValueChanged && id >= 0 && id < kControllerRows) {
        if (cGUIChooserBase* c = ControllerChooser(id))
            storeController(id, c->CurrentValue());
        controlsChanged();
        UpdateControllerHighlights(id);
    } else if (kind == 1 && id >= 0 && id < kControllerRows) {
        UpdateControllerHighlights(id);
    }
}

void cControlsScreen::GoBackNow()
{
    // With one entry or none in the history there is no screen to return to, so neither the move
    // nor the sound happens.
    if (!collection || collection->HistoryDepth() <= 1)
        return;
    collection->Back(1, 0);
    menuPlaySound(cGUISoundSet::Failed);
}

void cControlsScreen::GoBack()
{
    // A warning is already open, so a second back press must not stack another one.
    if (slowWarning)
        return;
    // Row 5 of the controller and row 7 of the keyboard are the SlowMotion rows. Only when both
    // are OFF does the screen close directly; a button on either one brings up the warning.
    if (ControllerBinding(5) == 15 && KeyboardBinding(7) == 15) {
        GoBackNow();
        return;
    }
    slowWarning = new cGUIMsgBoxProcess(text("GUI_SLOW_BUTTON_WARNING"), 4, 1);
    slowWarning->AddButton(text("CONTINUE"), 0, this, [](void* t, cGUIMsgBoxProcess*) {
        auto* s = static_cast<cControlsScreen*>(t);
        // The reference is dropped before going back, so that OnLeft finds no box to abort while
        // this one is answering its button.
        s->slowWarning = nullptr;
        s->GoBackNow();
    });
    // Cancelling stays on the screen and frees the reference, so the next back press can ask
    // again.
    slowWarning->AddButton(text("MBCANCEL"), 1, this,
                           [](void* t, cGUIMsgBoxProcess*) { static_cast<cControlsScreen*>(t)->slowWarning = nullptr; });
}

void cControlsScreen::OnLeft()
{
    // The lists hold plain pointers into the picture models, so they are dropped here and
    // collected again by OnEntered.
    controllerHighlightNodes.clear();
    keyHighlightNodes.clear();
    // A warning still open would call back into a screen that has been left, so it is aborted
    // first.
    if (slowWarning) {
        slowWarning->Abort();
        slowWarning = nullptr;
    }
    // The one place where this screen saves its changes; a visit entered with the resume parameter
    // leaves without saving.
    if (enterParameter != kResumeParameter)
        userProfileSave();
}

// ---- cKeyboardControlsScreen.

cClassRTIBase* cKeyboardControlsScreen::GetStaticClassRTI() { return &g_keyboardControlsRti; }
cClassRTIBase* cKeyboardControlsScreen::GetClassRTI() const { return &g_keyboardControlsRti; }

void cKeyboardControlsScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cMETROMenuOwnerScreen::Load(loadEvents);
    struct FixedRow {
        const char* node;
        const char* option;
        s32 value;
        float delay;
    };
    // Each row has exactly one option, so its chooser shows a fixed text and has nothing to switch
    // to. The delays grow by 0.05 from row to row. The row's index, 0 to 6, becomes the component
    // id, and the button added afterwards takes 7.
    static const FixedRow rows[7] = {
        {"Root.Controls.Flippers", "Shift", 8, 0.05f},  {"Root.Controls.DLaunch", "A", 0, 0.1f},
        {"Root.Controls.ViewMode", "X", 2, 0.15f},      {"Root.Controls.Nudge", "OFF", 15, 0.2f},
        {"Root.Controls.SlowMotion", "OFF", 15, 0.25f}, {"Root.Controls.Pause", "Esc", 0, 0.3f},
        {"Root.Controls.Layout", "OFF", 15, 0.35f},
    };
    cGUIQDMovie* m = CurrentMovie();
    if (!m || !group)
        return;
    std::vector<GUI::cGUINavigationNode*> ring;
    for (s32 i = 0; i < 7; ++i) {
        sGUIChooserSettings settings;
        settings.nextKey = GUI::kGUIKeyRight;
        settings.previousKey = GUI::kGUIKeyLeft;
        settings.callbackContext = this;
        auto* c = new cGUIChooser(group, m, text(rows[i].node), settings, i, rows[i].delay);
        c->AddOption(text(rows[i].option), rows[i].value);
        ring.push_back(menuNavigationNodeOf(c));
    }
    ring.push_back(menuNavigationNodeOf(new cMETROMenuButtonComponent(group, m, text("Root.Controls.Default"), 7, true, 0.0f)));
    const size_t n = ring.size();
    // Links each node down to the next and the next one back up, closing the ring through the
    // modulo: for the eighth node, (7 + 1) % 8 is 0, the first chooser. A pair with a missing node
    // is skipped, which leaves a gap there instead of a null access.
    for (size_t i = 0; i < n; ++i) {
        if (!ring[i] || !ring[(i + 1) % n])
            continue;
        ring[i]->controller = &navigation;
        ring[i]->down = ring[(i + 1) % n];
        ring[(i + 1) % n]->up = ring[i];
    }
    navigation.defaultNode = ring[0];
}

void cKeyboardControlsScreen::BindNodes()
{
    if (cGUIQDMovie* m = CurrentMovie())
        clipArea.BindPath(m, text("Root.Controls.ClipArea"));
}
