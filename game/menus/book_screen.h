// The book screen: the game's reader for multi-page texts (how to play, a
// table's rule sheet, about, credits). A book is assembled from the text
// list by a naming rule, chapter after chapter ("<prefix>_01_HEAD", pages
// "<prefix>_01_1", ...), and read one page at a time in a horizontally
// swiped pane with the chapter heading, the chapter picture, a page
// indicator and a scroll bar for long pages.
#pragma once
#include "game/menus/panel_screen.h"
#include "gui/components/dial_switch.h"
#include "gui/components/label.h"
#include "gui/components/page_indicator.h"
#include "gui/components/scrollable_text.h"
#include "gui/framework/texture.h"
#include "table/util/text_list.h"

#include <string>
#include <vector>

// The program's version text (the project's version), the "%n" of books
// built with the format-with-version flag.
const char* menuVersionText();
// Puts the named screen directly below the current one in the history (also
// while the current one is entering and not in the history yet).
void menuInsertBelowCurrent(GUI::cGUIScreenCollection* collection, Qd::PureString name);

struct cBookPage {
    tFixedText<64> headingKey;
    tFixedText<64> pageKey;
    tFixedText<64> pictureName;
};

struct cBook {
    // Bounds on what a text list can make a book hold.
    static constexpr Qd::s32 kMaxChapters = 99;
    static constexpr Qd::s32 kMaxPagesPerChapter = 99;
    static constexpr Qd::s32 kMaxPages = 256;

    tFixedText<128> imageFolder;
    std::vector<cBookPage> pages;
    Qd::s32 currentPage = -1;
    Qd::s16 textLayout = 4;
    Qd::u8 built = 0;
    tFixedText<64> title;

    Qd::s32 PageCount() const { return static_cast<Qd::s32>(pages.size()); }
};

class cBookScreen;

// A book's opening as configuration can describe it; configuration may
// create it, nothing reads it.
struct cBookScreenOpenParams {
    cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();
    void SetPrefix(Qd::PureString p) { Prefix.Set(p); }
    void SetTitle(Qd::PureString t) { Title.Set(t); }

    bool TableGuide = false;
    Qd::s8 HAlign = 4;
    Qd::s8 VAlign = 1;
    Qd::s8 IconID = -1;
    tFixedText<32> Prefix;
    tFixedText<32> Title;
};

// The page pane: one item of the pane's width per page; the pages' visuals
// are the screen's three page slots.
class cBookPaneDialSwitch : public cDialSwitchBaseComponent {
public:
    struct sItem {
        float centre = 0;
        float width = 0;
        Qd::s32 page = 0;
    };
    cBookPaneDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void BeginDrag() override;
    void UpdateMotion(float dt) override;
    void OnSettled() override;
    void MeasureItems() override;
    void ReleaseAllItemVisuals(bool final) override;
    void ReleaseItemVisual(Qd::s32 slot) override;
    void CreateItemVisual(sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(sSlot& slot, float offset, float position) override;
    Qd::s32 GetItemCount() override { return static_cast<Qd::s32>(items.size()); }
    sExtent GetItemExtent(Qd::s32 index) override;
    Qd::s32 GetCurrentIndex() override { return currentItem; }

    // A key turn: the pane moves one page on (+1) or back (-1); nothing past
    // either end, while dragged, or with fewer than two items.
    void Turn(Qd::s32 direction);
    bool IsMoving() const { return state != Idle; }
    // The velocity sign of the running turn or release (for the sample).
    float ReleaseVelocity() const { return motion.speed; }

    cBookScreen* screen = nullptr;
    Qd::s32 currentItem = -1;
    std::vector<sItem> items;
    Qd::u8 moved = 0;
    Qd::u8 samplePlayed = 0;
};

// The chapter picture: fades the old picture out, loads the new one by
// name and fades it in.
class cBookImageHolder : public cBasicGUIComponent {
public:
    static constexpr Qd::s32 kMaxName = 1024;
    cBookImageHolder(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cBookImageHolder() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override;
    void Rebind() override { BindNodes(); }
    void OnGroupStart() override { BindNodes(); }
    void BindNodes();

    void SetPicture(Qd::PureString name);

    cGUIQDMovieNodeOwner anim;
    cGUIQDMovieNodeOwner panel;
    cGUIQDMovieNodeOwner viewPanel;
    std::string shown;
    cGUIQDTexture current;
    cGUIQDTexture next;
    Qd::u8 fadeState = 0;

private:
    void PlayClip(const char* name, bool toEnd);
    bool AnimStopped() const;
};

class cBookScreen : public cMETROPanelScreen {
public:
    static constexpr Qd::s32 kSlots = 3;
    enum ComponentId : Qd::s32 { kHeader = 0, kPane = 1, kIndicator = 2, kScrollBar = 3, kImage = 4, kFirstText = 5 };

