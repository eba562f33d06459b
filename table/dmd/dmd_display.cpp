#include "table/dmd/dmd_display.h"

#include "logic/blocks/block_support.h"
#include "logic/table/gl_table.h"

#include <cstring>
#include <vector>

DotMatrix* dmDisplayOf(GLEngine* engine) {
    if (!engine)
        return nullptr;
    if (auto* table = dynamic_cast<GLTable*>(engine))
        if (auto* dm = dynamic_cast<DotMatrix*>(table->display))
            return dm;
    return dynamic_cast<DotMatrix*>(engine->findFirstOfType(DotMatrix::getType()->registryIndex));
}

// ---- DotMatrix

void DotMatrix::bindResources() {
    DotMatrixResources* set = dmResourcesOf(engine);
    if (!set || set == resources)
        return;
    resources = set;
    palette = set->createPalette();
    width = Width;
    height = Height;
}

Qd::u8* DotMatrix::frameBuffer() { return resources ? resources->frame : noFrame_; }

void DotMatrix::setColorPreset(Qd::s32 preset) {
    if (!palette)
        return;
    dmApplyColorPreset(*palette, preset);
    resources->currentPalette = palette;
}

void DotMatrix::reset() {
    active.clear();
    current = nullptr;
}

void DotMatrix::onFinalPass() {
    for (GLTableDisplayInterface* i : active)
        static_cast<DMInterfaceBase*>(i)->listContents();
}

void DotMatrix::activate(DMInterfaceBase* interface) {
    dmRemoveInterface(active, interface);
    Qd::s32 p = interface->Priority;
    Qd::s32 lo = 0, hi = active.count();
    while (lo < hi) {
        Qd::s32 mid = lo + (hi - lo) / 2;
        if (active[mid]->priority() > p)
            lo = mid + 1;
        else
            hi = mid;
    }
    active.insertAt(lo, interface);
}

void DotMatrix::deactivate(DMInterfaceBase* interface) { dmRemoveInterface(active, interface); }

void DotMatrix::sortActive() {
    if (active.count() > 1)
        dmSortByPriority(active, 0, active.count() - 1);
}

void DotMatrix::update() {
    // A copy of the list: an interface whose show ended leaves the list in
    // its update, and the one behind it still gets its own update. One
    // taken out by an earlier report (Run off) is passed over.
    walk_.clear();
    for (GLTableDisplayInterface* i : active)
        walk_.append(static_cast<DMInterfaceBase*>(i));
    for (DMInterfaceBase* i : walk_)
        if (i->Run)
            i->update();
    walk_.clear();
    std::memset(frameBuffer(), 0, GLTableDisplay::FrameBytes);
    paint();
}

void DotMatrix::paint() {
    delayed_.clear();
    DMInterfaceBase* stopping = nullptr;
    for (Qd::s32 i = 0; i < active.count(); ++i) {
        auto* iface = static_cast<DMInterfaceBase*>(active[i]);
        if (iface->delayedPaint) {
            delayed_.append(iface);
            continue;
        }
        if (iface->paint(this)) {
            stopping = iface;
            break;
        }
    }
    for (DMInterfaceBase* iface : delayed_)
        if (iface->paint(this)) {
            stopping = iface;
            break;
        }
    delayed_.clear();
    if (!stopping || stopping == current)
        return;
    if (current && current->getClearIfNotVisible())
        current->clear();
    current = stopping;
}

// A painting places a message not yet placed; a restored message keeps the
// place (or the lack of one) it was saved with, so saving again writes the
// same bytes and the next frame places it as the saving run did.
void DotMatrix::paintRestored() {
    // Held by reference: a painting may clear the interface it replaces.
    struct KeptPosition {
        GLPtr<MsgBase> message;
        float x, y;
        bool valid;
    };
    std::vector<KeptPosition> kept;
    for (GLTableDisplayInterface* i : active)
        if (auto* iface = dynamic_cast<DMInterface*>(i))
            for (const GLPtr<MsgBase>& m : iface->Messages)
                if (m.get())
                    kept.push_back({m, m->PosX, m->PosY, m->PosValid});
    paint();
    for (const KeptPosition& k : kept) {
        k.message->PosX = k.x;
        k.message->PosY = k.y;
        k.message->PosValid = k.valid;
    }
}

// ---- Clearer

namespace {
// The pass walks a copy: a cleared interface leaves the list, and the one
// behind it is still visited.
void clearPass(DotMatrix* dm, bool ignoreUnclearable) {
    if (!dm)
        return;
    GLArray<DMInterfaceBase*> walk;
    for (GLTableDisplayInterface* i : dm->active)
        walk.append(static_cast<DMInterfaceBase*>(i));
    for (DMInterfaceBase* i : walk) {
        if (!i->userClearAllowed) {
            if (!ignoreUnclearable)
                return;
        } else {
            i->clear();
        }
        if (i->stopProcess)
            return;
    }
}
} // namespace

void DotMatrixClearer::clear() { clearPass(dmDisplayOf(engine), ignore_unclearable_background_interfaces); }

void DotMatrixClearer::arm_1_up() {
    State1 = true;
    if (State2)
        clear();
}

void DotMatrixClearer::arm_2_up() {
    State2 = true;
    if (State1)
        clear();
}

void Cast_DMI_AND_Data_Ref_VOID::cast(const DMI_AND_Data_Ref*) { glSignalVoid(this, 0); }

std::string dmDisplayAscii(GLEngine* engine) {
    DotMatrix* dm = dmDisplayOf(engine);
    if (!dm || !dm->resources)
        return std::string();
    static const char shades[4] = {'.', '+', '#', '?'};
    const Qd::u8* frame = dm->resources->frame;
    std::string out;
    out.reserve((DotMatrix::Width + 1) * DotMatrix::Height);
    for (Qd::s32 y = 0; y < DotMatrix::Height; ++y) {
        for (Qd::s32 x = 0; x < DotMatrix::Width; ++x)
            out += shades[frame[y * DotMatrix::Width + x] & 3];
        out += '\n';
    }
    return out;
}
