// The table carousel: a linear switch whose items are tables, a strip of
// table icons that scrolls along one axis inside a clipped window and
// settles with one table centred. Blank entries at both ends let the first
// and last tables reach the centre; a small pool of icon visuals from the
// movie ("Icons" children) shows the entries on screen.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/linear_switch.h"
#include "gui/framework/texture.h"

#include <array>
#include <vector>

class cTableSwitchComponent : public cLinearSwitchBaseComponent {
public:
    enum ListingMode : Qd::u8 { CatalogueTables = 0, InstalledOnly = 1, CallbackOnly = 2 };
    enum VisualState : Qd::u8 { VIdle = 0, VSelected = 1, VSelectedStill = 2, VDeselected = 3, VFocusOn = 4, VFocusOff = 5 };
    static constexpr Qd::s32 kMaxTrophies = 5;
    static constexpr Qd::s32 kMaxEntries = 512;

    struct Entry {
        float centre = 0;
        float size = 0;
        Qd::s32 tableId = -1; // -1: blank
        void* texture = nullptr;
    };
    struct Visual {
        cGUIQDMovieNodeOwner node, icon, anim, flashAnim, selection, flash, particle, area;
        std::array<cGUIQDMovieNodeOwner, kMaxTrophies> trophies;
        Qd::s32 trophyCount = 0;
        Qd::s32 tableId = -1;
        Qd::s32 entry = -1;
        Qd::u8 inUse = 0, selected = 0, state = VIdle;
        cGUIQDTexture iconTexture; // the shown table's icon, on "Icon"
        Qd::s32 iconTable = -1;    // the table whose icon it holds
        ~Visual();
    };
    // Appends the screen's own entries (table id and texture).
    using EntryCallback = void (*)(void* context, std::vector<Entry>& entries);

    cTableSwitchComponent();
    cTableSwitchComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id,
                          Qd::s32 axis, Qd::u8 listingMode, void* context, EntryCallback callback);
    ~cTableSwitchComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void BindNodes() override;
    bool IsFocusable() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    void Next() override;
    void Prev() override;
    void OnMotionBegin() override;
    void OnSettled() override;
    void ApplyPosition() override;
    void MeasureItems() override;
    void ReleaseAllItemVisuals(bool final) override;
    void ReleaseItemVisual(Qd::s32 slot) override;
    void CreateItemVisual(sSlot& slot, float lapOffset) override;
    void PlaceItemVisual(sSlot& slot, float offset, float position) override;
    Qd::s32 GetItemCount() override { return static_cast<Qd::s32>(entries.size()); }
    sExtent GetItemExtent(Qd::s32 index) override;
    virtual Qd::s32 GetBlankCount(float pitch);

    Qd::s32 GetSelectedTable() const;
    void SetWantedTable(Qd::s32 id) { wantedTable = id; }
    void SelectWantedTable();
    void SelectEntry(Qd::s32 entry);
    // The extent of an item across the strip (its visual's "Area"); 0 without visuals.
    virtual float ItemExtent();

    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle();

    Qd::s32 wantedTable = -1;
    Qd::s32 selectedEntry = -1;
    Qd::u8 touchScrolling = 0;
    Qd::u8 refresh = 0;
    Qd::u8 listingMode = CatalogueTables;
    Qd::u8 tableCount = 0;
    void* context = nullptr;
    EntryCallback callback = nullptr;
    std::vector<Entry> entries;
    Qd::s32 configuredAxis = Horizontal;
    Qd::u8 showTrophies = 0;
    Qd::u8 focusClips = 0;
    float itemScale = 1.0f;
    float pitch = 0;
    std::vector<Visual*> visuals;
    tTEVAutoNavInterface<cTableSwitchComponent> autoNav{this};

protected:
    Visual* VisualOf(Qd::s32 entry);
    void SelectVisual(Visual& v, bool animate);
    void DeselectVisual(Visual& v, bool animate);
    void ResetVisual(Visual& v);
    void ReleaseVisual(Visual& v);
    // The visual's "Icon" plane shows its table's catalogue icon.
    void ShowIcon(Visual& v);
};
