// On-screen buttons: the table slot of the button's kind, the pushes to the
// game's component before and after start, SysEvent's direct launch-button
// records, and the case tables of the two enumeration providers.
#include "tests/interfaces/interfaces_support.h"

#include "logic/core/data_buffer.h"
#include "table/interfaces/screen_buttons.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// The HUD layer's component: records what it is handed.
class RecordingButtons : public GLComponentInterface, public GLTableButtonShower {
public:
    // One entry per showButton call, in call order. Tests clear it just before the step they
    // check, so its size counts that step's pushes alone.
    std::vector<std::string> shown;
    GLStr getComponentName() const override { return GLStr::fromText("OSBInterface"); }
    void showButton(GLTable&, Qd::s32 slot, const OSBButtonState& b) override {
        shown.push_back(std::to_string(slot) + " state " + std::to_string(b.state) + " enabled " +
                        std::to_string(b.enabled) + " pos " + std::to_string(b.position) + " tex '" +
                        str(b.texture) + "' off '" + str(b.disabledTexture) + "'");
    }
};

// Both left buttons have the type "Left" and so share slot 0, but their disabled textures differ,
// which shows whose value the slot holds. The launch button sets no type and is found in slot 2.
// The connection on State lets the recorder see what Get sends.
std::string buttonLogic() {
    return interfaceLogic({"OnScreenButtons", "SysEvent", "BOOL2VOID"}, R"(    left = create(0, "left")
    left2 = create(0, "left2")
    launch = create(0, "launch")
    start = create(1, "start")
    startCase = create(1, "startCase")
    yes = create(2, "yes")
    left.Type = "Left"
    left.Texture = "l.png"
    left.DisabledTexture = "l_off.png"
    left2.Type = "Left"
    left2.DisabledTexture = "other.png"
    launch.Position = "Bottom"
    start.type = "launchbutton_start"
    startCase.type = "LaunchButton_Start"
    launch.connect(State, yes, boolean)
)");
}

class ScreenButtons : public ::testing::Test {
protected:
    void SetUp() override {
        old = glHost();
        // The fixture's host goes in before the table is built and has no button component yet.
        // Each test picks the moment the component appears by calling withHud.
        glSetHost(&host);
        t = std::make_unique<InterfaceTable>(buttonLogic());
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
    }
    void TearDown() override {
        // The table is destroyed while the fixture's host is still installed. Restoring the old
        // host first would leave the table's teardown running against a different one.
        t.reset();
        glSetHost(old);
    }
    void withHud() { buttons.registerWith(host); }
    GLInterface host;
    GLInterface* old = nullptr;
    RecordingButtons buttons;
    std::unique_ptr<InterfaceTable> t;
};

TEST_F(ScreenButtons, PushesAfterStartOnly) {
    withHud();
    // Before start only the object changes.
    t->call("launch", "On");
    EXPECT_TRUE(t->as<OnScreenButtons>("launch")->State);
    EXPECT_EQ(t->table().onScreenButton(2).state, 0);
    EXPECT_TRUE(buttons.shown.empty());
    t->start();
    // Drops anything the start pass pushed, so that the size check below counts only the push from
    // On.
    buttons.shown.clear();
    t->call("launch", "Get");
    // On set State before the start, yet Get now reports false: starting the table puts the button
    // back to off.
    EXPECT_EQ(t->takeTrace(), "launch State false\n");
    t->call("launch", "On");
    EXPECT_EQ(t->table().onScreenButton(2).state, 1);
    // "Bottom" is 4 in the position list, and the push carries it along with the state.
    EXPECT_EQ(t->table().onScreenButton(2).position, 4);
    ASSERT_EQ(buttons.shown.size(), 1u);
    EXPECT_EQ(buttons.shown[0], "2 state 1 enabled 1 pos 4 tex '' off ''");
}

TEST_F(ScreenButtons, FieldPushesKeepTheSlotsOtherFields) {
    withHud();
    t->start();
    t->call("left", "On");
    // Disabling the other left button only clears enabled.
    t->call("left2", "Disable");
    // A reference to the table's own slot, not a copy, so the checks further down see each later
    // push.
    const OSBButtonState& slot = t->table().onScreenButton(0);
    EXPECT_EQ(slot.state, 1);
    EXPECT_EQ(slot.enabled, 0);
    // left2 has other.png as its disabled texture. Had Disable pushed the whole button, that name
    // would stand here.
    EXPECT_EQ(str(slot.disabledTexture), "l_off.png");
    GLStr tex = GLStr::fromText("new.png");
    t->call("left2", "SetTexture", &tex);
    EXPECT_EQ(str(slot.texture), "new.png");
    EXPECT_EQ(str(slot.disabledTexture), "l_off.png");
    // A reset restores what the start pass found and pushes state 0.
    t->call("left", "Disable");
    buttons.shown.clear();
    // Before the reset the slot has state 1 and enabled 0, so both values checked below must have
    // been written by the reset. The component has to hear of it too.
    t->table().resetPass();
    EXPECT_TRUE(t->as<OnScreenButtons>("left")->Enabled);
    EXPECT_EQ(slot.state, 0);
    EXPECT_EQ(slot.enabled, 1);
    EXPECT_FALSE(buttons.shown.empty());
}

