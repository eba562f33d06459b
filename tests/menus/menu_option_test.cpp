// Data-driven menu options read from the authored fixture menu set
// (tests/fixtures/gui/cfg/menu_options_fixture.cfg): the layout on numbered dummies,
// the components bound and refreshed from the owner's properties, and
// component events turned into commands, property writes and handler calls
// found by name through the class reflection.
#include "engine/io/config_parser.h"
#include "game/menus/menu_option.h"
#include "game/menus/menu_registrations.h"
#include "gui/components/chooser.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

// A PureString carries its own length, so the copy does not rely on a terminating zero. A length
// of zero or less gives an empty string without reading the data pointer.
std::string str(PureString t) { return t.length > 0 ? std::string(t.data, static_cast<size_t>(t.length)) : std::string(); }

// ---- The component doubles: what the menu button, chooser and slider
// components will offer.
struct ViewLog {
    std::string caption, tooltip, anchor;
    // Starts at a value the tests never expect, so a delay that was not passed on cannot be
    // mistaken for the expected 0.
    float delay = -9.0f;
    Qd::u16 userData = 0;
    bool enabled = true;
};

// Joins a GUI component with one of the menu option view interfaces and stores what the option
// sends into the log. Active is the one flag it changes, which lets a test ask whether a menu took
// the component into use.
template <class Base> class MenuTestComponent : public GUI::cGUIComponent, public Base {
public:
    explicit MenuTestComponent(Qd::s32 componentId) : GUI::cGUIComponent(nullptr, componentId) {}
    void Activate() override { flags |= Active; }
    void Deactivate() override { flags &= ~Active; }
    void Stop() override { flags &= ~Active; }
    void SetCaption(PureString t) override { log.caption = str(t); }
    void SetTooltip(PureString t) override { log.tooltip = str(t); }
    void SetAppearDelay(float s) override { log.delay = s; }
    void SetUserData(Qd::u16 v) override { log.userData = v; }
    void SetEnabled(bool on) override { log.enabled = on; }
    // Keeps the last dummy name asked for, which is how the tests check the layout without a
    // movie. It returns null, so AnchorTo has to accept a null space and does nothing with it.
    Qd::Fp::Space* FindDummy(PureString name) override
    {
        log.anchor = str(name);
        return nullptr;
    }
    void AnchorTo(Qd::Fp::Space*) override {}
    ViewLog log;
};

class MenuTestButton : public MenuTestComponent<cMenuOptionView> {
public:
    using MenuTestComponent::MenuTestComponent;
    cClassRTIBase* GetClassRTI() const override;
};

// Stands in for a chooser by keeping its choices as plain text and its selection as an index. It
// does not step; the last test uses the real chooser for that.
class MenuTestChooser : public MenuTestComponent<cMenuChooserView> {
public:
    using MenuTestComponent::MenuTestComponent;
    cClassRTIBase* GetClassRTI() const override;
    void ClearChoices() override { choices.clear(); }
    // Writes a choice as id[shown]=value and leaves the brackets out when there is no shown text:
    // "DIFF_0=0", or "[12,345]=12345" for one without an id. Characters are narrowed to char,
    // which holds for the plain ASCII used here.
    void AddChoice(PureString id, const Qd::Ucs2& shown, Qd::s32 value) override
    {
        std::string s;
        for (Qd::s32 i = 0; i < shown.length; ++i)
            s += static_cast<char>(shown.data[i]);
        choices.push_back(str(id) + (s.empty() ? "" : "[" + s + "]") + "=" + std::to_string(value));
        values.push_back(value);
    }
    // Gives -1 while nothing is selected; otherwise the index is turned into the choice's value.
    Qd::s32 SelectedValue() const override { return selected < 0 ? -1 : values[static_cast<size_t>(selected)]; }
    // Takes the first choice with the value. Without a match it returns false and leaves the
    // selection alone, which the refresh test relies on when the owner holds a value that no
    // choice has.
    bool SelectValue(Qd::s32 v) override
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == v) {
                selected = static_cast<Qd::s32>(i);
                return true;
            }
        return false;
    }
    void SetStepCallback(void*, cGUIMenuFunction*) override {}
    std::vector<std::string> choices;
    std::vector<Qd::s32> values;
    Qd::s32 selected = -1;
};

