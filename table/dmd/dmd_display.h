// The table's display object ("DotMatrix"): the active interface list, the
// per-frame display step (update, clear, paint in priority order), the
// interface on top and the colour presets. Beside it the clearer that the
// two flipper arms drive and the cast of a display signal to a plain one.
#pragma once
#include "table/dmd/dmd_interface.h"
#include "table/dmd/dmd_sort.h"

#include <string>

class DotMatrix : public GLTarget, public GLTableDisplay {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 Width = 128;
    static constexpr Qd::s32 Height = 32;

    DotMatrixResources* resources = nullptr;
    DotMatrixPalette* palette = nullptr;
    Qd::s32 width = Width;
    Qd::s32 height = Height;

    // The table's display state: running interfaces in descending priority,
    // the interface that ended the last paint, and the subtitle switch.
    DmInterfaceList active;
    DMInterfaceBase* current = nullptr;
    bool subtitles = false;

    void bindResources() override;
    void reset() override;
    void onFinalPass() override;

    // ---- GLTableDisplay
    void update() override;
    void paint() override;
    void paintRestored() override;
    void setColorPreset(Qd::s32 preset) override;
    void bindResources(GLPlayTable&) override { bindResources(); }
    Qd::u8* frameBuffer() override;

    // Removes an earlier entry, then inserts at the interface's priority.
    void activate(DMInterfaceBase* interface);
    void deactivate(DMInterfaceBase* interface);
    void sortActive();

private:
    GLArray<DMInterfaceBase*> delayed_;
    GLArray<DMInterfaceBase*> walk_;
    Qd::u8 noFrame_[GLTableDisplay::FrameBytes] = {};
};

class DotMatrixClearer : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    bool State1 = false;
    bool State2 = false;
    bool ignore_unclearable_background_interfaces = false;

    void clear();
    void arm_1_up();
    void arm_1_down() { State1 = false; }
    void arm_2_up();
    void arm_2_down() { State2 = false; }
    void reset() override { State1 = State2 = false; }
};

class Cast_DMI_AND_Data_Ref_VOID : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void cast(const DMI_AND_Data_Ref*);
};

// The engine's display object, null when it has none.
DotMatrix* dmDisplayOf(GLEngine* engine);

// The engine's display frame as text: 32 lines of 128 characters, '.' for
// shade 0, '+' for 1, '#' for 2, each line ended by '\n'; empty when the
// engine has no display object or it has no frame yet.
std::string dmDisplayAscii(GLEngine* engine);