TEST_F(ScreenButtons, SysEventTellsOnlyTheComponent) {
    t->start();
    // Without the HUD the slot still takes pushes.
    t->call("launch", "On");
    EXPECT_EQ(t->table().onScreenButton(2).state, 1);
    // With no component registered there is nobody to tell, and the trigger must simply pass.
    t->call("start", "trigger");
    withHud();
    // The type text is matched with its case: "LaunchButton_Start" pushes nothing, while
    // "launchbutton_start" does.
    t->call("startCase", "trigger");
    EXPECT_TRUE(buttons.shown.empty());
    t->call("start", "trigger");
    ASSERT_EQ(buttons.shown.size(), 1u);
    // Position is 0 here although the launch button's own is 4, so the record is built by SysEvent
    // and not read from the slot.
    EXPECT_EQ(buttons.shown[0], "2 state 1 enabled 1 pos 0 tex '' off ''");
    t->call("launch", "Off");
    buttons.shown.clear();
    t->call("start", "trigger");
    t->call("launch", "Get");
    // The trigger leaves the launch button's State alone. The trace was not taken earlier in this
    // test, so the single line also shows that On and Off send no State signal; only Get does.
    EXPECT_EQ(t->takeTrace(), "launch State false\n");
}

TEST(ScreenButtonProviders, CaseTables) {
    registerInterfaceTestTypes();
    GLOSBEnumPVP<GLOSBList> kind;
    GLOSBEnumPVP<GLOSBPosList> pos;
    struct Parse {
        GLPropertyValueProvider<Qd::s64>* p;
        const char* text;
        Qd::s64 value;
    } parses[] = {{&kind, "Left", 0}, {&pos, "Left", 1}, {&kind, "Fullscreen Launch", 4},
                  {&pos, "Bottom", 4}, {&kind, "left", INT32_MIN}, {&pos, "", INT32_MIN}};
    // The number depends on the list as well as the text: "Left" is 0 as a kind and 1 as a
    // position. A text that is not in the list, such as "left" in lower case, gives INT32_MIN and
    // sets hasError.
    for (const Parse& c : parses) {
        GLToken token(c.text, static_cast<Qd::s32>(std::strlen(c.text)));
        EXPECT_EQ(c.p->fromText(nullptr, token), c.value) << c.text;
        EXPECT_EQ(c.p->hasError != 0, c.value == INT32_MIN) << c.text;
    }
    GLStr hint;
    kind.getProviderText(hint, 0);
    EXPECT_EQ(str(hint), "StringListProvider([\"Left\", \"Right\", \"Launch\", \"Back\", \"Fullscreen Launch\"])");
    kind.fromText(nullptr, GLToken("left", 4));
    EXPECT_EQ(str(kind.errorText), "Invalid enum value : left\nEnum definition:\n" + str(hint));
    GLBlockAllocator allocator;
    GLStr text;
    kind.toText(text, allocator, INT32_MIN);
    EXPECT_EQ(str(text), "None");
    kind.toText(text, allocator, 4);
    EXPECT_EQ(str(text), "\"Fullscreen Launch\"");
    // The unset value is stored as 255 and reads back as 255; a byte cut
    // off reads as 0.
    Qd::u8 bytes[2] = {};
    DataBufferStream out;
    out.openRaw(bytes, 2);
    // The low byte of INT32_MIN is 0, which would read back as "Left". Writing 255 keeps the unset
    // value apart from the real cases.
    kind.writeBuffer(out, INT32_MIN, 12);
    pos.writeBuffer(out, 3, 12);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 3);
    DataBufferStream in;
    in.openRaw(bytes, 2);
    Qd::s64 v = -1;
    kind.readBuffer(nullptr, in, v, 12);
    EXPECT_EQ(v, 255);
    pos.readBuffer(nullptr, in, v, 12);
    EXPECT_EQ(v, 3);
    // Both bytes are used up by now, so this third read runs past the end and must replace the 3
    // still held in v.
    pos.readBuffer(nullptr, in, v, 12);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(kind.compare(0, 4), 4);
    // The results fit second minus first, with each value taken as a signed byte: 4 - 0 = 4, and
    // 255 counts as -1, so -1 - 4 = -5.
    EXPECT_EQ(kind.compare(4, 255), -5);
}

} // namespace