class MenuTestSlider : public MenuTestComponent<cMenuSliderView> {
public:
    using MenuTestComponent::MenuTestComponent;
    cClassRTIBase* GetClassRTI() const override;
    void SetTrackMargin(float m) override { margin = m; }
    float Value() const override { return value; }
    void SetValue(float v) override { value = v; }
    float margin = 0.0f;
    // Outside the slider's range of 0 to 1, so a value that was never set stands out.
    float value = -1.0f;
};

// One registration function serves all three doubles, linking each to the component class so that
// IsA can find that parent. They pass null for the create and destroy functions, as the tests
// construct them directly.
void registerComponentDouble(tClassRTI& rti) { rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI()); }
tClassRTI g_buttonRti("MenuTestButton", registerComponentDouble, nullptr, nullptr);
tClassRTI g_chooserRti("MenuTestChooser", registerComponentDouble, nullptr, nullptr);
tClassRTI g_sliderRti("MenuTestSlider", registerComponentDouble, nullptr, nullptr);
cClassRTIBase* MenuTestButton::GetClassRTI() const { return &g_buttonRti; }
cClassRTIBase* MenuTestChooser::GetClassRTI() const { return &g_chooserRti; }
cClassRTIBase* MenuTestSlider::GetClassRTI() const { return &g_sliderRti; }

// ---- The parameter object of a param-owner handler.
struct MenuTestParam {
    static cClassRTIBase* GetStaticClassRTI();
    int Amount = 0;
};
void registerParam(tClassRTI& rti) { rti.AddProperty(new tSimpleRTIProperty<MenuTestParam, int>("Amount", &MenuTestParam::Amount)); }
// Unlike the doubles, this class has create and destroy functions, so the reader can build the
// object from the configuration and fill Amount by its property name.
tClassRTI g_paramRti("MenuTestParam", registerParam, rtiCreate<MenuTestParam>, rtiDestroy<MenuTestParam>);
cClassRTIBase* MenuTestParam::GetStaticClassRTI() { return &g_paramRti; }

// ---- The menu owner: properties and functions by name, and an interface
// ("MenuTestCommands") that is not a base class.
class MenuTestOwner;
// A separate object with its own log, so a test can tell a call that arrived through the interface
// from one made on the owner.
struct MenuTestCommands {
    static cClassRTIBase* GetStaticClassRTI();
    void Counted(Qd::s32 id) { log += "counted " + std::to_string(id) + ";"; }
    std::string log;
};
void registerCommands(tClassRTI& rti)
{
    rti.AddProperty(new tGUIMenuFunction<MenuTestCommands>("Counted", &MenuTestCommands::Counted));
}
tClassRTI g_commandsRti("MenuTestCommands", registerCommands, nullptr, nullptr);
cClassRTIBase* MenuTestCommands::GetStaticClassRTI() { return &g_commandsRti; }

// Appends each callback to one string, so a single comparison checks which calls came, with what
// arguments and in what order. Tests clear the log after ShowMenu, because showing a menu writes
// to it too.
class MenuTestOwner : public cGUIMenuInterface {
public:
    cClassRTIBase* GetClassRTI() const override;
    // A menu shown without a first component is logged as -1.
    void OnMenuShown(GUI::cGUIComponent* first) override { log += "shown " + std::to_string(first ? first->id : -1) + ";"; }
    bool CheckOnline(cGUIMenuOption*) override
    {
        log += "online?;";
        return online;
    }
    void GoToScreen(PureString screen, Qd::s32 param) override { log += "go " + str(screen) + " " + std::to_string(param) + ";"; }
    void OnCommand1(Qd::s32 p) override { log += "command1 " + std::to_string(p) + ";"; }
    void Pressed(Qd::s32 id) { log += "pressed " + std::to_string(id) + ";"; }
    void Chose(Qd::s32 v) { log += "chose " + std::to_string(v) + ";"; }
    // Logs the value as whole hundredths, so 0.5 becomes "slid 50;" and no float formatting enters
    // the comparison.
    void Slid(float v) { log += "slid " + std::to_string(static_cast<int>(v * 100)) + ";"; }
    // The object arrives untyped, so its class is compared before the cast. A null pointer or
    // another class is logged as "none".
    void WithParam(void* p, cClassRTIBase* rti)
    {
        log += "param " + std::string(p && rti == MenuTestParam::GetStaticClassRTI() ? std::to_string(static_cast<MenuTestParam*>(p)->Amount) : "none") + ";";
    }
    // Answers true for Volume alone, and then only while locked is set, so locking disables the
    // slider and not the other options.
    bool Locked(PureString property) { return locked && str(property) == "Volume"; }