    struct PageSlot {
        cScrollableTextComponent* text = nullptr;
        cGUIBasicModelAnimation slide;
        cGUIQDMovieNodeOwner pageNode;
        cGUIQDMovieNodeOwner textNode;
        Qd::u8 inUse = 0;
        Qd::s32 page = -1;
    };

    cBookScreen();
    ~cBookScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // Builds the page list of the book from the text list by the naming rule.
    static void BuildBook(Qd::PureString title, Qd::PureString prefix, cBook& book, Qd::PureString imageFolder,
                          const Qd::TextList& texts, Qd::s16 textLayout);
    // Chooses the book the screen shows next; callers then show "BookScreen".
    static void Open(Qd::s16 textLayout, const Qd::TextList& texts, cBookScreen& screen, Qd::PureString imageFolder,
                     Qd::PureString prefix, Qd::PureString title, bool formatWithVersion);
    // The text layout for the GUI's layout: 5 mirrored, 4 otherwise.
    static Qd::s16 DefaultTextLayout();
    // The text of a page (empty outside the book), with the version put in
    // when the flag asks for it.
    Qd::Ucs2 PageText(Qd::s32 page) const;

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    void UpdateActive(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32, Qd::s32) override {}
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleKeyboardKey(const GUI::sGUIKeyEvent& key) override;
    void OnOrientationChanged(Qd::s32 orientation) override;
    void BindNodes() override;
    // Makes the page current: the heading, the picture and the indicator
    // follow. False when it already was.
    virtual bool ShowPage(Qd::s32 page);

    // The pane's calls.
    void OnPaneGrabbed();
    void OnPaneStopped();
    // A slot for the page (its text set); -1 when all three are taken.
    Qd::s32 AcquireSlot(Qd::s32 page);
    void ReleaseSlot(Qd::s32 slot);
    // fraction 0 right, 0.5 centre, 1 left.
    void PlaceSlot(Qd::s32 slot, float fraction);
    void PlaySample(float velocity);

    const Qd::TextList* TextSource() const;
    const Qd::Ucs2& Text(Qd::PureString key) const;

    cGUIQDMovieNodeOwner paneNode;
    cGUIQDMovieNodeOwner areaNode;
    cGUIQDMovieNodeOwner clipAreaNode;
    cGUIQDMovieNodeOwner indicatorAnimNode;
    cBook book;
    Qd::u8 formatWithVersion = 0;
    PageSlot slots[kSlots];
    Qd::u8 moving = 0;

    cDynamicTextComponent* header = nullptr;
    cBookPaneDialSwitch* pane = nullptr;
    cIndicatorHandlerComponent* indicator = nullptr;
    cMETROScrollBarComponent* scrollBar = nullptr;
    cBookImageHolder* image = nullptr;
    // The text list the book was built from (the GUI's when none was given).
    const Qd::TextList* texts = nullptr;
    // Pages turned by the pane (the table guide tells the table).
    Qd::s32 pagesShown = 0;

protected:
    void ComputeSlidePositions();
    void FocusPageText(Qd::s32 page);
    Qd::s32 SlotOfPage(Qd::s32 page) const;
};