    // The same 0x10 as the second language choice in the fixture, so the chooser has a match on
    // its first refresh.
    int Language = 0x10;
    float Volume = 0.25f;
    bool online = true;
    bool locked = false;
    std::string log;
    MenuTestCommands commands;
};
void registerOwner(tClassRTI& rti)
{
    using O = MenuTestOwner;
    rti.AddParent(cGUIMenuInterface::GetStaticClassRTI());
    rti.AddProperty(new tSimpleRTIProperty<O, int>("Language", &O::Language));
    rti.AddProperty(new tSimpleRTIProperty<O, float>("Volume", &O::Volume));
    // The handlers differ in their parameters: an integer, a float, an object with its class, or a
    // property name with a bool result. The descriptor is built from the member's signature, so
    // each is registered the same way.
    rti.AddProperty(new tGUIMenuFunction<O>("Pressed", &O::Pressed));
    rti.AddProperty(new tGUIMenuFunction<O>("Chose", &O::Chose));
    rti.AddProperty(new tGUIMenuFunction<O>("Slid", &O::Slid));
    rti.AddProperty(new tGUIMenuFunction<O>("WithParam", &O::WithParam));
    rti.AddProperty(new tGUIMenuFunction<O>("Locked", &O::Locked));
    // The commands object is a member of the owner, so no base class cast leads to it. This
    // function turns the owner's address into the member's address and pairs it with the member's
    // class.
    cClassRTIBase::AddInterface(&rti, cRTIInterfaceEntry{MenuTestCommands::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                                             auto* owner = static_cast<MenuTestOwner*>(o);
                                                             return cRTIObjectRef{&owner->commands, MenuTestCommands::GetStaticClassRTI()};
                                                         }});
}
tClassRTI g_ownerRti("MenuTestOwner", registerOwner, nullptr, nullptr);
cClassRTIBase* MenuTestOwner::GetClassRTI() const { return &g_ownerRti; }

// Reads the fixture set, gives it an owner and holds the components it can use. The components and
// the owner are members, so they still exist when the destructor's body destroys the set.
struct Menus {
    Menus()
    {
        guitest::useDefaultFiles();
        menuRegisterClasses();
        // Classes have to be registered before the file is read, because the reader creates
        // objects from the class names in it.
        cClassRTIBase::RegisterAll();
        reader.ReadFile(qdStringFromText("data_steam/gui_cfg.qdp|menu_options_fixture.cfg"));
        cRTIObjectRef ref = reader.FindNamedObject(qdStringFromText("Settings"));
        // The class is checked before the cast. If the file or the object is not found, set stays
        // null, which is why the tests assert it before using the other helpers.
        if (ref.IsA(cGUIMenuSet::GetStaticClassRTI()))
            set = static_cast<cGUIMenuSet*>(ref.object);
        if (set)
            set->owner = &owner;
        // The options pick their components from this list. Of the two choosers, the first menu
        // takes chooserA and leaves chooserB inactive.
        pool = {&button, &chooserA, &chooserB, &slider};
    }
    ~Menus()
    {
        // The set was created through its class information, so it is destroyed the same way
        // instead of with delete.
        if (set)
            cRTIObjectRef{set, cGUIMenuSet::GetStaticClassRTI()}.Destroy();
    }
    // Neither index is checked, so the caller has to know that the menu and the option exist.
    cGUIMenuOption* option(Qd::s32 menu, Qd::s32 i) { return set->Menu[static_cast<size_t>(menu)]->Options[static_cast<size_t>(i)]; }

    cGUIConfigReader reader;
    cGUIMenuSet* set = nullptr;
    MenuTestOwner owner;
    MenuTestButton button{10};
    MenuTestChooser chooserA{11};
    MenuTestChooser chooserB{12};
    MenuTestSlider slider{13};
    std::vector<GUI::cGUIComponent*> pool;
};

} // namespace

TEST(MenuOptions, TheAuthoredSetReadsWithItsOptionsChoicesAndHandlers)
{
    Menus m;
    // On failure the reader's first refusal is printed, which says more than a null pointer would.
    ASSERT_TRUE(m.set) << (m.reader.Refusals().empty() ? "" : m.reader.Refusals().front());
    ASSERT_EQ(m.set->Menu.size(), 2u);
    auto* play = dynamic_cast<cGUIMenuButton*>(m.option(0, 0));
    ASSERT_TRUE(play);
    EXPECT_EQ(str(play->TargetScreen.View()), "TableScreen");
    EXPECT_EQ(play->EventHandlers.size(), 3u);
    auto* language = dynamic_cast<cGUIMenuChooser*>(m.option(0, 1));
    ASSERT_TRUE(language);
    ASSERT_EQ(language->choices.size(), 3u) << "the plain-text option adds no choice";
    EXPECT_EQ(language->choices[1].value, 0x10);
    // The third choice has no key. It is the one shown as a number when the menu is laid out.
    EXPECT_TRUE(language->choices[2].key.Empty());
    auto* pattern = dynamic_cast<cGUIMenuChooser*>(m.option(1, 2));
    ASSERT_TRUE(pattern && pattern->choices.size() == 3u);
    EXPECT_EQ(str(pattern->choices[2].key.View()), "DIFF_2");
    EXPECT_EQ(pattern->choices[2].value, 2);
}

TEST(MenuOptions, AMenuIsLaidOutOnCentredDummiesAndBoundFromTheOwner)
{
    Menus m;
    ASSERT_TRUE(m.set);
    m.set->ShowMenu(0, 0, m.pool);
    // 8 dummies, total size 6, first dummy 1: (8 - 6 + 1) / 2 + 1 = 2, then 4 and 6.
    EXPECT_EQ(m.button.log.anchor, "dummy_02");
    EXPECT_EQ(m.chooserA.log.anchor, "dummy_04");
    EXPECT_EQ(m.slider.log.anchor, "dummy_06");
    // The menu has a single chooser option, so the second chooser in the pool is not needed and
    // must stay inactive.
    EXPECT_FALSE(m.chooserB.IsActive());
    EXPECT_EQ(m.button.log.caption, "GUI_PLAY");
    EXPECT_EQ(m.button.log.tooltip, "GUI_PLAY_TIP");
    // The button is option 0, and 0 x 0.05 gives no delay; the chooser after it is option 1 and
    // gets 0.05.
    EXPECT_FLOAT_EQ(m.button.log.delay, 0.0f);
    EXPECT_FLOAT_EQ(m.chooserA.log.delay, 0.05f) << "the option index x 0.05 s";
    EXPECT_FLOAT_EQ(m.slider.log.delay, 0.5f) << "a configured delay";
    EXPECT_FLOAT_EQ(m.slider.margin, cGUIMenuSlider::kTrackMargin);
    ASSERT_EQ(m.chooserA.choices.size(), 3u);
    EXPECT_EQ(m.chooserA.choices[2], "[12,345]=12345") << "a numeric choice shows its grouped value";
    EXPECT_EQ(m.chooserA.SelectedValue(), 0x10) << "the owner's Language";
    EXPECT_FLOAT_EQ(m.slider.value, 0.25f);
    // The owner is told of the first component, the button with id 10, and the log holds a single
    // entry for the whole ShowMenu call.
    EXPECT_EQ(m.owner.log, "shown 10;");

    // Portrait: 4 dummies, (4 - 6 + 1) / 2 truncates to 0: dummies 1, 3, 5.
    m.set->ShowMenu(0, 1, m.pool);
    // Division in C++ truncates toward zero, so -1 / 2 is 0 and the first dummy is 0 + 1 = 1.
    // Rounding down would give -1 and start at dummy_00.
    EXPECT_EQ(m.button.log.anchor, "dummy_01");
    EXPECT_EQ(m.slider.log.anchor, "dummy_05");
}

TEST(MenuOptions, MoreSizeThanDummiesStartsBeforeTheFirstAndSkippedOptionsDoNotShift)
{
    Menus m;
    ASSERT_TRUE(m.set);
    m.set->ShowMenu(1, 0, m.pool);
    // Total 11 on 8 dummies: (8 - 11 + 1) / 2 = -1, one before dummy 1.
    EXPECT_EQ(m.button.log.anchor, "dummy_00");
    // The chooser of an unknown component finds none and is skipped.
    EXPECT_EQ(m.chooserA.log.anchor, "dummy_03");
    EXPECT_EQ(m.chooserA.choices, (std::vector<std::string>{"DIFF_0=0", "DIFF_1=1", "DIFF_2=2"}));
    // An index out of range is the owner's command 1 with 0.
    m.owner.log.clear();
    // The set holds menus 0 and 1, so 2 is the first index past the end.
    m.set->ShowMenu(2, 0, m.pool);
    EXPECT_EQ(m.owner.log, "command1 0;");
}

TEST(MenuOptions, EventsRunTheCommandThenTheMatchingHandlersByName)
{
    Menus m;
    ASSERT_TRUE(m.set);
    m.set->ShowMenu(0, 0, m.pool);
    // Drops the "shown 10;" entry written by ShowMenu, so the log below holds the event's calls
    // alone.
    m.owner.log.clear();
    // The first argument is the component's id, not its place in the menu; the second is the event
    // number that handlers are matched against.
    m.set->OnComponentEvent(10, 0);
    // The command, then both handlers of event 0 in order; the handler
    // without an Event never runs. The second reaches the owner's interface.
    EXPECT_EQ(m.owner.log, "go TableScreen 3;pressed 10;");
    EXPECT_EQ(m.owner.commands.log, "counted 10;");

    m.owner.log.clear();
    m.chooserA.SelectValue(12345);
    // The selected value is written to the owner's Language, and the handler receives the same
    // value.
    m.set->OnComponentEvent(11, 4);
    EXPECT_EQ(m.owner.Language, 12345) << "the chooser writes its property";
    EXPECT_EQ(m.owner.log, "chose 12345;");

    m.owner.log.clear();
    m.slider.value = 0.5f;
    // Volume is written as 0.5. The handlers then log 0.5 x 100 = 50 and the Amount of 7 from
    // their parameter object.
    m.set->OnComponentEvent(13, 5);
    EXPECT_FLOAT_EQ(m.owner.Volume, 0.5f);
    EXPECT_EQ(m.owner.log, "slid 50;param 7;");
    m.owner.log.clear();
    m.set->OnComponentEvent(13, 4);
    EXPECT_EQ(m.owner.log, "param none;") << "a plain-text Param is ignored";
    // No component has id 99. The call has to return quietly, and no result is checked.
    m.set->OnComponentEvent(99, 0);
}

TEST(MenuOptions, RefreshClampsSlidersKeepsUnmatchedChoicesAndAsksIsDisabled)
{
    Menus m;
    ASSERT_TRUE(m.set);
    m.set->ShowMenu(0, 0, m.pool);
    const struct {
        // The owner's volume and the value the slider should show: 1.7 is cut to 1, -0.2 is raised
        // to 0, and 0.4 passes through unchanged.
        float volume, shown;
    } cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}};
    for (const auto& c : cases) {
        m.owner.Volume = c.volume;
        m.set->RefreshOptions();
        EXPECT_FLOAT_EQ(m.slider.value, c.shown) << c.volume;
    }
    m.owner.Language = 77; // no choice has it
    m.set->RefreshOptions();
    // The selection from the earlier refresh stays, so the chooser keeps showing 0x10 although the
    // owner now holds 77.
    EXPECT_EQ(m.chooserA.SelectedValue(), 0x10);
    // On refresh the owner's Locked function is asked about the Volume property, and a true answer
    // disables the slider. Clearing the flag and refreshing enables it again.
    m.owner.locked = true;
    m.set->RefreshOptions();
    EXPECT_FALSE(m.slider.log.enabled);
    m.owner.locked = false;
    m.set->RefreshOptions();
    EXPECT_TRUE(m.slider.log.enabled);
}

TEST(MenuOptions, AnOnlineCheckThatRefusesStopsTheCommandAndTheHandlers)
{
    Menus m;
    ASSERT_TRUE(m.set);
    m.set->ShowMenu(1, 0, m.pool);
    m.owner.online = false;
    m.owner.log.clear();
    m.set->OnComponentEvent(10, 0);
    // The question is the only entry: after a refusal neither the option's command nor its
    // handlers run.
    EXPECT_EQ(m.owner.log, "online?;");
    m.owner.online = true;
    m.owner.log.clear();
    m.set->OnComponentEvent(10, 0);
    // With the check passed, the handler runs after the question. The same event is sent both
    // times, so the owner's answer alone makes the difference.
    EXPECT_EQ(m.owner.log, "online?;pressed 10;") << "command 4 runs no command";
}

TEST(MenuOptions, AnArrayReadInsideAnElementOfTheSameKindKeepsTheOuterOwnership)
{
    guitest::useDefaultFiles();
    menuRegisterClasses();
    cClassRTIBase::RegisterAll();
    // A handler's Param holds a set of its own: its "Options" are read while
    // the outer list's "Options" are still being read.
    const char* text = R"(
Outer = { Class = "cGUIMenuList" Options = [
    { Class = "cGUIMenuButton" EventHandlers = [ { Class = "cParamOwnerMenuEventHandler" Param = {
        Class = "cGUIMenuSet" Menu = [ { Class = "cGUIMenuList" Options = [ { Class = "cGUIMenuSlider" } ] } ] } } ] }
    { Class = "cGUIMenuChooser" }
    { Class = "cGUIMenuSet" }
] }
)";
    Qd::ConfigStruct tree;
    Qd::ConfigParser parser;
    ASSERT_TRUE(parser.parseText(tree, text, static_cast<Qd::s32>(std::strlen(text))));
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    cRTIObjectRef outer = reader.FindNamedObject(qdStringFromText("Outer"));
    ASSERT_TRUE(outer.IsA(cGUIMenuList::GetStaticClassRTI()));
    auto* list = static_cast<cGUIMenuList*>(outer.object);
    // Two, not three: the last element is a menu set, which is not an option. The slider in the
    // nested list does not count either, as it belongs to the inner list.
    EXPECT_EQ(list->ownedOptions.size(), 2u) << "both options, the one after the nested read too";
    // The test destroys the object it had read, through its class information, as Menus does with
    // its set.
    outer.Destroy();
}

namespace {

// An owner whose menu interface is not its first base: the class's
// descriptors take it at its own address, not at the interface's.
struct MenuTestFirstBase {
    virtual ~MenuTestFirstBase() = default;
    // Gives the first base some size, so that the menu interface starts at a different address
    // from the whole object.
    double padding[4] = {};
};
// A pointer to this object and one to its cGUIMenuInterface part differ. The descriptors
// registered for it work on the full class, so they need the full object's address.
class MenuTestTwoBases : public MenuTestFirstBase, public cGUIMenuInterface {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // Moves by twice the delta, so a call through this function can be told from the chooser's own
    // step of one.
    Qd::s32 Step(Qd::s32 current, Qd::s32 delta) { return current + 2 * delta; }
    int Language = 2;
};
void registerTwoBases(tClassRTI& rti)
{
    rti.AddParent(cGUIMenuInterface::GetStaticClassRTI());
    rti.AddProperty(new tSimpleRTIProperty<MenuTestTwoBases, int>("Language", &MenuTestTwoBases::Language));
    rti.AddProperty(new tGUIMenuFunction<MenuTestTwoBases>("Step", &MenuTestTwoBases::Step));
}
tClassRTI g_twoBasesRti("MenuTestTwoBases", registerTwoBases, nullptr, nullptr);
cClassRTIBase* MenuTestTwoBases::GetClassRTI() const { return &g_twoBasesRti; }
cClassRTIBase* MenuTestTwoBases::GetStaticClassRTI() { return &g_twoBasesRti; }

std::string optionText(Qd::PureUcs2 t)
{
    std::string s;
    for (Qd::s32 i = 0; i < t.length; ++i)
        s += static_cast<char>(t.data[i]);
    return s;
}

// Sets the values and leaves the keys empty, so a real chooser shows each choice as its number.
void addChoices(cGUIMenuChooser& option, std::initializer_list<Qd::s32> values)
{
    for (Qd::s32 v : values) {
        cGUIMenuChooser::Choice c;
        c.value = v;
        option.choices.push_back(c);
    }
}

} // namespace

TEST(MenuOptions, AnOwnerWithTwoBasesIsReadAndWrittenAtItsOwnAddress)
{
    menuRegisterClasses();
    cClassRTIBase::RegisterAll();
    MenuTestTwoBases owner;
    cGUIMenuChooser option;
    // Target names the class whose descriptors the option uses, here the full class with Language
    // and not the interface it derives from.
    option.Target = MenuTestTwoBases::GetStaticClassRTI();
    option.Property = Qd::String(qdStringFromText("Language"));
    addChoices(option, {1, 2, 3});
    MenuTestChooser chooser{5};
    option.Bind(0, &chooser, &owner);
    EXPECT_EQ(chooser.SelectedValue(), 2) << "read from the owner's own field";
    // Selecting changes the chooser alone; the owner's field is written when event 4 is fired on
    // the option.
    chooser.SelectValue(3);
    option.FireEvent(&owner, 4);
    EXPECT_EQ(owner.Language, 3);
    // The first base's data must be untouched, since a write at the wrong address could land in
    // another part of the object.
    EXPECT_EQ(owner.padding[0], 0.0);
}

TEST(MenuOptions, ARealChooserStepsThroughTheOptionsFunctionUntilAnotherOptionTakesIt)
{
    menuRegisterClasses();
    cClassRTIBase::RegisterAll();
    MenuTestTwoBases owner;
    cGUIMenuChooser stepping;
    stepping.Target = MenuTestTwoBases::GetStaticClassRTI();
    // Only the step function is named. With no Property set, this option tests stepping without
    // reading or writing an owner field.
    stepping.StepCallback = Qd::String(qdStringFromText("Step"));
    addChoices(stepping, {10, 11, 12, 13, 14});
    cGUIChooser chooser;
    stepping.Bind(0, &chooser, &owner);
    ASSERT_EQ(chooser.Count(), 5) << "the numeric choices reach the real chooser";
    EXPECT_EQ(optionText(chooser.GetOptionText(3)), "13");
    // The option is checked for a bound view before it is used. Value 10 is the first choice, so
    // the chooser moves to index 0.
    ASSERT_TRUE(stepping.bound && stepping.bound->SelectValue(10));
    EXPECT_EQ(chooser.current, 0);
    // One step forward calls the owner's function with a delta of 1, which adds 2: the chooser
    // goes from index 0 to 2, where the value is 12.
    chooser.Step(+1);
    EXPECT_EQ(chooser.current, 2) << "the owner's step: two at a time";
    EXPECT_EQ(stepping.bound->SelectedValue(), 12);

    // Rebound by an option without a step, the chooser steps by one again.
    cGUIMenuChooser plain;
    addChoices(plain, {0, 1, 2});
    // Binds to the same chooser while the first option still exists. The new option names no step
    // function, so the old callback has to be removed, not merely left unused.
    plain.Bind(0, &chooser, &owner);
    // Returns to the start, as the earlier step left the chooser at index 2. From 0, a plain step
    // must end at 1 and not at 2.
    chooser.SelectIndex(0);
    chooser.Step(+1);
    EXPECT_EQ(chooser.current, 1);
    EXPECT_EQ(chooser.settings.callback, nullptr);
}
